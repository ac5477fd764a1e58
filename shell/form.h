// The main window: its components, its state and its handlers.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "playfield/engine.h"
#include "shell/display.h"
#include "shell/images.h"
#include "shell/input.h"
#include "shell/platform.h"
#include "shell/random.h"
#include "shell/sound.h"
#include "shell/state.h"
#include "shell/timer.h"

namespace tam {

// A checkable menu item whose check mark the window shows.
class TMenuItem {
public:
    TMenuItem(WindowBackend& window, MenuId id, const char* caption, bool checked)
        : Caption(caption), window_(window), id_(id), checked_(checked) {}
    const char* const Caption;
    bool Checked() const { return checked_; }
    void SetChecked(bool value) {
        checked_ = value;
        window_.setMenuChecked(id_, value);
    }

private:
    WindowBackend& window_;
    MenuId id_;
    bool checked_;
};

// The shift state of a key event.
struct TShiftState {
    bool shift = false, alt = false, ctrl = false;
};

// Windows virtual-key codes of the command keys.
enum : std::uint16_t { VK_ESCAPE = 27, VK_F1 = 112 };

// A call of the host into the form; a session's journal records them.
struct HostCall {
    enum class Kind { create, idle, key, deactivate, close, menu };
    Kind kind = Kind::idle;
    std::uint16_t key = 0;
    TShiftState shift;
    std::string item;  // the menu item's name
};

inline constexpr const char* kCaption = "Tamberlin 1.0";
inline constexpr const char* kApplicationTitle = "Tamberlin";
inline constexpr int kClientWidth = 640;
inline constexpr int kClientHeight = 480;

inline constexpr const char* kMenuCaption = "&Options";

inline constexpr const char* kAboutTitle = "About...";
extern const char* const kAboutText;

// Computes the list's ColorTable from its pictures.
void buildImagePalette(TDXImageList& list);

class TfrmDirectx;

// Tells the observer of a call from the host, once, however deep the form's own calls go.
class HostCallScope {
public:
    HostCallScope(TfrmDirectx& form, HostCall::Kind kind, std::uint16_t key = 0, TShiftState shift = {},
                  const char* item = "");
    ~HostCallScope();
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;

private:
    TfrmDirectx& form_;
};

class TfrmDirectx {
public:
    explicit TfrmDirectx(Platform& platform);
    ~TfrmDirectx();
    TfrmDirectx(const TfrmDirectx&) = delete;
    TfrmDirectx& operator=(const TfrmDirectx&) = delete;

    Platform& platform;

    // Components, created with the window.
    TDXImageList IMageList;
    TDXWaveList DXWaveList;
    TDXDraw DXDraw;
    TDXInput DXInput;
    TDXTimer DXTimer;
    TMenuItem optPausa, optSonido, optFPS;
    TSpriteEngine SpriteEngine{*this};  // after DXDraw and IMageList: its sprites draw with them

    GameState S;
    RandomGenerator Random;
    TScoreTable ScoreTable;

    // Handlers.
    void FormCreate();
    void DXDrawInitializing();
    void DXDrawInitialize();
    void DXDrawFinalize();
    void DXTimerTimer(int lagCount);
    void MiExit();
    void FormClose();
    void FormKeyDown(std::uint16_t key, TShiftState shift);
    void optJuegoNuevoClick();
    void mnuAcercaClick();
    void optPausaClick();
    void optSonidoClick();
    void optFPSClick();
    void Salir1Click();

    // Routines.
    void BuildImagePalette();
    void ApplyPalette();
    void VelocidadFrame();
    void PantallaCompleta(bool fullScreen);
    void Close();
    void LoadScoreTable();
    void SaveScoreTable();
    void EnterHighScore();
    // The top lines of the title, record and demo screens, on the canvas the caller holds.
    void DrawAttractHeader(const std::string& Label);
    void StartTheme();
    void StopTheme();
    void CrearEstrellas();
    void CargarAventura();

    // The eight screen routines.
    void IniciaLogo();
    void Logo();
    void IniciaDemo();
    void Demo();
    void IniciaJuego();
    void Juego();
    void IniciaRegistros();
    void Registros();

    // One idle call of the main loop: drives the frame timer; errors go to the error box.
    bool idle();
    // Shows an error in the application's standard error box.
    void showException(const std::exception& error);
    // Runs a handler as the message loop would: an error it raises goes to the error box.
    template <typename F>
    void handle(F&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            showException(e);
        }
    }

    bool closed() const { return closed_; }

    // The lines a frame puts together (the records, the best record) are made here, in room kept
    // from frame to frame.
    std::string line;

    // Sees each call of the host into the form; calls the form makes into itself are not told.
    std::function<void(const HostCall&)> hostCallObserver;

    // The tick counter read when play stepped the engine in the current tick (the headless host's
    // trace shows it).
    std::optional<std::uint32_t> steppedTick;

    // While a game goes on unpaused, the tick count from which its next frame may step the engine:
    // a frame before it would only wait for it, so the frame loop need not wake sooner.
    std::optional<std::uint32_t> nextStepTick() const;

private:
    friend class HostCallScope;
    int hostCallDepth_ = 0;
    void dispatch();
    bool startButtonHeld();
    void startAttractField();  // the attract screens' own input test
    void drawWavePicture(const char* name);

    bool closed_ = false;
};

// A key that gives a command as its menu item does.
struct Shortcut {
    std::uint16_t key = 0;  // 0: none
    bool ctrl = false;
};

// A command of the menu "&Options", in the menu's order. Every host reads this table: the window
// builds its menu from it, tamberlin-sim takes "menu WORD", a journal names the command by `name`.
struct MenuEntry {
    const char* name;     // the item's name, as a journal writes it
    const char* word;     // tamberlin-sim's "menu WORD"
    const char* caption;  // "-": a separator
    Shortcut shortcut;
    bool checkable;
    bool checked;         // at the start
    MenuId id;            // of a checkable item: the mark the form sets
    void (TfrmDirectx::*handler)();
};
inline constexpr MenuEntry kMenuEntries[] = {
    {"optJuegoNuevo", "new-game", "New &Game (CTRL+J)", {'J', true}, false, false, {}, &TfrmDirectx::optJuegoNuevoClick},
    {"mnuAcerca", "about", "&About (F1)", {VK_F1, false}, false, false, {}, &TfrmDirectx::mnuAcercaClick},
    {"optPausa", "pause", "&Pause (CTRL+P)", {'P', true}, true, false, MenuId::optPausa, &TfrmDirectx::optPausaClick},
    {"optSonido", "sound", "With &Sound (CTRL+S)", {'S', true}, true, true, MenuId::optSonido, &TfrmDirectx::optSonidoClick},
    {"optFPS", "fps", "Show &FPS (CTRL+F)", {'F', true}, true, false, MenuId::optFPS, &TfrmDirectx::optFPSClick},
    {"N1", "", "-", {}, false, false, {}, nullptr},
    {"Salir1", "exit", "&Exit (ESC)", {VK_ESCAPE, false}, false, false, {}, &TfrmDirectx::Salir1Click},
};

// The entry of that name or script word; nullptr for none (and for the separator's empty word).
const MenuEntry* menuEntryNamed(std::string_view name);
const MenuEntry* menuEntryOfWord(std::string_view word);
// The checkable entry that shows this mark.
const MenuEntry& menuEntryOf(MenuId id);

// The first sprite of this kind, or nullptr: the ball, the paddle.
template <typename T>
T* findSprite(const TSpriteEngine& engine) {
    for (int i = 0; i < engine.Count(); ++i)
        if (auto* s = dynamic_cast<T*>(&engine.Items(i))) return s;
    return nullptr;
}

// The screens' top lines and messages: bold italic Times New Roman over what is drawn.
inline void setScreenFont(TCanvas& canvas, int height, Color color) {
    canvas.Brush.Style = TBrushStyle::bsClear;
    auto& font = canvas.Font;
    font.Name = "Times New Roman";
    font.Height = height;
    font.Bold = true;
    font.Italic = true;
    font.Color = color;
}

}  // namespace tam
