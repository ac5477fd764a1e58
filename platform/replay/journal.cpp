/*
 * Records what the game is told from outside (host calls, clocks, input, dialog answers, file
 * results) as a text of short tokens, and reads it back so that a replay gets the same answers in
 * the same order. The recording parts ask the real service, journal the answer and return it.
 * Writer and reader keep the same state, the last token of each channel and the last dates and
 * tick, and must update it at the same points, since repeats and time steps mean something only
 * against it. The reader throws when the text is damaged, ends early or no longer fits what the
 * game asks.
 */
#include "platform/replay/journal.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "playfield/ball.h"
#include "playfield/paddle.h"
#include "platform/replay/quote.h"

namespace tam {

namespace {

// The kinds of entry; a run repeats the last token of each entry's own kind.
// A date read again before the tick counter moved is a kind of its own: a frame that reads the
// date twice then repeats both.
enum Channel : int { kCall, kTick, kNow, kNowAgain, kElapsed, kElapsedAgain, kSeed, kForeground, kMouse, kJoystick, kDialog, kDate, kRead, kWrite, kBindings, kKey };

constexpr std::int64_t kMicrosPerDay = 86400000000LL;
// Dates past this many days (far past year 9999) go as bits: their microseconds would overflow.
constexpr double kMaxCompactDays = 4.0e6;

// Texts and bytes go as hex, so that any byte and any blank survives.
std::string hex(const std::string& bytes) {
    // The leading x keeps an empty text visible as a field of its own, and shows where one field
    // ends and the next begins: "A" and a line end give "x410a".
    static const char digits[] = "0123456789abcdef";
    std::string out = "x";
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string hex(const std::vector<std::uint8_t>& bytes) { return hex(std::string(bytes.begin(), bytes.end())); }

bool unhex(std::string_view field, std::string& out) {
    // One x and two digits a byte make a valid field's length odd: "x41" has 3 characters. Capital
    // digits are refused, as hex() writes none. On failure, out may hold the bytes decoded so far.
    if (field.empty() || field[0] != 'x' || field.size() % 2 != 1) return false;
    out.clear();
    const auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 1; i < field.size(); i += 2) {
        const int hi = value(field[i]), lo = value(field[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// A whole decimal number, all of `text`, in [lo, hi].
template <typename T>
bool whole(std::string_view text, T lo, T hi, T& out) {
    // The checks after the conversion refuse trailing characters and values outside the range, so
    // "12a" fails. Since out may already be changed when the result is false, a caller uses it
    // only on success.
    if (text.empty() || text[0] == '+') return false;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size() && out >= lo && out <= hi;
}

// Gives at least one part, even for an empty text, and keeps empty ones: "a,,b" gives three. The
// parts are views into the text, which must outlive them unchanged.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto i = text.find(at);
        parts.push_back(text.substr(0, i));
        if (i == std::string_view::npos) return parts;
        text.remove_prefix(i + 1);
    }
}

// A missing sprite gives "-". The comma inside a position leaves the semicolon free to separate
// the fields of the end entry, and two numbers of at most 17 characters fit the buffer.
std::string position(const TSprite* s) {
    if (!s) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g,%.10g", s->X, s->Y);
    return buf;
}

// Dates are compared and subtracted by their bits, which tells 0.0 from -0.0 where == would not.
std::uint64_t bitsOf(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double fromBits(std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The date of a day count and microseconds into the day, as the clocks make it: the day plus the
// time of day's fraction (a correctly rounded quotient, so milliseconds give the same bits).
double fromMicros(std::int64_t us) {
    std::int64_t day = us / kMicrosPerDay, rest = us % kMicrosPerDay;
    // Division rounds towards zero, so a negative count is moved to the day below: -1 microsecond
    // becomes day -1 and 86399999999 microseconds, keeping the fraction positive.
    if (rest < 0) rest += kMicrosPerDay, --day;
    return static_cast<double>(day) + static_cast<double>(rest) / static_cast<double>(kMicrosPerDay);
}

// The microseconds of a date, when fromMicros gives it back bit for bit.
bool microsOf(double v, std::int64_t& us) {
    // Returns without touching us here, but sets it even when the comparison at the end fails.
    // JournalClock::Date::saw relies on that difference.
    if (!std::isfinite(v) || std::fabs(v) > kMaxCompactDays) return false;
    // The whole days go apart from the fraction, which keeps the product exact for the day part:
    // 1.5 gives 86400000000 + 43200000000. A value such as -0.0 comes back as 0.0 and is refused
    // by its bits.
    const double day = std::floor(v);
    us = static_cast<std::int64_t>(day) * kMicrosPerDay +
         static_cast<std::int64_t>(std::llround((v - day) * static_cast<double>(kMicrosPerDay)));
    return bitsOf(fromMicros(us)) == bitsOf(v);
}

// The date expected now: the last one moved on by the tick counter's milliseconds since.
std::int64_t expectedMicros(std::uint32_t tick, const JournalClock::Date& d) {
    // The signed difference survives the counter's wrap: from 4294967290 to 5 is 11 milliseconds,
    // so 11000 microseconds are added.
    return d.micros + 1000 * static_cast<std::int64_t>(static_cast<std::int32_t>(tick - d.tickAt));
}

// A date as a step from the one expected (small letter), or, where microseconds cannot hold it,
// as the difference of its bits from the last one's (capital).
std::string dateToken(char letter, double v, std::uint32_t tick, const JournalClock::Date& d) {
    // A clock that moves exactly with the tick counter gives "n0" each time, which then folds into
    // a repeat. A date 250 microseconds ahead of the expected one gives "n250".
    std::int64_t us;
    return microsOf(v, us) ? letter + std::to_string(us - expectedMicros(tick, d))
                           : static_cast<char>(std::toupper(letter)) +
                                 std::to_string(static_cast<std::int64_t>(bitsOf(v) - d.bits));
}

// The position in this text is the result's numeric value, and the reader turns a digit back by
// its position, so the order has to follow FileStore::Result.
const char* const kResults = "0123";  // ok, notFound, cannotOpen, error

char resultLetter(FileStore::Result r) { return kResults[static_cast<int>(r)]; }

// The signal handler takes no argument of its own, so the one journal it flushes is kept here;
// null means none.
std::atomic<JournalWriter*> fatalJournal{nullptr};

void onFatalSignal(int sig) {
    if (JournalWriter* j = fatalJournal.load()) j->flushFromSignal();
    // The handler is reset on entry: the signal now does what it would have done.
    std::raise(sig);
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

}  // namespace

void JournalClock::Date::saw(double v, std::uint32_t tick) {
    // The bits are kept for every value, so a later date can be written as a difference of bits
    // even after one that microseconds cannot hold.
    bits = bitsOf(v);
    std::int64_t us;
    // A date within range but not exact to the microsecond still gives its rounded count as the
    // base for the next step. One that is too far or not finite leaves the former count. Both
    // sides run this same code, so they expect the same date next.
    if (microsOf(v, us) || (std::isfinite(v) && std::fabs(v) <= kMaxCompactDays)) micros = us;
    tickAt = tick;
}

namespace {

// The states whose keys a player may change, in the order a bindings entry gives them.
constexpr int kBoundStates[] = {StateLeft, StateRight, StateButton1};

// "B" and each bound state's three keys, then whether the paddle follows the mouse:
// "B72,37,100;76,39,102;90,32,0;0".
std::string bindingsToken(const TDXInput& input) {
    std::string t = "B";
    for (int state : kBoundStates) {
        for (int k = 0; k < 3; ++k) t += std::to_string(input.Assigns[state][k]) + (k < 2 ? "," : ";");
    }
    return t + (input.MouseFollows ? "1" : "0");
}

BoundInput boundInputOf(const TDXInput& input) {
    // The nine keys lie flat, three a state: the third key of the second state is at 1 * 3 + 2 =
    // 5.
    BoundInput b{};
    for (std::size_t g = 0; g < std::size(kBoundStates); ++g)
        for (std::size_t k = 0; k < 3; ++k) b.keys[g * 3 + k] = input.Assigns[kBoundStates[g]][k];
    b.mouseFollows = input.MouseFollows;
    return b;
}

}  // namespace

// Leaves the count of host calls alone; JournalWriter::end fills it in from its own counter.
JournalEnd journalEndOf(const TfrmDirectx& form) {
    JournalEnd e;
    e.score = form.S.Score;
    e.lives = form.S.Lives;
    e.level = form.S.Level;
    e.mode = form.S.GameMode;
    e.sprites = form.SpriteEngine.Count();
    e.ball = position(findSprite<TBolitaSprite>(form.SpriteEngine));
    e.paddle = position(findSprite<TPlayerSprite>(form.SpriteEngine));
    return e;
}

// The number of host calls is left out of this text.
std::string describe(const JournalEnd& e) {
    return "GameMode " + std::to_string(e.mode) + ", Score " + std::to_string(e.score) + ", Lives " +
           std::to_string(e.lives) + ", Level " + std::to_string(e.level) + ", sprites " +
           std::to_string(e.sprites) + ", ball " + e.ball + ", paddle " + e.paddle;
}

// Writing.

JournalWriter::JournalWriter(std::ostream& out) : stream_(&out) {
    // The first line goes around token(), so no separator is owed after it and the first entry
    // starts its line directly. It stays in the buffer until a flush or until the buffer is full.
    put(kJournalMagic, std::strlen(kJournalMagic));
    put("\n", 1);
}

// Takes over the descriptor: the destructor closes it.
JournalWriter::JournalWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    put(kJournalMagic, std::strlen(kJournalMagic));
    put("\n", 1);
}

JournalWriter::~JournalWriter() {
    // The signal handler must let go of this object before it is gone, and only if it is the one
    // registered; another writer's registration stays.
    if (fatalJournal.load() == this) flushJournalOnFatalSignal(nullptr);
    flush();
    if (fd_ >= 0) ::close(fd_);
}

void JournalWriter::out(const char* text, std::size_t size) noexcept {
    // After the first failure all further output is dropped, so the game can go on calling the
    // writer. The error is only noted here and told by flush(), because this also runs inside the
    // signal handler.
    if (failed_) return;
    if (stream_) {
        stream_->write(text, static_cast<std::streamsize>(size));
        if (!*stream_) failed_ = true, failure_ = EIO;
        return;
    }
    while (size > 0) {
        const ssize_t n = ::write(fd_, text, size);
        // An interrupted write has written nothing and is tried again; a partial one moves text on
        // and the loop writes the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            failure_ = n < 0 ? errno : EIO;
            return;
        }
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void JournalWriter::put(const char* text, std::size_t size) noexcept {
    while (size > 0) {
        // A full buffer is emptied only when more bytes come, so a long token may be split over
        // several writes.
        if (used_ == buffer_.size()) {
            out(buffer_.data(), used_);
            used_ = 0;
        }
        const std::size_t n = std::min(size, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, text, n);
        used_ += n;  // after the copy: a signal sees only whole bytes
        text += n;
        size -= n;
    }
}

std::size_t JournalWriter::runText(char* to) const noexcept {
    char digits[24];
    std::size_t n = 0;
    // The digits come out lowest first and are copied back in reverse: a run of 120 is collected
    // as 0, 2, 1 and written as "*120".
    for (long long r = run_; r > 0; r /= 10) digits[n++] = static_cast<char>('0' + r % 10);
    std::size_t k = 0;
    // Needs at most a blank, the star and 19 digits, so the callers' 32 bytes suffice. It neither
    // allocates nor changes run_, which lets the signal handler use it; the other callers clear
    // the run themselves.
    if (separatorOwed_) to[k++] = ' ';
    to[k++] = '*';
    while (n > 0) to[k++] = digits[--n];
    return k;
}

void JournalWriter::token(const char* text, std::size_t size, bool newLine) {
    // The pending run happened before this token, so it has to be written first, or the reader
    // would hand out the repeats too late.
    if (run_ > 0) {
        char buf[32];
        const std::size_t n = runText(buf);
        put(buf, n);
        lineLength_ += n;
        separatorOwed_ = true;
        run_ = 0;
    }
    if (separatorOwed_) {
        // The separator waits until the next token is known, because that decides between blank
        // and line end: a host call starts a line of its own, other entries share one until it is
        // longer than 100 characters.
        const bool breakLine = (newLine && lineLength_ > 0) || lineLength_ > 100;
        put(breakLine ? "\n" : " ", 1);
        lineLength_ = breakLine ? 0 : lineLength_ + 1;
    }
    put(text, size);
    lineLength_ += size;
    separatorOwed_ = true;
}

void JournalWriter::entry(int channel, const std::string& text, bool call) {
    // Keeps the last token of each channel. An unchanged one adds to a single run shared by all
    // channels: after "t16 n0 f1", the same three reads again become "*3". No channel needs to be
    // written, since the reader knows from the question which last token is meant.
    auto [at, fresh] = last_.try_emplace(channel, text);
    if (!fresh && at->second == text) {
        ++run_;
        return;
    }
    if (!fresh) at->second = text;
    token(text.data(), text.size(), call);
}

void JournalWriter::flush() {
    // A run that goes on after a flush is written in pieces, such as "*3" and then "*2", which the
    // reader takes one after the other.
    if (run_ > 0) {
        char buf[32];
        const std::size_t n = runText(buf);
        put(buf, n);
        run_ = 0;
        separatorOwed_ = true;
    }
    // Every token is followed by a blank or a line end: one cut short has neither.
    if (separatorOwed_) put("\n", 1);
    // The line end just written is the separator, so the next token or run starts without one.
    separatorOwed_ = false;
    lineLength_ = 0;
    out(buffer_.data(), used_);
    used_ = 0;
    if (stream_) stream_->flush();
    // Told after the writing, on the ordinary path, where building a message and calling back are
    // allowed.
    if (failed_ && failure_ != 0) fail(failure_);
}

void JournalWriter::flushFromSignal() noexcept {
    // A stream cannot be used from a signal handler, so only a journal with a descriptor is saved.
    if (fd_ < 0) return;
    out(buffer_.data(), used_);
    used_ = 0;
    // The run and the final line end go through a local buffer and not through put(), whose
    // copying the signal may have interrupted. The line end makes the last token count as
    // complete.
    char buf[32];
    std::size_t n = run_ > 0 ? runText(buf) : 0;
    if (separatorOwed_ || n > 0) buf[n++] = '\n';
    out(buf, n);
}

void JournalWriter::fail(int error) {
    // Only the error number is cleared; failed_ stays set, so nothing more is written and later
    // flushes stay silent.
    failure_ = 0;  // told once
    const std::string why = "--record: cannot write '" + quoted(name_) + "': " + std::strerror(error) +
                            "; the game goes on without the journal";
    if (onFailure) onFailure(why);
    else std::fprintf(stderr, "tamberlin: %s\n", why.c_str());
}

void JournalWriter::inputSettings(const TDXInput& input) {
    // Compared as numbers: this runs before every host call; the text is made only on a change.
    const BoundInput now = boundInputOf(input);
    // The first comparison is with a fresh TDXInput, so keys still at their defaults write no
    // entry.
    if (!bound_) bound_ = boundInputOf(TDXInput{});
    if (now == *bound_) return;
    bound_ = now;
    // As bound_ holds what was last written, the text differs from the last bindings entry and is
    // not folded into a run. The reader counts on that: it takes this entry only as a full token,
    // just before a host call.
    entry(kBindings, bindingsToken(input), true);
}

void JournalWriter::hostCall(const HostCall& c) {
    // Repeated calls count too; the total goes into the end entry, where the reader compares it
    // with its own.
    ++calls_;
    std::string t;
    switch (c.kind) {
        case HostCall::Kind::create: t = "C"; break;
        case HostCall::Kind::idle: t = "I"; break;
        case HostCall::Kind::deactivate: t = "D"; break;
        case HostCall::Kind::close: t = "Q"; break;
        case HostCall::Kind::key:
            // The three flags are shift, alt and ctrl in that order: key 37 with ctrl is
            // "K37,001".
            t = "K" + std::to_string(c.key) + "," + (c.shift.shift ? "1" : "0") + (c.shift.alt ? "1" : "0") +
                (c.shift.ctrl ? "1" : "0");
            break;
        // The item goes in as plain text, so its name must hold no blank, which would end the
        // token.
        case HostCall::Kind::menu: t = "M" + c.item; break;
    }
    entry(kCall, t, true);
}

void JournalWriter::tick(std::uint32_t v) {
    // The step is taken modulo 2^32 and read as signed, so a wrap stays small. Steady frames of 16
    // milliseconds give the same "t16" and fold into repeats, which full tick values would not.
    const auto step = static_cast<std::int32_t>(v - clock_.tick);
    clock_.tick = v;
    entry(kTick, "t" + std::to_string(step), false);
    // About once a frame, so that a killed game leaves all but its last few milliseconds.
    if (v - flushedAtTick_ >= 16) {
        // The unsigned difference also covers the counter's wrap, and a counter that steps back
        // just flushes at once.
        flushedAtTick_ = v;
        flush();
    }
}

void JournalWriter::now(double v) {
    // Token and channel depend on the former date and its tick, so both are made before saw()
    // replaces them. JournalReader::date follows the same order.
    const std::string t = dateToken('n', v, clock_.tick, clock_.now);
    const int channel = clock_.tick == clock_.now.tickAt ? kNowAgain : kNow;
    clock_.now.saw(v, clock_.tick);
    entry(channel, t, false);
}

void JournalWriter::elapsed(double v) {
    // Works as now() does, but against a date of its own, so that the two clocks do not disturb
    // each other's steps.
    const std::string t = dateToken('a', v, clock_.tick, clock_.elapsed);
    const int channel = clock_.tick == clock_.elapsed.tickAt ? kElapsedAgain : kElapsed;
    clock_.elapsed.saw(v, clock_.tick);
    entry(channel, t, false);
}

void JournalWriter::seed(std::uint32_t v) { entry(kSeed, "s" + std::to_string(v), false); }
void JournalWriter::foreground(bool v) { entry(kForeground, v ? "f1" : "f0", false); }

void JournalWriter::key(std::uint32_t vk, bool down) {
    // Each key code has its own channel, numbered from kKey up, which is why kKey must stay the
    // last of the enum. Keys asked in turn each frame then repeat their own last state. The token
    // holds the code as well, so the reader can tell when another key is asked.
    entry(kKey + static_cast<int>(vk & 0xFFFF), "k" + std::to_string(vk) + (down ? "=1" : "=0"), false);
}

void JournalWriter::mouse(const MouseRead& m) {
    // The buttons become one number with a bit each: a move of -3, 4 with the first and third
    // pressed is "m-3,4,5".
    entry(kMouse,
          "m" + std::to_string(m.dx) + "," + std::to_string(m.dy) + "," +
              std::to_string((m.buttons[0] ? 1 : 0) | (m.buttons[1] ? 2 : 0) | (m.buttons[2] ? 4 : 0)),
          false);
}

void JournalWriter::joystick(const JoystickRead& j) {
    entry(kJoystick,
          std::string("j") + (j.present ? "1," : "0,") + std::to_string(j.x) + "," + std::to_string(j.y) + "," +
              std::to_string(j.buttons),
          false);
}

void JournalWriter::dialog(bool ok, const std::string& text) { entry(kDialog, (ok ? "g1" : "g0") + hex(text), false); }
void JournalWriter::date(const std::string& text) { entry(kDate, "d" + hex(text), false); }

void JournalWriter::read(FileStore::Result r, const std::vector<std::uint8_t>& data, const std::string& error) {
    // Two hex fields stand side by side, parted by the second x: the bytes 1 and 255 with result 0
    // and no error give "r0x01ffx".
    entry(kRead, std::string("r") + resultLetter(r) + hex(data) + hex(error), false);
}

void JournalWriter::write(FileStore::Result r, const std::string& error) {
    // The bytes to be saved are not recorded, only how the save went.
    entry(kWrite, std::string("w") + resultLetter(r) + hex(error), false);
}

void JournalWriter::end(JournalEnd e) {
    // Set on the writer's own copy, as journalEndOf does not know the count.
    e.calls = calls_;
    const std::string t = "E" + std::to_string(e.calls) + ";" + std::to_string(e.score) + ";" + std::to_string(e.lives) +
                          ";" + std::to_string(e.level) + ";" + std::to_string(e.mode) + ";" +
                          std::to_string(e.sprites) + ";" + e.ball + ";" + e.paddle;
    // Goes around entry(), so the end is written in full and not counted as a repeat. Nothing may
    // follow it, since the reader refuses a token after the end.
    token(t.data(), t.size(), true);
    flush();
}

void flushJournalOnFatalSignal(JournalWriter* journal) {
    // Stored before the handlers change: a signal in between finds the journal when it is set, and
    // null, which the handler skips, when it is taken away.
    fatalJournal.store(journal);
    struct sigaction sa {};
    sa.sa_handler = journal ? onFatalSignal : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND restores the default action on entry, and SA_NODEFER leaves the signal
    // unblocked, so the raise in the handler takes effect at once.
    sa.sa_flags = journal ? (SA_RESETHAND | SA_NODEFER) : 0;
    for (const int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
}

// Returns an open descriptor that the caller must hand on or close, or -1 with the reason in
// error.
int openJournalFile(const std::string& path, const std::string& recordFile, std::string& error) {
    struct stat record {}, target {};
    const bool recordExists = ::stat(recordFile.c_str(), &record) == 0;
    // Device and inode name the file itself, so a link or another spelling of the path is
    // recognised too.
    const auto isRecord = [&](const struct stat& st) {
        return recordExists && st.st_dev == record.st_dev && st.st_ino == record.st_ino;
    };
    // By name too: a journal made where the record file is missing would be read as the records.
    const auto base = [](const std::string& p) { return p.substr(p.find_last_of('/') + 1); };
    // "a/b" gives "a", "/b" gives "/" and a bare name gives ".", so each result can be given to
    // stat.
    const auto folder = [](const std::string& p) {
        const auto slash = p.find_last_of('/');
        return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : p.substr(0, slash);
    };
    struct stat pathFolder {}, recordFolder {};
    const bool sameName = base(path) == base(recordFile) && ::stat(folder(path).c_str(), &pathFolder) == 0 &&
                          ::stat(folder(recordFile).c_str(), &recordFolder) == 0 &&
                          pathFolder.st_dev == recordFolder.st_dev && pathFolder.st_ino == recordFolder.st_ino;
    // Tested before the opening, because O_CREAT would already make a file under the records'
    // name.
    if (sameName || (::stat(path.c_str(), &target) == 0 && isRecord(target))) {
        error = "'" + quoted(path) + "' is the record file; the journal would take its place";
        return -1;
    }
    // Not truncated yet: what is opened is checked first. O_NONBLOCK: a FIFO nobody reads fails
    // at once instead of holding the start.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        // For a write-only, non-blocking open, ENXIO is what a FIFO without a reader gives.
        error = errno == ENXIO ? "no program reads the FIFO '" + quoted(path) + "'"
                               : "cannot write '" + quoted(path) + "': " + std::strerror(errno);
        return -1;
    }
    // Asks the opened file itself, as the path may lead elsewhere by now than at the first test.
    // The type tested below comes from this call too.
    if (::fstat(fd, &target) == 0 && isRecord(target)) {
        ::close(fd);
        error = "'" + quoted(path) + "' is the record file; the journal would take its place";
        return -1;
    }
    // Only a regular file is emptied. A FIFO or a device keeps O_NONBLOCK, so a full one makes the
    // write fail instead of holding the game.
    if (S_ISREG(target.st_mode)) {
        // A file blocks no write: the flag only mattered for the opening.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (::ftruncate(fd, 0) != 0) {
            error = "cannot write '" + quoted(path) + "': " + std::strerror(errno);
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// Reading.

JournalReader::JournalReader(std::istream& in) : in_(in) {
    std::string first;
    std::getline(in_, first);
    // Accepts a first line that ends in CR LF.
    if (!first.empty() && first.back() == '\r') first.pop_back();
    const std::string name = "tamberlin-journal ";
    // The same name with another version gets its own message, before the general one for a
    // foreign file.
    if (first.rfind(name, 0) == 0 && first != kJournalMagic)
        damaged("a journal of another version (\"" + quoted(first) + "\"); this program reads \"" + kJournalMagic +
                "\"");
    if (first != kJournalMagic)
        damaged("not a journal of this game (its first line is not \"" + std::string(kJournalMagic) + "\")");
    line_ = 2;
}

void JournalReader::damaged(const std::string& what) const {
    // Leaves by an exception, so the callers go on as if their check had passed. The line is named
    // only past the first one, which the header's messages describe themselves.
    throw JournalError(JournalError::Kind::damaged,
                       tokenLine_ > 1 ? "a damaged journal at line " + std::to_string(tokenLine_) + ": " + what : what);
}

void JournalReader::diverged(const std::string& what) const {
    // For a journal that reads well but does not fit what the game does now.
    throw JournalError(JournalError::Kind::diverged,
                       "the game went another way than the journal at line " + std::to_string(tokenLine_) + ": " + what);
}

bool JournalReader::readToken(std::string& token) {
    token.clear();
    for (int c; (c = in_.peek()) != EOF && std::isspace(c); in_.get())
        if (c == '\n') ++line_;
    // The line where the token starts, for the messages; line_ moves on with the next skipped line
    // end.
    tokenLine_ = line_;
    // Keeps a file without blanks or line ends from being gathered whole in memory.
    constexpr std::size_t kLongest = 1 << 20;
    for (int c; (c = in_.get()) != EOF;) {
        if (std::isspace(c)) {
            // The blank goes back so that the next call skips it and counts it if it is a line
            // end. A token returned with true has at least one character, so callers may look at
            // t[0].
            in_.unget();
            return true;
        }
        if (token.size() == kLongest) damaged("an entry longer than " + std::to_string(kLongest) + " bytes");
        token += static_cast<char>(c);
    }
    // No blank or line end after it: a token cut short, as the file is.
    return false;
}

std::string JournalReader::next(int channel, char letter, const char* what) {
    // Answers one read of the game. While a run lasts, the answer is the last token of the channel
    // asked for; otherwise a new token is read, and its letter must fit the question.
    if (ended_) diverged(std::string("the game reads ") + what + " after the journal's end");
    if (run_ == 0) {
        std::string t;
        if (!readToken(t))
            throw JournalError(JournalError::Kind::endsEarly, std::string("the journal ends where the game reads ") + what);
        if (t[0] == '*') {
            // The count includes the present read: "*3" answers this one and two more, which may
            // be on other channels.
            if (!whole<long long>(std::string_view(t).substr(1), 1, 1LL << 62, run_)) damaged("a bad repeat \"" + quoted(t) + "\"");
        } else {
            // A date's capital is its form in bits.
            const bool dateInBits = (letter == 'n' || letter == 'a') && t[0] == std::toupper(letter);
            if (t[0] != letter && !dateInBits) {
                // A capital here is an entry of the host: the game reads more in this call than it
                // did when recorded.
                if (t[0] == 'E' || std::isupper(static_cast<unsigned char>(t[0])))
                    diverged(std::string("the game reads ") + what + ", the journal has the host's \"" + quoted(t) + "\"");
                diverged(std::string("the game reads ") + what + ", the journal has \"" + quoted(t) + "\"");
            }
            // Stored before it is returned, as a later run may repeat it.
            last_[channel] = t;
            return t;
        }
    }
    --run_;
    const auto at = last_.find(channel);
    // A run can only repeat what its channel has had, so the game must be asking for something
    // else here than when recorded.
    if (at == last_.end()) diverged(std::string("a repeat of ") + what + ", which the journal has not had before");
    return at->second;
}

bool JournalReader::nextCall(HostCall& call) {
    if (ended_) return false;
    std::string t;
    // A run may carry on from the game's reads into the next host call; then no token is read.
    if (run_ == 0) {
        if (!readToken(t)) throw JournalError(JournalError::Kind::endsEarly, "the journal ends before its end");
        if (t[0] == 'E') {
            const auto f = split(std::string_view(t).substr(1), ';');
            if (f.size() != 8 || !whole<long long>(f[0], 0, 1LL << 62, end_.calls) ||
                !whole(f[1], INT32_MIN, INT32_MAX, end_.score) || !whole(f[2], INT32_MIN, INT32_MAX, end_.lives) ||
                !whole(f[3], INT32_MIN, INT32_MAX, end_.level) || !whole(f[4], INT32_MIN, INT32_MAX, end_.mode) ||
                !whole(f[5], 0, INT32_MAX, end_.sprites))
                damaged("a bad end \"" + quoted(t) + "\"");
            // Copied before t is read into again, since the parts are views into it.
            end_.ball = f[6];
            end_.paddle = f[7];
            // The text is checked as well as the result, so a token cut short after the end is
            // refused too.
            if (readToken(t) || !t.empty()) damaged("\"" + quoted(t) + "\" after the journal's end");
            if (end_.calls != calls_)
                damaged("the journal's end counts " + std::to_string(end_.calls) + " calls of the host, it holds " +
                        std::to_string(calls_));
            ended_ = true;
            return false;
        }
        // The writer puts changed keys just before the host call they apply to, so they are taken
        // here and the call itself follows.
        while (t[0] == 'B') {
            readBindings(t);
            if (!readToken(t)) throw JournalError(JournalError::Kind::endsEarly, "the journal ends before its end");
        }
        // The writer makes a bindings entry only together with a host call, so an end cannot come
        // next.
        if (t[0] == 'E') damaged("new keys just before the journal's end");
        if (t[0] == '*') {
            // A call equal to the last one stands as a run, also right after new keys.
            if (!whole<long long>(std::string_view(t).substr(1), 1, 1LL << 62, run_)) damaged("a bad repeat \"" + quoted(t) + "\"");
        } else {
            last_[kCall] = t;
        }
    }
    if (run_ > 0) {
        --run_;
        const auto at = last_.find(kCall);
        if (at == last_.end()) diverged("a repeat of a host call before any");
        t = at->second;
    }
    call = HostCall{};
    const std::string_view v = std::string_view(t).substr(1);
    bool ok = true;
    switch (t[0]) {
        case 'C': call.kind = HostCall::Kind::create, ok = v.empty(); break;
        case 'I': call.kind = HostCall::Kind::idle, ok = v.empty(); break;
        case 'D': call.kind = HostCall::Kind::deactivate, ok = v.empty(); break;
        case 'Q': call.kind = HostCall::Kind::close, ok = v.empty(); break;
        case 'K': {
            call.kind = HostCall::Kind::key;
            const auto f = split(v, ',');
            // The length of the flags is checked before they are indexed, and 16 bits bound the
            // key code.
            ok = f.size() == 2 && whole<std::uint16_t>(f[0], 0, 0xFFFF, call.key) && f[1].size() == 3 &&
                 f[1].find_first_not_of("01") == std::string_view::npos;
            if (ok) call.shift = TShiftState{f[1][0] == '1', f[1][1] == '1', f[1][2] == '1'};
            break;
        }
        case 'M':
            call.kind = HostCall::Kind::menu;
            call.item = std::string(v);
            ok = !v.empty();
            break;
        default:
            // A small letter is a recorded read that the game did not ask for: it read less in the
            // last call than when recorded.
            if (std::islower(static_cast<unsigned char>(t[0])))
                diverged("the journal has the read \"" + quoted(t) + "\" where the game read nothing more");
            ok = false;
    }
    if (!ok) damaged("an unknown host call \"" + quoted(t) + "\"");
    ++calls_;
    return true;
}

void JournalReader::readBindings(const std::string& t) {
    const auto groups = split(std::string_view(t).substr(1), ';');
    // Three states and the mouse flag make four groups. split() gives at least one part, so back()
    // exists, and a wrong number ends the loops before an index goes astray.
    bool ok = groups.size() == std::size(kBoundStates) + 1 && (groups.back() == "0" || groups.back() == "1");
    Bindings b;
    for (std::size_t g = 0; ok && g < std::size(kBoundStates); ++g) {
        const auto keys = split(groups[g], ',');
        ok = keys.size() == 3;
        for (std::size_t k = 0; ok && k < 3; ++k) ok = whole<std::uint32_t>(keys[k], 0, 0xFFFF, b.keys[g][k]);
    }
    if (!ok) damaged("bad keys \"" + quoted(t) + "\"");
    b.mouseFollows = groups.back() == "1";
    // Replaced only when the whole entry has proved valid; of several in a row the last one
    // counts.
    bindings_ = b;
}

void applyBindings(const JournalReader::Bindings& b, TDXInput& input) {
    // Uses the order of kBoundStates, as bindingsToken and boundInputOf do, so the keys return to
    // the states they came from.
    for (std::size_t g = 0; g < std::size(kBoundStates); ++g)
        for (std::size_t k = 0; k < 3; ++k) input.Assigns[kBoundStates[g]][k] = b.keys[g][k];
    input.MouseFollows = b.mouseFollows;
}

std::uint32_t JournalReader::tick() {
    const std::string t = next(kTick, 't', "the tick counter");
    std::int32_t step;
    if (!whole(std::string_view(t).substr(1), INT32_MIN, INT32_MAX, step)) damaged("a bad tick \"" + quoted(t) + "\"");
    // Adding modulo 2^32 undoes the writer's subtraction, for steps back and across the wrap as
    // well.
    clock_.tick += static_cast<std::uint32_t>(step);
    return clock_.tick;
}

double JournalReader::date(JournalClock::Date& d, int channel, int againChannel, char letter, const char* what) {
    // The channel is chosen from the state before this date, as the writer did. With saw() called
    // earlier, each date would look like a second reading at the same tick, and repeats would be
    // taken from the wrong channel.
    const std::string t = next(clock_.tick == d.tickAt ? againChannel : channel, letter, what);
    double v;
    if (std::isupper(static_cast<unsigned char>(t[0]))) {
        std::int64_t step;
        if (!whole(std::string_view(t).substr(1), INT64_MIN, INT64_MAX, step)) damaged(std::string("a bad ") + what + " \"" + quoted(t) + "\"");
        // The sum wraps like the writer's difference, which gives back the exact bits.
        v = fromBits(d.bits + static_cast<std::uint64_t>(step));
    } else {
        std::int64_t step;
        constexpr std::int64_t kFar = static_cast<std::int64_t>(kMaxCompactDays) * kMicrosPerDay;
        const std::int64_t expected = expectedMicros(clock_.tick, d);
        // From one end of the range to the other is twice kFar, so that bounds the step and keeps
        // the sum within 64 bits; the resulting date is then tested itself.
        if (!whole(std::string_view(t).substr(1), -2 * kFar, 2 * kFar, step) || std::llabs(expected + step) > kFar)
            damaged(std::string("a bad ") + what + " \"" + quoted(t) + "\"");
        v = fromMicros(expected + step);
    }
    d.saw(v, clock_.tick);
    return v;
}

double JournalReader::now() { return date(clock_.now, kNow, kNowAgain, 'n', "the date"); }
double JournalReader::elapsed() { return date(clock_.elapsed, kElapsed, kElapsedAgain, 'a', "the elapsed time"); }

std::uint32_t JournalReader::seed() {
    const std::string t = next(kSeed, 's', "the random seed");
    std::uint32_t v;
    if (!whole(std::string_view(t).substr(1), 0u, UINT32_MAX, v)) damaged("a bad seed \"" + quoted(t) + "\"");
    return v;
}

bool JournalReader::foreground() {
    const std::string t = next(kForeground, 'f', "the window's focus");
    if (t != "f0" && t != "f1") damaged("a bad focus \"" + quoted(t) + "\"");
    return t == "f1";
}

bool JournalReader::key(std::uint32_t vk) {
    const std::string t = next(kKey + static_cast<int>(vk & 0xFFFF), 'k', ("key " + std::to_string(vk)).c_str());
    const auto f = split(std::string_view(t).substr(1), '=');
    std::uint32_t code;
    if (f.size() != 2 || !whole(f[0], 0u, UINT32_MAX, code) || (f[1] != "0" && f[1] != "1"))
        damaged("a bad key \"" + quoted(t) + "\"");
    // The letter fits any key, so only the code shows that the game asks in another order than
    // when recorded.
    if (code != vk) diverged("the game asks for key " + std::to_string(vk) + ", the journal for key " + std::to_string(code));
    return f[1] == "1";
}

MouseRead JournalReader::mouse() {
    const std::string t = next(kMouse, 'm', "the mouse");
    const auto f = split(std::string_view(t).substr(1), ',');
    MouseRead m;
    int b;
    if (f.size() != 3 || !whole(f[0], INT32_MIN, INT32_MAX, m.dx) || !whole(f[1], INT32_MIN, INT32_MAX, m.dy) ||
        !whole(f[2], 0, 7, b))
        damaged("a bad mouse \"" + quoted(t) + "\"");
    // Undoes the writer's bits: 5 gives pressed, not pressed, pressed.
    for (int i = 0; i < 3; ++i) m.buttons[i] = (b >> i) & 1;
    return m;
}

JoystickRead JournalReader::joystick() {
    const std::string t = next(kJoystick, 'j', "the joystick");
    const auto f = split(std::string_view(t).substr(1), ',');
    JoystickRead j;
    if (f.size() != 4 || (f[0] != "0" && f[0] != "1") || !whole(f[1], INT32_MIN, INT32_MAX, j.x) ||
        !whole(f[2], INT32_MIN, INT32_MAX, j.y) || !whole(f[3], 0u, UINT32_MAX, j.buttons))
        damaged("a bad joystick \"" + quoted(t) + "\"");
    j.present = f[0] == "1";
    return j;
}

bool JournalReader::dialog(std::string& text) {
    const std::string t = next(kDialog, 'g', "the dialog's answer");
    // The length is tested first, as both t[1] and the cut at 2 need it. The text is replaced even
    // when the answer is no.
    if (t.size() < 2 || (t[1] != '0' && t[1] != '1') || !unhex(std::string_view(t).substr(2), text))
        damaged("a bad answer \"" + quoted(t) + "\"");
    return t[1] == '1';
}

std::string JournalReader::date() {
    const std::string t = next(kDate, 'd', "a date's text");
    std::string text;
    if (!unhex(std::string_view(t).substr(1), text)) damaged("a bad date text \"" + quoted(t) + "\"");
    return text;
}

FileStore::Result JournalReader::read(std::vector<std::uint8_t>& data, std::string& error) {
    const std::string t = next(kRead, 'r', "the record file");
    const char* r = t.size() > 1 ? std::strchr(kResults, t[1]) : nullptr;
    // The first x is at 2, so the search from 3 finds the second, as hex digits hold none. In
    // "r0x01ffx" it is at 7, and the data field is the 5 characters "x01ff".
    const auto x = t.find('x', 3);
    std::string bytes;
    // strchr also finds the closing zero of kResults, so a zero byte in the token has to be
    // refused apart.
    if (!r || *r == '\0' || x == std::string::npos || !unhex(std::string_view(t).substr(2, x - 2), bytes) ||
        !unhex(std::string_view(t).substr(x), error))
        damaged("a bad read \"" + quoted(t) + "\"");
    data.assign(bytes.begin(), bytes.end());
    return static_cast<FileStore::Result>(r - kResults);
}

FileStore::Result JournalReader::write(std::string& error) {
    const std::string t = next(kWrite, 'w', "the save of the record file");
    const char* r = t.size() > 1 ? std::strchr(kResults, t[1]) : nullptr;
    if (!r || *r == '\0' || !unhex(std::string_view(t).substr(2), error)) damaged("a bad save \"" + quoted(t) + "\"");
    return static_cast<FileStore::Result>(r - kResults);
}

// The recording parts.

double RecordingClock::now() const {
    // Asked once, and the same value is journalled and returned; a second call could give another
    // time. The other recording methods keep to this too.
    const double v = inner_.now();
    journal_.now(v);
    return v;
}

double RecordingClock::elapsed() const {
    const double v = inner_.elapsed();
    journal_.elapsed(v);
    return v;
}

std::uint32_t RecordingClock::tickCount() const {
    const std::uint32_t v = inner_.tickCount();
    journal_.tick(v);
    return v;
}

std::uint32_t RecordingClock::randomSeed() const {
    const std::uint32_t v = inner_.randomSeed();
    journal_.seed(v);
    return v;
}

bool RecordingInput::foreground() const {
    const bool v = inner_.foreground();
    journal_.foreground(v);
    return v;
}

bool RecordingInput::keyDown(std::uint32_t vk) const {
    const bool v = inner_.keyDown(vk);
    journal_.key(vk, v);
    return v;
}

MouseRead RecordingInput::readMouse() {
    const MouseRead m = inner_.readMouse();
    journal_.mouse(m);
    return m;
}

JoystickRead RecordingInput::readJoystick() {
    const JoystickRead j = inner_.readJoystick();
    journal_.joystick(j);
    return j;
}

bool RecordingWindow::inputQuery(const std::string& caption, const std::string& prompt, std::string& text) {
    const bool ok = inner_.inputQuery(caption, prompt, text);
    // After the dialog, so the text is the one the game goes on with.
    journal_.dialog(ok, text);
    return ok;
}

std::string RecordingWindow::shortDate(double date) const {
    const std::string v = inner_.shortDate(date);
    journal_.date(v);
    return v;
}

FileStore::Result RecordingFiles::read(const std::string& name, std::vector<std::uint8_t>& data, std::string& error) {
    const Result r = inner_.read(name, data, error);
    // Journalled after the call, when data and error hold what the game will see.
    journal_.read(r, data, error);
    return r;
}

FileStore::Result RecordingFiles::write(const std::string& name, const std::vector<std::uint8_t>& data,
                                        std::string& error) {
    const Result r = inner_.write(name, data, error);
    // The reader's write() gives back just the result and the error, so the data is not passed on.
    journal_.write(r, error);
    return r;
}

void replayHostCall(TfrmDirectx& f, const HostCall& call) {
    using K = HostCall::Kind;
    switch (call.kind) {
        // Creation and idling call the form directly, while the other kinds run inside handle().
        case K::create: f.FormCreate(); break;
        case K::idle: f.idle(); break;
        case K::deactivate: f.handle([&] { f.MiExit(); }); break;
        case K::close: f.handle([&] { f.FormClose(); }); break;
        case K::key: f.handle([&] { f.FormKeyDown(call.key, call.shift); }); break;
        case K::menu: {
            const MenuEntry* command = menuEntryNamed(call.item);
            // The reader accepts any item that is not empty, so an unknown name shows only here.
            if (!command)
                throw JournalError(JournalError::Kind::damaged, "an unknown menu item \"" + quoted(call.item) + "\"");
            f.handle([&] { (f.*command->handler)(); });
            break;
        }
    }
}

}  // namespace tam
