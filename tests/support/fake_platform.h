// Test doubles of the platform: everything recorded, time set by hand.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/platform.h"
#include "shell/sound.h"
#include "tests/support/pictures.h"

namespace tam::test {

// The same stored bytes, not merely equal ones: views of one place.
inline bool sameBytes(ByteView a, ByteView b) { return a.data() == b.data() && a.size() == b.size(); }

// Carries the picture's name in place of pixels: makeSurface sets it and the draw calls copy it
// into their records, so a test can tell which picture was drawn.
struct FakeSurface : ImageSurface {
    std::string name;
};

// Paints nothing: calls are counted or appended to lists that no method here clears, so a test
// looking at one step must clear them itself or compare before and after.
class FakeDisplay : public DisplayBackend {
public:
    struct Draw {
        std::string image;
        int sx, sy, w, h, dx, dy;
        friend bool operator==(const Draw&, const Draw&) = default;
    };
    struct Text {
        std::string text;
        int x, y;
        TextStyle style;
    };

    bool createFails = false;
    // Nothing in this class sets it to false. A test does so to play lost surfaces, and restore()
    // sets it back only while restorable is true.
    bool usable = true;
    bool restorable = true;
    bool isPalettized = false;
    int creates = 0, destroys = 0, presents = 0, fills = 0, vblankWaits = 0, paletteLoads = 0;
    int textBegins = 0, textEnds = 0;
    std::vector<Draw> draws;
    std::vector<Text> texts;

    bool create(std::string& error) override {
        // Failed attempts count too. The error text is written only on failure, so after a success
        // the caller's string is as it was.
        ++creates;
        if (createFails) error = "no display here";
        return !createFails;
    }
    void destroy() override { ++destroys; }
    bool surfacesUsable() override { return usable; }
    bool restore() override {
        if (restorable) usable = true;
        return restorable;
    }
    bool palettized() const override { return isPalettized; }
    void loadPalette(const std::uint8_t (&)[256][4]) override { ++paletteLoads; }
    void waitVerticalBlank() override { ++vblankWaits; }
    std::unique_ptr<ImageSurface> makeSurface(const PictureSource& source) override {
        auto s = std::make_unique<FakeSurface>();
        s->name = source.name;
        return s;
    }
    void fill(std::uint32_t) override { ++fills; }
    void drawPattern(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy) override {
        // The cast is unchecked, so the surface must be a FakeSurface, such as one from
        // makeSurface.
        draws.push_back({static_cast<const FakeSurface&>(surface).name, sx, sy, w, h, dx, dy});
    }
    // Goes into the same list as drawPattern and drops the vector, so the records of the two calls
    // cannot be told apart.
    void drawWave(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy,
                  const std::vector<int>&) override {
        draws.push_back({static_cast<const FakeSurface&>(surface).name, sx, sy, w, h, dx, dy});
    }
    void beginText() override { ++textBegins; }
    void textOut(const TextStyle& style, int x, int y, const std::string& text) override {
        texts.push_back({text, x, y, style});
    }
    void endText() override { ++textEnds; }
    void present() override { ++presents; }
};

// A voice that keeps its own history.
class FakeVoice : public Voice {
public:
    explicit FakeVoice(ByteView recording) : recording(recording) {}
    void play(bool looped) override {
        isPlaying = true;
        isLooping = looped;
        events.push_back(looped ? "play-looped" : "play");
    }
    // Leaves isLooping as it was and records the event even when nothing was playing. finish()
    // adds no event, which tells a sound that ended from one that was stopped.
    void stop() override {
        isPlaying = false;
        events.push_back("stop");
    }
    bool playing() const override { return isPlaying; }
    void setVolume(int v) override { volume = v; }

    // The sound came to its end by itself.
    void finish() { isPlaying = false; }

    // Kept as a view, not a copy of the bytes: voicesOf finds an item's voices by the address of
    // the recording.
    ByteView recording;
    std::vector<std::string> events;
    bool isPlaying = false;
    bool isLooping = false;
    int volume = 0;
};

class FakeSound : public SoundBackend {
public:
    explicit FakeSound(bool opened = true) : open(opened) {}
    bool open;
    // Not owned: the caller of makeVoice holds the voice, and destroying it leaves its pointer
    // here dangling. voicesOf reads every entry, so call it only while all the voices made are
    // alive.
    std::vector<FakeVoice*> made;

    bool opened() const override { return open; }
    std::unique_ptr<Voice> makeVoice(ByteView wav) override {
        // A closed sound gives a null voice and adds nothing to the list.
        if (!open) return nullptr;
        auto voice = std::make_unique<FakeVoice>(wav);
        made.push_back(voice.get());
        return voice;
    }
    // The voices of one item, oldest (the main voice) first.
    std::vector<FakeVoice*> voicesOf(const TWaveCollectionItem& item) const {
        std::vector<FakeVoice*> found;
        for (FakeVoice* v : made)
            if (sameBytes(v->recording, item.recording())) found.push_back(v);
        return found;
    }
};

class FakeInput : public InputBackend {
public:
    bool isForeground = true;
    std::vector<std::uint32_t> keys;
    MouseRead mouse;
    JoystickRead joystick;
    int reads = 0;
    bool foreground() const override { return isForeground; }
    // Does not look at isForeground, so keys stay down for a window in the background unless the
    // test empties the list.
    bool keyDown(std::uint32_t vk) const override {
        for (auto k : keys)
            if (k == vk) return true;
        return false;
    }
    MouseRead readMouse() override {
        ++reads;
        MouseRead m = mouse;
        // Movement is handed out once: with dx at 5 the first read returns 5 and the next 0. The
        // other fields stay until the test changes them.
        mouse.dx = mouse.dy = 0;
        return m;
    }
    JoystickRead readJoystick() override { return joystick; }
};

// Holds time twice, as a date in days and as ticks in milliseconds. advanceMs moves both; setting
// one field by hand leaves the other behind.
class FakeClock : public Clock {
public:
    double date = 46023.5;  // 2026-01-01 12:00
    std::uint32_t ticks = 0;
    int sleeps = 0;
    double now() const override { return date; }
    std::uint32_t tickCount() const override { return ticks; }
    // Returns at once, having moved the time on, so a loop that waits by sleeping makes progress
    // without real delay.
    void sleepMs(std::uint32_t ms) override {
        ++sleeps;
        advanceMs(ms);
    }
    std::uint32_t randomSeed() const override { return 1234; }
    void advanceMs(double ms) {
        // The fraction is cut from the ticks but kept in the date: four steps of 16.7 ms add 64
        // ticks but 66.8 ms of date. A negative step must not be passed, since converting -1 or
        // less to unsigned is undefined.
        ticks += static_cast<std::uint32_t>(ms);
        // A day has 86,400,000 ms, so 43,200,000 ms adds 0.5.
        date += ms / 86400000.0;
    }
};

class FakeWindow : public WindowBackend {
public:
    struct Box {
        std::string title, text;
        bool error;
    };
    int closes = 0, cursorHides = 0;
    std::map<MenuId, bool> checks;
    std::vector<Box> boxes;
    std::function<void()> onClose;
    void close() override {
        ++closes;
        // Runs after the count is raised, so the callback already sees this close. The check is
        // needed because calling an empty std::function throws.
        if (onClose) onClose();
    }
    void setMenuChecked(MenuId id, bool checked) override { checks[id] = checked; }
    void hideCursor() override { ++cursorHides; }
    void messageBox(const std::string& title, const std::string& text) override { boxes.push_back({title, text, false}); }
    void errorBox(const std::string& title, const std::string& text) override { boxes.push_back({title, text, true}); }
    // The name dialog: each call is recorded and takes the next scripted answer (a text for OK,
    // nothing for Cancel). With no answer left it raises, so that a loop never hangs a test.
    struct Dialog {
        std::string caption, prompt, text;
    };
    std::vector<Dialog> dialogs;
    std::deque<std::optional<std::string>> answers;
    std::function<void()> onDialog;  // runs while the dialog is up
    bool inputQuery(const std::string& caption, const std::string& prompt, std::string& text) override {
        // Recorded before the callback and the throw, so text is what the dialog opened with and
        // an unanswered call is listed too.
        dialogs.push_back({caption, prompt, text});
        // Comes before the check for answers, so the callback may itself push the answer to this
        // dialog.
        if (onDialog) onDialog();
        if (answers.empty()) throw std::runtime_error("no answer for the dialog \"" + caption + "\"");
        const std::optional<std::string> answer = answers.front();
        answers.pop_front();
        // Cancel leaves the caller's text untouched and returns false; an empty string as the
        // answer is still OK and clears the text.
        if (answer) text = *answer;
        return answer.has_value();
    }
    std::string shortDate(double) const override { return "01/01/2026"; }
};

class FakeResources : public Resources {
public:
    std::map<std::string, std::vector<std::uint8_t>> files;
    ByteView find(const std::string& name) const override {
        const auto at = files.find(name);
        // An unknown name gives an empty view. Otherwise the view points into the stored vector,
        // so replacing or erasing that entry invalidates it, while adding other names does not.
        return at == files.end() ? ByteView() : ByteView(at->second);
    }
};

class FakeFiles : public FileStore {
public:
    std::map<std::string, std::vector<std::uint8_t>> files;
    // Reads of these names fail with the result and text given.
    std::map<std::string, std::pair<Result, std::string>> failingReads;
    int writes = 0;
    bool locked = false;
    std::vector<std::string> calls;  // "lock", "read", "write", "unlock", in order
    Result read(const std::string& name, std::vector<std::uint8_t>& data, std::string& error) override {
        calls.push_back("read");
        // Cleared first, so a failed or missing read never leaves old bytes with the caller.
        data.clear();
        // Looked up before the stored files, so a name in both maps fails. An entry here does not
        // stop writes to that name.
        if (const auto failing = failingReads.find(name); failing != failingReads.end()) {
            error = failing->second.second;
            return failing->second.first;
        }
        const auto at = files.find(name);
        if (at == files.end()) return Result::notFound;
        data = at->second;
        return Result::ok;
    }
    Result write(const std::string& name, const std::vector<std::uint8_t>& data, std::string&) override {
        calls.push_back("write");
        files[name] = data;
        ++writes;
        return Result::ok;
    }
    void lock(const std::string&) override {
        calls.push_back("lock");
        // Only a record: read and write do not test it, so a test checks locking by the order in
        // calls.
        locked = true;
    }
    void unlock() override {
        calls.push_back("unlock");
        locked = false;
    }
};

// A whole fake platform; the resources hold a minimal WAV for every recording so waves get voices.
struct FakePlatform {
    FakeDisplay display;
    FakeSound sound;
    FakeInput input;
    FakeClock clock;
    FakeWindow window;
    FakeResources resources;
    FakeFiles files;
    // Declared after the fakes because members are constructed in order of declaration, and this
    // one is initialised from them.
    Platform platform{display, sound, input, clock, window, resources, files};

    FakePlatform() {
        // The contents are identical, but each name has its own vector and so its own address,
        // which is how voicesOf tells one recording from another.
        for (const char* name : {"Beep", "Explosion2", "solido", "crash", "Explosion", "NuevaVida", "Tema1",
                                 "Tema2", "Tema3", "Tema4"})
            resources.files[std::string(name) + ".wav"] = {'R', 'I', 'F', 'F'};
        // Shares the map with the recordings; the extension keeps "Explosion.bmp" apart from
        // "Explosion.wav".
        addGamePictures(resources.files);
    }
};

}  // namespace tam::test
