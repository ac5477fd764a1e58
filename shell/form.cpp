#include "shell/form.h"

#include <algorithm>

#include "shell/datetime.h"
#include "shell/errors.h"

namespace tam {

const char* const kAboutText =
    "Tamberlin 1.0 for Linux\n"
    "By the Tamberlin for Linux developers\n"
    "Built with Qt 6 and SDL 2\n"
    "Done for Directx 7.0 or superior";

TfrmDirectx::TfrmDirectx(Platform& p)
    : platform(p),
      DXDraw(p.display, IMageList),
      optPausa(p.window, MenuId::optPausa, menuEntryOf(MenuId::optPausa).caption, menuEntryOf(MenuId::optPausa).checked),
      optSonido(p.window, MenuId::optSonido, menuEntryOf(MenuId::optSonido).caption,
                menuEntryOf(MenuId::optSonido).checked),
      optFPS(p.window, MenuId::optFPS, menuEntryOf(MenuId::optFPS).caption, menuEntryOf(MenuId::optFPS).checked) {
    // The embedded pictures and recordings, and the sound device opened while they load.
    loadGameImages(IMageList, p.resources);
    loadGameWaves(DXWaveList, p.resources);
    DXWaveList.openOn(p.sound);
    // Each recording is decoded by its first voice, made just now.
    for (const auto& item : DXWaveList.Items) p.resources.release(item->recording());
    DXDraw.OnInitializing = [this] { DXDrawInitializing(); };
    DXDraw.OnInitialize = [this] { DXDrawInitialize(); };
    DXDraw.OnFinalize = [this] { DXDrawFinalize(); };
    DXTimer.Interval = 1;
    DXTimer.OnTimer = [this](int lag) { DXTimerTimer(lag); };
}

TfrmDirectx::~TfrmDirectx() {
    // Components go with the window; the display first, while its image surfaces still exist.
    DXDraw.OnFinalize = nullptr;
    DXDraw.StopDisplay();
}

HostCallScope::HostCallScope(TfrmDirectx& form, HostCall::Kind kind, std::uint16_t key, TShiftState shift,
                             const char* item)
    : form_(form) {
    if (form_.hostCallDepth_++ == 0 && form_.hostCallObserver) {
        HostCall call;
        call.kind = kind;
        call.key = key;
        call.shift = shift;
        call.item = item;
        form_.hostCallObserver(call);
    }
}

HostCallScope::~HostCallScope() { --form_.hostCallDepth_; }

void TfrmDirectx::showException(const std::exception& error) {
    platform.window.errorBox(kApplicationTitle, error.what());
}

void TfrmDirectx::FormCreate() {
    HostCallScope call(*this, HostCall::Kind::create);
    // Pausing when the program loses the foreground is the host's call of MiExit: it sees the
    // application's state.
    // A record file that cannot be used is reported, and the game goes on with the table it has:
    // a black window would help nobody.
    handle([this] { LoadScoreTable(); });
    // Each further step may fail; the rest is then skipped and the window opens all the same.
    handle([this] {
        Random.seed(platform.clock.randomSeed());
        platform.window.hideCursor();
        BuildImagePalette();
        std::copy(&IMageList.ColorTable[0][0], &IMageList.ColorTable[0][0] + 256 * 4, &DXDraw.LivePalette[0][0]);
        std::copy(&IMageList.ColorTable[0][0], &IMageList.ColorTable[0][0] + 256 * 4, &DXDraw.BasePalette[0][0]);
        ApplyPalette();
        PantallaCompleta(false);
    });
}

void TfrmDirectx::PantallaCompleta(bool fullScreen) {
    (void)fullScreen;  // always windowed: the host scales the window, not the display mode
    if (DXDraw.Initialized()) DXDraw.StopDisplay();
    DXDraw.StartDisplay();
}

void TfrmDirectx::DXDrawInitializing() { platform.window.hideCursor(); }

void TfrmDirectx::DXDrawInitialize() {
    // The display has just made the pictures' surfaces from their bitmaps.
    for (const auto& item : IMageList.Items) platform.resources.release(item->bitmap());
    DXTimer.SetEnabled(true, platform.clock.tickCount());
}

void TfrmDirectx::DXDrawFinalize() {
    StopTheme();
    DXTimer.SetEnabled(false, platform.clock.tickCount());
}

bool TfrmDirectx::idle() {
    HostCallScope call(*this, HostCall::Kind::idle);
    try {
        return DXTimer.idle(platform.clock.tickCount());
    } catch (const std::exception& e) {
        showException(e);
        return true;
    }
}

void TfrmDirectx::DXTimerTimer(int lagCount) {
    (void)lagCount;  // every frame steps by the same amount, however late it comes
    if (!DXDraw.DisplayReady()) return;
    dispatch();
}

void TfrmDirectx::dispatch() {
    switch (S.GameMode) {
        case gmLogo:
            if (S.LogoPending) IniciaLogo(); else Logo();
            break;
        case gmDemo:
            if (S.DemoPending) IniciaDemo(); else Demo();
            break;
        case gmJuego:
            if (S.JuegoPending) IniciaJuego(); else Juego();
            break;
        case gmRegistros:
            if (S.RegistrosPending) IniciaRegistros(); else Registros();
            break;
        default:
            break;
    }
}

void TfrmDirectx::MiExit() {
    HostCallScope call(*this, HostCall::Kind::deactivate);
    if (!S.Paused) optPausaClick();
}

void TfrmDirectx::Close() { platform.window.close(); }

void TfrmDirectx::FormClose() {
    HostCallScope call(*this, HostCall::Kind::close);
    DXDraw.StopDisplay();
    DXDraw.Enabled = false;
    DXTimer.SetEnabled(false, platform.clock.tickCount());
    closed_ = true;
}

void TfrmDirectx::StartTheme() {
    if (S.ThemeIndex < 1 || S.ThemeIndex > 4) raiseRangeError();
    TWaveCollectionItem& theme = DXWaveList.Find(ThemeNames[S.ThemeIndex]);
    theme.SetWaveVolume(-500);
    theme.SetLooped(true);
    theme.PlayWave();
}

void TfrmDirectx::StopTheme() {
    if (S.ThemeIndex < 1 || S.ThemeIndex > 4) raiseRangeError();
    DXWaveList.Find(ThemeNames[S.ThemeIndex]).SetLooped(false);
}

}  // namespace tam
