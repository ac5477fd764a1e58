// A session's journal: everything the game read from its clock, its devices, its dialogs and its
// record file, and every call the host made into it, in the order they happened. Played back
// headless, it gives the same game again: the way to turn a player's report into a failing test.
//
// The journal is text, one token an entry, each followed by a blank or a line end: a host call in
// capitals ("I" for idle, "K80,001" a key), a read in small letters ("t17": the tick counter 17 ms on),
// "*N" for N entries in a row that say again what their own kind said last. Time goes as steps: a
// frame in which only the clock moved costs a few bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "shell/form.h"
#include "shell/platform.h"

namespace tam {

inline constexpr const char* kJournalMagic = "tamberlin-journal 2";

// What the game looked like when the session ended; the replay compares it with its own.
struct JournalEnd {
    long long calls = 0;  // host calls made in the session
    int score = 0, lives = 0, level = 0, mode = 0, sprites = 0;
    std::string ball, paddle;  // "X,Y", or "-" when there is none
    friend bool operator==(const JournalEnd&, const JournalEnd&) = default;
};
JournalEnd journalEndOf(const TfrmDirectx& form);
std::string describe(const JournalEnd& end);

// The clock as both ends of a journal know it: each time entry is written as a step from here.
struct JournalClock {
    // A date-time the game reads: the local date, or the elapsed time on the same scale.
    struct Date {
        std::uint32_t tickAt = 0;  // the tick counter when it was last read
        std::uint64_t bits = 0;    // its last value, as bits
        std::int64_t micros = 0;   // and in microseconds since the day count's start
        void saw(double v, std::uint32_t tick);
    };
    std::uint32_t tick = 0;  // the tick counter last read
    Date now, elapsed;
};

// The keys of the paddle and button 1 (three each) and the mouse mode, as a journal compares them.
struct BoundInput {
    std::array<std::uint32_t, 9> keys{};
    bool mouseFollows = false;
    friend bool operator==(const BoundInput&, const BoundInput&) = default;
};

class JournalWriter {
public:
    // Tests: the text goes to `out`, at each flush.
    explicit JournalWriter(std::ostream& out);
    // The file `fd` (owned), named `name` in the one message a failed write gives.
    JournalWriter(int fd, std::string name);
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    void hostCall(const HostCall& call);
    // Before a host call: the keys a player gave the paddle and button 1, and the mouse's mode,
    // written only when they differ from the last written (at first: the defaults).
    void inputSettings(const TDXInput& input);
    void tick(std::uint32_t v);
    void now(double v);
    void elapsed(double v);
    void seed(std::uint32_t v);
    void foreground(bool v);
    void key(std::uint32_t vk, bool down);
    void mouse(const MouseRead& m);
    void joystick(const JoystickRead& j);
    void dialog(bool ok, const std::string& text);
    void date(const std::string& text);
    void read(FileStore::Result r, const std::vector<std::uint8_t>& data, const std::string& error);
    void write(FileStore::Result r, const std::string& error);
    // The last entry; `end.calls` is counted here.
    void end(JournalEnd end);

    // Out to the file now. The journal also goes out by itself once per 16 ms of the tick counter.
    void flush();
    // For a fatal signal's handler: only write(2), nothing allocated or locked.
    void flushFromSignal() noexcept;
    bool failed() const { return failed_; }
    long long calls() const { return calls_; }

    // Told once, when a write fails; the default prints one line on standard error.
    std::function<void(const std::string& why)> onFailure;

private:
    void entry(int channel, const std::string& token, bool call);
    void token(const char* text, std::size_t size, bool newLine);
    void put(const char* text, std::size_t size) noexcept;
    void out(const char* text, std::size_t size) noexcept;
    std::size_t runText(char* to) const noexcept;
    void fail(int error);

    std::ostream* stream_ = nullptr;
    int fd_ = -1;
    std::string name_;
    // Filled in place and written out whole: the fatal-signal path can send it as it is.
    std::array<char, 1 << 16> buffer_{};
    std::size_t used_ = 0;
    bool separatorOwed_ = false;
    std::size_t lineLength_ = 0;
    long long run_ = 0;
    long long calls_ = 0;
    std::uint32_t flushedAtTick_ = 0;
    bool failed_ = false;
    int failure_ = 0;  // errno of the failed write, told outside the signal path
    JournalClock clock_;
    std::map<int, std::string> last_;  // the last token of each kind of entry
    std::optional<BoundInput> bound_;  // the last bindings written (at first: the defaults)
};

// Writes the journal out before SIGSEGV, SIGABRT, SIGBUS, SIGFPE or SIGILL end the program, so that
// a crash report replays up to the crash. nullptr stops it.
void flushJournalOnFatalSignal(JournalWriter* journal);

// Opens `path` for a journal, refusing the record file itself (by name or as the same file) and
// never waiting for a FIFO's reader. -1 with `error` set when it cannot.
int openJournalFile(const std::string& path, const std::string& recordFile, std::string& error);

// A journal that cannot be played back. `line` is the journal's line, 0 for none.
struct JournalError {
    enum class Kind {
        damaged,   // not a journal, another version, or an entry that cannot be read
        diverged,  // the game asked for something other than the journal holds
        endsEarly, // the journal stops before its end entry (a crash, a cut file)
    };
    JournalError(Kind k, std::string text) : kind(k), why(std::move(text)) {}
    Kind kind;
    std::string why;
};

// The journal read back, one entry after the other.
class JournalReader {
public:
    // Raises JournalError when it is not a journal of this version.
    explicit JournalReader(std::istream& in);

    // The next host call; false at the end entry (then end() holds it). Raises endsEarly when the
    // journal stops before that.
    bool nextCall(HostCall& call);
    std::uint32_t tick();
    double now();
    double elapsed();
    std::uint32_t seed();
    bool foreground();
    bool key(std::uint32_t vk);
    MouseRead mouse();
    JoystickRead joystick();
    bool dialog(std::string& text);
    std::string date();
    FileStore::Result read(std::vector<std::uint8_t>& data, std::string& error);
    FileStore::Result write(std::string& error);

    // The keys and mouse mode of the last bindings entry before the call nextCall gave, once.
    struct Bindings {
        std::uint32_t keys[3][3] = {};
        bool mouseFollows = false;
    };
    std::optional<Bindings> takeBindings() { return std::exchange(bindings_, std::nullopt); }

    const JournalEnd& end() const { return end_; }
    int lineNumber() const { return line_; }
    long long calls() const { return calls_; }

private:
    double date(JournalClock::Date& d, int channel, int againChannel, char letter, const char* what);
    // The token of the next entry of this kind, the one said last when a run repeats it.
    std::string next(int channel, char letter, const char* what);
    bool readToken(std::string& token);
    void readBindings(const std::string& token);
    [[noreturn]] void damaged(const std::string& what) const;
    [[noreturn]] void diverged(const std::string& what) const;

    std::istream& in_;
    int line_ = 1;
    int tokenLine_ = 1;
    long long run_ = 0;
    long long calls_ = 0;
    bool ended_ = false;
    JournalEnd end_;
    JournalClock clock_;
    std::map<int, std::string> last_;
    std::optional<Bindings> bindings_;
};

// Gives the form the keys and mouse mode a bindings entry holds.
void applyBindings(const JournalReader::Bindings& b, TDXInput& input);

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

// The parts of a platform that answer from a journal instead of the world.
class ReplayClock : public Clock {
public:
    explicit ReplayClock(JournalReader& journal) : journal_(journal) {}
    double now() const override { return journal_.now(); }
    double elapsed() const override { return journal_.elapsed(); }
    std::uint32_t tickCount() const override { return journal_.tick(); }
    void sleepMs(std::uint32_t) override {}
    std::uint32_t randomSeed() const override { return journal_.seed(); }

private:
    JournalReader& journal_;
};

class ReplayInput : public InputBackend {
public:
    explicit ReplayInput(JournalReader& journal) : journal_(journal) {}
    bool foreground() const override { return journal_.foreground(); }
    bool keyDown(std::uint32_t virtualKey) const override { return journal_.key(virtualKey); }
    MouseRead readMouse() override { return journal_.mouse(); }
    JoystickRead readJoystick() override { return journal_.joystick(); }

private:
    JournalReader& journal_;
};

class ReplayFiles : public FileStore {
public:
    explicit ReplayFiles(JournalReader& journal) : journal_(journal) {}
    Result read(const std::string&, std::vector<std::uint8_t>& data, std::string& error) override {
        return journal_.read(data, error);
    }
    // Nothing is written: the journal says how the save went.
    Result write(const std::string&, const std::vector<std::uint8_t>&, std::string& error) override {
        return journal_.write(error);
    }

private:
    JournalReader& journal_;
};

// Calls the form as the host did.
void replayHostCall(TfrmDirectx& form, const HostCall& call);

}  // namespace tam
