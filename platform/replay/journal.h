// A session's journal: everything the game read from its clock, its devices, its dialogs and its
// record file, and every call the host made into it, in the order they happened. Played back
// headless, it gives the same game again: the way to turn a player's report into a failing test.
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "shell/form.h"
#include "shell/platform.h"

namespace tam {

inline constexpr const char* kJournalMagic = "tamberlin-journal 2";

// What the game looked like when the session ended; the replay compares it with its own.
struct JournalEnd {
    int score = 0, lives = 0, level = 0, mode = 0, sprites = 0;
    std::string ball, paddle;  // "X Y", or "-" when there is none
    friend bool operator==(const JournalEnd&, const JournalEnd&) = default;
};
JournalEnd journalEndOf(const TfrmDirectx& form);
std::string describe(const JournalEnd& end);

class JournalWriter {
public:
    explicit JournalWriter(std::ostream& out);
    void line(const std::string& text);
    void hostCall(const HostCall& call);
    void end(const JournalEnd& end);

private:
    std::ostream& out_;
};

// Each wraps the real part, passes every call on and writes down what came back.
class RecordingClock : public Clock {
public:
    RecordingClock(Clock& inner, JournalWriter& journal) : inner_(inner), journal_(journal) {}
    double now() const override;
    double elapsed() const override;
    std::uint32_t tickCount() const override;
    void sleepMs(std::uint32_t ms) override { inner_.sleepMs(ms); }
    std::uint32_t randomSeed() const override;

private:
    Clock& inner_;
    JournalWriter& journal_;
};

class RecordingInput : public InputBackend {
public:
    RecordingInput(InputBackend& inner, JournalWriter& journal) : inner_(inner), journal_(journal) {}
    bool foreground() const override;
    bool keyDown(std::uint32_t virtualKey) const override;
    MouseRead readMouse() override;
    JoystickRead readJoystick() override;

private:
    InputBackend& inner_;
    JournalWriter& journal_;
};

class RecordingWindow : public WindowBackend {
public:
    RecordingWindow(WindowBackend& inner, JournalWriter& journal) : inner_(inner), journal_(journal) {}
    void close() override { inner_.close(); }
    void setMenuChecked(MenuId item, bool checked) override { inner_.setMenuChecked(item, checked); }
    void hideCursor() override { inner_.hideCursor(); }
    void messageBox(const std::string& title, const std::string& text) override { inner_.messageBox(title, text); }
    void errorBox(const std::string& title, const std::string& text) override { inner_.errorBox(title, text); }
    bool inputQuery(const std::string& caption, const std::string& prompt, std::string& text) override;
    std::string shortDate(double date) const override;

private:
    WindowBackend& inner_;
    JournalWriter& journal_;
};

class RecordingFiles : public FileStore {
public:
    RecordingFiles(FileStore& inner, JournalWriter& journal) : inner_(inner), journal_(journal) {}
    Result read(const std::string& name, std::vector<std::uint8_t>& data, std::string& error) override;
    Result write(const std::string& name, const std::vector<std::uint8_t>& data, std::string& error) override;
    void lock(const std::string& name) override { inner_.lock(name); }
    void unlock() override { inner_.unlock(); }

private:
    FileStore& inner_;
    JournalWriter& journal_;
};

// A journal that does not fit the game it is played to; names the line. Not an error of the game,
// so the game's handlers let it pass.
struct JournalError {
    explicit JournalError(std::string text) : why(std::move(text)) {}
    std::string why;
};

// The journal read back, one entry after the other.
class JournalReader {
public:
    // Raises JournalError when it is not a journal.
    explicit JournalReader(std::istream& in);

    // The next host call; false at the end (then end() holds the recorded end state, if any).
    bool nextCall(HostCall& call);
    // The fields of the next entry, which must be of this kind.
    std::vector<std::string> take(const char* kind);
    bool hasEnd() const { return hasEnd_; }
    const JournalEnd& end() const { return end_; }
    int lineNumber() const { return lineNumber_; }

private:
    bool peek();
    [[noreturn]] void diverged(const std::string& what) const;

    std::istream& in_;
    std::vector<std::string> pending_;
    bool havePending_ = false;
    bool hasEnd_ = false;
    JournalEnd end_;
    int lineNumber_ = 1;
};

// The parts of a platform that answer from a journal instead of the world.
class ReplayClock : public Clock {
public:
    explicit ReplayClock(JournalReader& journal) : journal_(journal) {}
    double now() const override;
    double elapsed() const override;
    std::uint32_t tickCount() const override;
    void sleepMs(std::uint32_t) override {}
    std::uint32_t randomSeed() const override;

private:
    JournalReader& journal_;
};

class ReplayInput : public InputBackend {
public:
    explicit ReplayInput(JournalReader& journal) : journal_(journal) {}
    bool foreground() const override;
    bool keyDown(std::uint32_t virtualKey) const override;
    MouseRead readMouse() override;
    JoystickRead readJoystick() override;

private:
    JournalReader& journal_;
};

class ReplayFiles : public FileStore {
public:
    explicit ReplayFiles(JournalReader& journal) : journal_(journal) {}
    Result read(const std::string& name, std::vector<std::uint8_t>& data, std::string& error) override;
    // Nothing is written: the journal says how the save went.
    Result write(const std::string& name, const std::vector<std::uint8_t>& data, std::string& error) override;

private:
    JournalReader& journal_;
};

// The dialog's reply and the dates' short form, from the journal.
bool replayInputQuery(JournalReader& journal, std::string& text);
std::string replayShortDate(JournalReader& journal);

// Calls the form as the host did.
void replayHostCall(TfrmDirectx& form, const HostCall& call);

}  // namespace tam
