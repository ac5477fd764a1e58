// A platform for tests: a display that records what is drawn, a closed sound device, idle input,
// a clock that moves only when told, and a form built on them with pictures of the game's sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/form.h"

namespace tam::fake {

// One recorded pattern draw: the picture's name, the source corner sx, sy, the size, and the
// target corner dx, dy.
struct DrawCall {
    std::string image;
    int sx, sy, w, h, dx, dy;
    // Compares all seven fields, so a test can state a whole draw as one expected value.
    friend bool operator==(const DrawCall&, const DrawCall&) = default;
};

// Carries nothing but the picture's name, which is what links a recorded draw to the image it
// used.
class Surface : public ImageSurface {
public:
    explicit Surface(std::string n) : name(std::move(n)) {}
    std::string name;
};

class Display : public DisplayBackend {
public:
    // Reports success and leaves the error text untouched.
    bool create(std::string&) override { return true; }
    void destroy() override {}
    bool surfacesUsable() override { return true; }
    bool restore() override { return true; }
    bool palettized() const override { return false; }
    void loadPalette(const std::uint8_t (&)[256][4]) override {}
    void waitVerticalBlank() override {}
    // Takes only the name from the source, so no picture data is decoded and placeholder bytes are
    // enough.
    std::unique_ptr<ImageSurface> makeSurface(const PictureSource& source) override {
        return std::make_unique<Surface>(source.name);
    }
    void fill(std::uint32_t) override {}
    // The cast relies on surfaces coming from makeSurface above. The name is copied into the
    // record, so it stays readable after the surface has been replaced or destroyed.
    void drawPattern(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy) override {
        calls.push_back({static_cast<const Surface&>(surface).name, sx, sy, w, h, dx, dy});
    }
    // Waves, fills and text leave no trace, so an empty record means that no pattern was drawn,
    // not that nothing was.
    void drawWave(const ImageSurface&, int, int, int, int, int, int, const std::vector<int>&) override {}
    void beginText() override {}
    void textOut(const TextStyle&, int, int, const std::string&) override {}
    void endText() override {}
    void present() override {}

    // Grows until a test clears it; the display itself never does, not even in create or destroy.
    std::vector<DrawCall> calls;
};

class Sound : public SoundBackend {
public:
    // Stays closed for the whole test, and makeVoice returns null to match.
    bool opened() const override { return false; }
    std::unique_ptr<Voice> makeVoice(const std::vector<std::uint8_t>&) override { return nullptr; }
};

class Input : public InputBackend {
public:
    // Neither focus nor keys are ever reported, and the mouse and joystick reads are
    // value-initialised.
    bool foreground() const override { return false; }
    bool keyDown(std::uint32_t) const override { return false; }
    MouseRead readMouse() override { return {}; }
    JoystickRead readJoystick() override { return {}; }
};

// Keeps two independent times. Sleeping advances the ticks alone: after sleepMs(16) the count goes
// from 1000 to 1016 while now() still gives 45000.5, until a test changes dateTime itself.
class FakeClock : public Clock {
public:
    double now() const override { return dateTime; }
    std::uint32_t tickCount() const override { return ticks; }
    void sleepMs(std::uint32_t ms) override { ticks += ms; }
    // A constant seed lets random choices repeat from run to run.
    std::uint32_t randomSeed() const override { return 12345; }

    double dateTime = 45000.5;
    std::uint32_t ticks = 1000;
};

class Window : public WindowBackend {
public:
    void close() override {}
    void setMenuChecked(MenuId, bool) override {}
    void hideCursor() override {}
    void messageBox(const std::string&, const std::string&) override {}
    // Keeps the text and drops the caption; plain message boxes are not recorded at all.
    void errorBox(const std::string&, const std::string& text) override { errors.push_back(text); }
    // Answers as if the question was not accepted, leaving the caller's string as it was.
    bool inputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    std::string shortDate(double) const override { return {}; }

    std::vector<std::string> errors;
};

class NoResources : public Resources {
public:
    const std::vector<std::uint8_t>* find(const std::string&) const override { return nullptr; }
};

// Writing reports success but stores nothing, so a later read of the same name still says
// notFound.
class NoFiles : public FileStore {
public:
    Result read(const std::string&, std::vector<std::uint8_t>&, std::string&) override {
        return Result::notFound;
    }
    Result write(const std::string&, const std::vector<std::uint8_t>&, std::string&) override {
        return Result::ok;
    }
};

struct FakePlatform {
    Display display;
    Sound sound;
    Input input;
    FakeClock clock;
    Window window;
    NoResources resources;
    NoFiles files;
    // Built from the members above, so it must remain the last one; the list follows the order in
    // which Platform takes them.
    Platform platform{display, sound, input, clock, window, resources, files};
};

struct PictureSize {
    const char* name;
    int width, height;
};

// The pictures of the image list, at the sizes the game's assets have.
inline constexpr PictureSize kGamePictures[] = {
    {"Star", 128, 64},      {"Explosion1", 192, 32}, {"spread1", 10, 10},   {"barra", 116, 26},
    {"Horizontal", 640, 12}, {"Vertical", 12, 480},   {"Explosion2", 384, 64}, {"cuadro1", 61, 29},
    {"cuadro", 60, 30},     {"nocortado", 60, 30},   {"Explosion", 219, 30}, {"Solido", 60, 30},
    {"presenta", 346, 90},  {"NombreJuego", 500, 168}, {"vida", 16, 16},    {"spread", 10, 10},
};

// A form whose image items have pictures of the game's sizes. The fake display makes a surface from
// the item alone, so the stored bytes are a stand-in.
class FormFixture {
public:
    // Runs after the form member has been constructed, since the image items must exist before
    // they can be given pictures.
    FormFixture() : form(fake.platform) {
        for (const PictureSize& p : kGamePictures) setPicture(p.name, p.width, p.height);
    }

    // Replaces the picture of an existing item; the name must be one the form's image list knows.
    TPictureCollectionItem& setPicture(const std::string& name, int width, int height) {
        TPictureCollectionItem& item = form.IMageList.Find(name);
        BitmapInfo info;
        info.width = width;
        info.height = height;
        info.bitsPerPixel = 8;
        item.setPicture(&bytes_, info);
        // While the display is up, the new size needs a new surface straight away. Before that
        // there is nothing to make one on.
        if (form.DXDraw.Initialized()) item.makeSurface(fake.display);
        return item;
    }
    void startDisplay() { form.DXDraw.StartDisplay(); }
    std::vector<DrawCall>& draws() { return fake.display.calls; }

    FakePlatform fake;

private:
    // Shared by the pictures of all items, and declared before the form so that it is destroyed
    // after it.
    std::vector<std::uint8_t> bytes_{'B', 'M'};

public:
    TfrmDirectx form;
    // Refers into the form, so it must follow it in the declarations.
    TSpriteEngine& engine = form.SpriteEngine;
};

}  // namespace tam::fake
