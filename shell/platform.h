// What the game needs of its platform. Game logic includes this and the standard library only;
// the window host (platform/qt, platform/sdl) and the headless host (platform/sim) implement it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tam {

// Stored bytes seen where they lie (an embedded asset); empty when there are none.
using ByteView = std::span<const std::uint8_t>;

// A colour: red, green, blue.
struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Color&, const Color&) = default;
};
inline constexpr Color clBlack{0, 0, 0};
inline constexpr Color clRed{255, 0, 0};
inline constexpr Color clLime{0, 255, 0};
inline constexpr Color clYellow{255, 255, 0};
inline constexpr Color clFuchsia{255, 0, 255};

// Text settings of a canvas use: what TextOut draws with.
struct TextStyle {
    bool brushClear = false;  // bsClear: no background box
    Color brushColor = {255, 255, 255};
    Color color = clBlack;
    int height = -11;  // negative: character height in pixels
    bool bold = false;
    bool italic = false;
    std::string name = "MS Sans Serif";
};

// The decoded form of one picture, as the display needs it to make a surface.
struct PictureSource {
    std::string name;
    ByteView bmp;  // the embedded Windows bitmap file
    bool transparent = false;
    bool hasTransparentColor = false;  // false (-1 in the image list): no colour is left out
    Color transparentColor;
};

// One image item's surface, made by the display when it starts.
class ImageSurface {
public:
    virtual ~ImageSurface() = default;
};

// The display backend: a 640 x 480 back surface and its presentation.
class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    // Creates the back surface; false when no display can be had (the message says why).
    virtual bool create(std::string& error) = 0;
    virtual void destroy() = 0;
    // Surfaces still usable; restore() tries to get them back after a loss.
    virtual bool surfacesUsable() = 0;
    virtual bool restore() = 0;
    virtual bool palettized() const = 0;
    virtual void loadPalette(const std::uint8_t (&bgra)[256][4]) = 0;
    virtual void waitVerticalBlank() = 0;

    virtual std::unique_ptr<ImageSurface> makeSurface(const PictureSource& source) = 0;

    virtual void fill(std::uint32_t colorValue) = 0;
    // Draws the rectangle (sx, sy, w, h) of a surface with its top-left at (dx, dy), clipped to
    // the back surface, leaving out the item's transparent colour.
    virtual void drawPattern(const ImageSurface& surface, int sx, int sy, int w, int h, int dx,
                             int dy) = 0;
    // As drawPattern, pixel row r shifted right by shifts[r] (negative: left).
    virtual void drawWave(const ImageSurface& surface, int sx, int sy, int w, int h, int dx,
                          int dy, const std::vector<int>& shifts) = 0;
    virtual void beginText() = 0;
    virtual void textOut(const TextStyle& style, int x, int y, const std::string& text) = 0;
    virtual void endText() = 0;
    // The drawings that follow, up to the next call, are of one thing in motion, with its origin
    // at (x, y); id 0: of nothing in motion. Ids are never reused. A host that draws frames between
    // the game's frames moves them along from one frame to the next.
    virtual void motion(std::uint64_t /*id*/, int /*x*/, int /*y*/) {}
    // Shows the back surface after the next vertical blank.
    virtual void present() = 0;
};

// One voice of a wave item on the sound device.
class Voice {
public:
    virtual ~Voice() = default;
    virtual void play(bool looped) = 0;  // from the start
    virtual void stop() = 0;
    virtual bool playing() const = 0;
    virtual void setVolume(int hundredthsOfDb) = 0;
};

class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    virtual bool opened() const = 0;
    // A voice of the recording (a RIFF WAVE file); null when the device is closed. The bytes stay
    // where they are for as long as the backend lives: it may know a recording by their place.
    virtual std::unique_ptr<Voice> makeVoice(ByteView wav) = 0;
};

struct MouseRead {
    int dx = 0, dy = 0;  // movement since the previous read
    bool buttons[3] = {false, false, false};
};

struct JoystickRead {
    bool present = false;
    int x = 0, y = 0;  // raw axes, -32768..32767
    std::uint32_t buttons = 0;  // bit n: button n + 1
};

class InputBackend {
public:
    virtual ~InputBackend() = default;
    // The window is the foreground window: devices report only then.
    virtual bool foreground() const = 0;
    // The physical key that carries this Windows virtual-key code is down.
    virtual bool keyDown(std::uint32_t virtualKey) const = 0;
    virtual MouseRead readMouse() = 0;
    virtual JoystickRead readJoystick() = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Local date and time: days since 1899-12-30, the fraction the time of day. It steps when the
    // local clock is set or the zone's offset changes: for dates, never for durations.
    virtual double now() const = 0;
    // The same count of days, running on with the time that has elapsed and never stepping: the
    // local date-time at some moment plus the time since. Durations and blinks are measured on it.
    // A clock whose local time cannot step may leave it to now().
    virtual double elapsed() const { return now(); }
    // The system's 32-bit millisecond tick counter.
    virtual std::uint32_t tickCount() const = 0;
    virtual void sleepMs(std::uint32_t ms) = 0;
    // Sleeps until the tick counter reads tick (at once when it already has, in unsigned 32-bit
    // arithmetic); a clock that knows where it is inside the current millisecond wakes just then.
    virtual void sleepUntilTick(std::uint32_t tick) {
        const std::uint32_t ahead = tick - tickCount();
        if (ahead != 0 && ahead < 0x80000000u) sleepMs(ahead);
    }
    // What seeding from the clock gives.
    virtual std::uint32_t randomSeed() const = 0;
};

enum class MenuId { optPausa, optSonido, optFPS };

// The window, its menu and its modal boxes.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    virtual void close() = 0;  // closing path: ends in FormClose
    virtual void setMenuChecked(MenuId item, bool checked) = 0;
    virtual void hideCursor() = 0;
    virtual void messageBox(const std::string& title, const std::string& text) = 0;
    // The text is UTF-8: a system message, perhaps with a path as the user typed it.
    virtual void errorBox(const std::string& title, const std::string& text) = 0;
    // The modal text-input dialog; true when left with OK, and then text holds the edited text.
    virtual bool inputQuery(const std::string& caption, const std::string& prompt,
                            std::string& text) = 0;
    // The user's short date form of a date (days since 1899-12-30).
    virtual std::string shortDate(double date) const = 0;
};

// The resources embedded in the program.
class Resources {
public:
    virtual ~Resources() = default;
    // The embedded bytes of an asset file ("Star.bmp", "Beep.wav"), empty when absent; they stay in
    // place, the same for every call, for the object's lifetime.
    virtual ByteView find(const std::string& fileName) const = 0;
    // Bytes found here that have been read for now: the memory holding them may be let go. They
    // read the same when next looked at.
    virtual void release(ByteView) const {}
};

// High-score file access: reads and safe replacement.
class FileStore {
public:
    virtual ~FileStore() = default;
    enum class Result { ok, notFound, cannotOpen, error };
    // Reads the file named (relative to the working directory); a store may stop past the bytes
    // its game can use.
    virtual Result read(const std::string& name, std::vector<std::uint8_t>& data,
                        std::string& error) = 0;
    // Replaces the file with data through a flushed temporary file; the old one stays on failure.
    virtual Result write(const std::string& name, const std::vector<std::uint8_t>& data,
                         std::string& error) = 0;
    // Holds other games' saves of the file off until unlock(), so that what is read meanwhile is
    // still what the file holds when it is written. A store of one game alone holds nothing.
    virtual void lock(const std::string& /*name*/) {}
    virtual void unlock() {}
};

struct Platform {
    DisplayBackend& display;
    SoundBackend& sound;
    InputBackend& input;
    Clock& clock;
    WindowBackend& window;
    Resources& resources;
    FileStore& files;
};

}  // namespace tam
