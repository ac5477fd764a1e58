#include "platform/sim/sim_host.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

#include "attract/score_table.h"
#include "platform/posix/file_store.h"
#include "platform/replay/journal.h"
#include "platform/replay/quote.h"
#include "platform/sim/json.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/soak.h"
#include "playfield/ball.h"
#include "playfield/paddle.h"
#include "shell/ansi.h"
#include "shell/datetime.h"
#include "shell/form.h"

namespace tam {

const char* const kSimUsage =
    "usage: tamberlin-sim [--frames N] [--seed S] [--start 2026-01-01T12:00:00.000] [--refresh-ms 16.667]\n"
    "                     [--dir DIR] [--at TICK:EVENT]... [--script FILE] [--trace FILE|-]\n"
    "                     [--png TICK:FILE]... [--contact-sheet FILE.png] [--soak] [--record FILE]\n"
    "                     [--smooth]\n"
    "       tamberlin-sim --replay FILE [--png TICK:FILE]... [--smooth]\n"
    "       tamberlin-sim --help | --version\n";

// The result counts days, with the time as a fraction; VirtualClock::elapsed() adds its
// microseconds to it on that scale.
double parseStartTime(const std::string& text) {
    // Exactly this form, the milliseconds optional: scanf would take a ".5" as 5 ms and ignore a tail.
    static const std::string kForm = "####-##-##T##:##:##.###";
    // Only 19 characters (no milliseconds) or all 23 will do, so a half-written ".5" fails by
    // length alone. The length test also keeps kForm[i] in range in the loop.
    bool shaped = text.size() == 19 || text.size() == kForm.size();
    for (std::size_t i = 0; shaped && i < text.size(); ++i)
        shaped = kForm[i] == '#' ? text[i] >= '0' && text[i] <= '9' : text[i] == kForm[i];
    if (!shaped) throw UsageError("--start wants YYYY-MM-DDTHH:MM:SS.mmm, not '" + quoted(text) + "'");
    // The shape test has left only digits at these places, so stoi cannot throw here. Milliseconds
    // are read only when the text has them, as offset 20 lies past the end of the short form.
    const auto field = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
    const int y = field(0, 4), mo = field(5, 2), d = field(8, 2), h = field(11, 2), mi = field(14, 2),
              s = field(17, 2), ms = text.size() > 19 ? field(20, 3) : 0;
    // 2000 is a leap year, 1900 is not. So 2024-02-29 passes with 28 + 1 days, and 2026-02-29 is
    // refused with 28 + 0.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // Indexed with mo - 1 only after the month's own range test, which stands earlier in the same
    // condition; keep that order.
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Before 1900 the day would be misread: a date's day is its whole part toward zero, and for
    // negative values that is the day after.
    if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] + (mo == 2 && leap) || h > 23 || mi > 59 || s > 59 ||
        y < 1900)
        throw UsageError("--start is not a valid time: '" + quoted(text) + "'");
    return encodeDate(y, mo, d) + encodeTime(h, mi, s, ms);
}

namespace {

// A --script file, or standard input for "-".
std::string readFile(const std::string& path) {
    std::ostringstream s;
    if (path == "-") {
        s << std::cin.rdbuf();
        if (std::cin.bad()) throw UsageError("--script: cannot read standard input");
        return s.str();
    }
    // On POSIX a folder can often be opened like a file and only the reading fails, so it is told
    // apart first. When stat itself fails, the open below reports the path.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw UsageError("--script: '" + quoted(path) + "' is a folder, not a script");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError("--script: cannot read '" + quoted(path) + "'");
    // An empty file inserts nothing, which sets the fail bit of s and not of the file; str() still
    // gives the empty text, so an empty script is no error.
    s << in.rdbuf();
    if (in.bad()) throw UsageError("--script: cannot read '" + quoted(path) + "'");
    return s.str();
}

// The whole text has to be the number: for "12x" stoll uses 2 of 3 characters and the value is
// refused. Both bounds are inclusive.
long long integerOption(const std::string& name, const std::string& value, long long lo, long long hi) {
    std::size_t used = 0;
    long long v = 0;
    // Digits only, as written: stoll would also take " 5" and "+5".
    const bool digits = !value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) ||
                                           (value[0] == '-' && value.size() > 1));
    // Text such as "-x" and numbers too large for long long both throw. With used at 0, which
    // never equals the length of a non-empty value, they reach the same message as a bad tail.
    try {
        if (digits) v = std::stoll(value, &used);
    } catch (...) {
        used = 0;
    }
    if (!digits || used != value.size() || v < lo || v > hi)
        throw UsageError(name + " wants a whole number from " + std::to_string(lo) + ", not '" + quoted(value) + "'");
    return v;
}

// The options that take a value.
const char* const kValueOptions[] = {"--frames", "--seed",  "--start",  "--refresh-ms",    "--dir",    "--at",
                                     "--script", "--trace", "--png",    "--contact-sheet", "--replay", "--record"};

}  // namespace

// Arguments are read left to right. A repeated single option overwrites the earlier one, while
// --at, --script and --png add to their lists. --help does not end the reading, so a bad option
// after it still raises.
SimOptions parseSimOptions(const std::vector<std::string>& args) {
    SimOptions o;
    // Without --start a run begins at this fixed time rather than the struct's 0, and not at the
    // machine's own time, which would make runs differ.
    o.start = parseStartTime("2026-01-01T12:00:00.000");
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::string v;
        bool inlineValue = false;
        // "--name=value" as tamberlin reads it.
        if (a.rfind("--", 0) == 0) {
            // Only the first '=' divides, so "--trace=a=b" names the file "a=b". "--trace=" counts
            // as a value given but empty, and does not take the next argument.
            const auto eq = a.find('=');
            if (eq != std::string::npos) {
                v = a.substr(eq + 1);
                a.resize(eq);
                inlineValue = true;
            }
        }
        if (a == "--help" || a == "-h" || a == "--version" || a == "--soak" || a == "--smooth") {
            if (inlineValue) throw UsageError(a + " takes no value");
            (a == "--version" ? o.version : a == "--soak" ? o.soak : a == "--smooth" ? o.smooth : o.help) = true;
            continue;
        }
        // A lone "-" is no option, though it is accepted as the value of one, as in "--script -",
        // because values are consumed further down before they get here.
        if (a.rfind("-", 0) != 0 || a.size() == 1) throw UsageError("unexpected argument '" + quoted(a) + "'");
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), a) == std::end(kValueOptions))
            throw UsageError("unknown option '" + quoted(a) + "'");
        if (!inlineValue) {
            // The next argument is taken as the value whatever it looks like, even with a leading
            // dash. Moving i on keeps the loop from reading it again as an option.
            if (i + 1 >= args.size()) throw UsageError(a + " wants a value");
            v = args[++i];
        }
        if (a == "--frames") o.frames = integerOption(a, v, 0, 1LL << 40);
        else if (a == "--seed") o.seed = static_cast<std::uint32_t>(integerOption(a, v, 0, 0xFFFFFFFFLL));
        else if (a == "--start") o.start = parseStartTime(v);
        else if (a == "--refresh-ms") {
            // An empty value passes the length test with used at 0, but then ms is still 0 and
            // fails the range. The leading digit rules out blanks, signs, "inf" and "nan", which
            // stod would take.
            std::size_t used = 0;
            double ms = 0;
            try {
                if (!v.empty() && std::isdigit(static_cast<unsigned char>(v[0]))) ms = std::stod(v, &used);
            } catch (...) {
                used = 0;
            }
            if (used != v.size() || !(ms >= 0.1 && ms <= 1000))
                throw UsageError("--refresh-ms wants 0.1 to 1000, not '" + quoted(v) + "'");
            o.refreshMs = ms;
        } else if (a == "--dir") o.dir = v;
        else if (a == "--at") o.events.push_back(parseAtOption(v));
        else if (a == "--script") {
            for (SimEvent& e : parseScript(readFile(v), v == "-" ? "standard input" : v)) o.events.push_back(e);
        } else if (a == "--trace") o.trace = v;
        else if (a == "--png") {
            // The first colon divides, so a file name may hold more of them: "120:a:b.png" is tick
            // 120 and the file "a:b.png".
            const auto colon = v.find(':');
            if (colon == std::string::npos || colon + 1 == v.size())
                throw UsageError("--png wants TICK:FILE, not '" + quoted(v) + "'");
            o.pngs.emplace_back(integerOption(a, v.substr(0, colon), 0, 1LL << 40), v.substr(colon + 1));
        } else if (a == "--contact-sheet") o.contactSheet = v;
        else if (a == "--replay") o.replay = v;
        else if (a == "--record") o.record = v;
        // An empty name means "not asked for" in SimOptions, so letting one through would silently
        // drop the option.
        if (v.empty() && (a == "--trace" || a == "--contact-sheet" || a == "--replay" || a == "--record"))
            throw UsageError(a + " wants a file, not an empty name");
    }
    if (!o.replay.empty() && !o.record.empty()) throw UsageError("--record writes a run's journal, not a replay's");
    // The soak writes its own records: never into a player's folder by default.
    if (o.soak && o.dir.empty()) throw UsageError("--soak wants --dir, a folder of its own for Registros.bin");
    // Events of one tick keep the order they were given in.
    std::stable_sort(o.events.begin(), o.events.end(),
                     [](const SimEvent& x, const SimEvent& y) { return x.tick < y.tick; });
    // run() walks the events with a single forward index, so they have to leave here in tick
    // order, wherever they came from: --at and --script mix freely.
    return o;
}

namespace {

// With --record, every read goes through the journal on its way, as tamberlin --record does.
struct Recorders {
    // Declared first so that it is destroyed last: the recorders below are built on a reference to
    // it. All five pointers stay null without --record.
    std::unique_ptr<JournalWriter> journal;
    std::unique_ptr<RecordingClock> clock;
    std::unique_ptr<RecordingInput> input;
    std::unique_ptr<RecordingWindow> window;
    std::unique_ptr<RecordingFiles> files;
    std::string failure;  // the journal's failed write, if any
    Recorders(const std::string& path, const std::string& dir, Clock& c, InputBackend& i, WindowBackend& w,
              FileStore& f) {
        // Leaves every recorder null, which makes either() choose the plain devices.
        if (path.empty()) return;
        std::string error;
        const int fd = openJournalFile(path, dir.empty() ? "Registros.bin" : dir + "/Registros.bin", error);
        if (fd < 0) throw UsageError("--record: " + error);
        journal = std::make_unique<JournalWriter>(fd, path);
        // Only notes the reason; the run goes on and run() raises it after the last tick. The
        // lambda holds this object's address, so a Recorders must not be moved or copied once
        // built.
        journal->onFailure = [this](const std::string& why) { failure = why; };
        clock = std::make_unique<RecordingClock>(c, *journal);
        input = std::make_unique<RecordingInput>(i, *journal);
        window = std::make_unique<RecordingWindow>(w, *journal);
        files = std::make_unique<RecordingFiles>(f, *journal);
    }
};

// Gives the recorder when there is one, else the device itself, both as the interface T. T has to
// be named at the call, since the two arguments have different concrete types.
template <typename T, typename R>
T& either(const std::unique_ptr<R>& recorder, T& plain) {
    if (recorder) return *recorder;
    return plain;
}

}  // namespace

// Members are built in the order they are declared, and that order matters: the display and sound
// need the clock, the recorders wrap finished devices, the platform refers to both, and the form
// comes last and goes first. Many hold references to their neighbours, so a Parts stays where it
// was built.
struct SimHost::Parts {
    Parts(const SimOptions& o, const Resources& resources)
        : clock(o.start, o.refreshMs, o.seed),
          display(clock),
          sound(clock),
          files(o.dir, kScoreFileSize),
          resourcesRef(resources),
          recorders(o.record, o.dir, clock, input, window, files),
          platform{display,
                   sound,
                   either<InputBackend>(recorders.input, input),
                   either<Clock>(recorders.clock, clock),
                   either<WindowBackend>(recorders.window, window),
                   const_cast<Resources&>(resourcesRef),
                   either<FileStore>(recorders.files, files)},
          form(platform) {}
    VirtualClock clock;
    HeadlessDisplay display;
    ScriptedInput input;
    RecordingSound sound;
    SimWindow window;
    PosixFileStore files;
    // Not a copy: the resources passed to the SimHost must outlive it.
    const Resources& resourcesRef;
    Recorders recorders;
    Platform platform;
    TfrmDirectx form;
    // While set, run() lets time pass without calling the form's idle handler, and apply() keeps
    // key presses from the form.
    bool menuOpen = false;
    // Filled by the wave list's observer, written by writeTrace() and emptied at the end of each
    // tick.
    std::vector<SoundOp> sounds;
};

// The options are kept by reference as well as read here, so the caller's SimOptions must outlive
// the host. The observers are set before run() calls FormCreate, so what the form does there is
// recorded too.
SimHost::SimHost(const SimOptions& options, const Resources& resources)
    : parts(std::make_unique<Parts>(options, resources)), options_(options) {
    parts->window.onClose = [this] { parts->form.FormClose(); };
    // The raw pointer stays valid for the form's whole life: the journal belongs to the recorders,
    // which are destroyed after the form.
    if (JournalWriter* journal = parts->recorders.journal.get())
        parts->form.hostCallObserver = [journal](const HostCall& call) { journal->hostCall(call); };
    parts->form.DXWaveList.observer = [this](const SoundOp& op) { parts->sounds.push_back(op); };
    parts->form.IMageList.waveObserver = [this](const WaveDrawing& w) { parts->display.recordWave(w); };
    // Copies of frames are made only when a picture was asked for; without them shownFrame() gives
    // plain black.
    parts->display.captureFrames = !options.pngs.empty();
    parts->display.smooth = options.smooth;
    // The soak takes both hooks. Assigning beforeTick or afterTick from outside afterwards would
    // cut it off.
    if (options.soak) {
        soak_ = std::make_unique<Soak>(*this, options);
        beforeTick = [this](std::int64_t tick) { soak_->beforeTick(tick); };
        afterTick = [this](std::int64_t tick) { soak_->afterTick(tick); };
    }
}

// Defined here and not in the header because destroying the unique_ptrs needs the complete types
// Parts and Soak.
SimHost::~SimHost() = default;

TfrmDirectx& SimHost::form() { return parts->form; }
VirtualClock& SimHost::clock() { return parts->clock; }
HeadlessDisplay& SimHost::display() { return parts->display; }
SimWindow& SimHost::window() { return parts->window; }

// Devices are changed as state the game polls; only some events also call the form. Those calls go
// through handle(), except for the loss of focus.
void SimHost::apply(const SimEvent& e) {
    Parts& p = *parts;
    TfrmDirectx& f = p.form;
    using K = SimEvent::Kind;
    switch (e.kind) {
        case K::keyDown:
            // The key's state changes even with a menu open, and before the handler runs, so a
            // handler that polls the keyboard already sees the key down.
            p.input.setKey(e.key, true);
            // A key event reaches the window only when no menu has the keyboard.
            if (!p.menuOpen) f.handle([&] { f.FormKeyDown(e.key, TShiftState{e.shift, e.alt, e.ctrl}); });
            break;
        // Releasing a key changes only the polled state; the form gets no call for it.
        case K::keyUp: p.input.setKey(e.key, false); break;
        case K::mouseMove: p.input.moveMouse(e.a, e.b); break;
        case K::mouseDown: p.input.setMouseButton(e.a, true); break;
        case K::mouseUp: p.input.setMouseButton(e.a, false); break;
        case K::joyAxis: p.input.setJoystickAxes(e.a, e.b); break;
        case K::joyDown: p.input.setJoystickButton(e.a, true); break;
        case K::joyUp: p.input.setJoystickButton(e.a, false); break;
        case K::menu:
            // Choosing a command closes the menu, so the tick this event belongs to runs normally
            // again. A word with no menu entry does nothing more.
            p.menuOpen = false;
            if (const MenuEntry* command = menuEntryOfWord(e.text)) f.handle([&] { (f.*command->handler)(); });
            break;
        case K::menuOpen: p.menuOpen = true; break;
        case K::menuClose: p.menuOpen = false; break;
        case K::focusOut:
            p.input.setForeground(false);
            f.MiExit();
            break;
        case K::focusIn: p.input.setForeground(true); break;
        // Answers wait in a queue that inputQuery() takes from the front, so one has to be queued
        // before its dialog opens.
        case K::answer: p.window.answers.emplace_back(e.text); break;
        // A cancel is queued as no value, which keeps it apart from an empty text that was
        // confirmed.
        case K::answerCancel: p.window.answers.emplace_back(std::nullopt); break;
    }
}

namespace {

const char* boolText(bool b) { return b ? "true" : "false"; }

std::string colorText(Color c) {
    // Exactly enough for '#', two hex digits for each of three channels and the closing zero: 255,
    // 128, 0 gives "#ff8000".
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

}  // namespace

// Builds one JSON object in a string and writes it as a single line. Keys come in a fixed order,
// so the traces of two runs can be compared line by line. It changes nothing in the game; it has
// to run before run() clears the tick's records.
void SimHost::writeTrace(std::ostream& out, std::int64_t tick, double ms, bool presented) {
    Parts& p = *parts;
    const TfrmDirectx& f = p.form;
    const GameState& s = f.S;
    std::string j = "{\"tick\":" + std::to_string(tick) + ",\"ms\":";
    jsonNumber(j, ms);
    j += ",\"GameMode\":" + std::to_string(s.GameMode);
    j += std::string(",\"LogoPending\":") + boolText(s.LogoPending);
    j += std::string(",\"DemoPending\":") + boolText(s.DemoPending);
    j += std::string(",\"JuegoPending\":") + boolText(s.JuegoPending);
    j += std::string(",\"RegistrosPending\":") + boolText(s.RegistrosPending);
    j += std::string(",\"presented\":") + boolText(presented);
    j += ",\"TickRate\":" + std::to_string(f.DXTimer.TickRate());
    j += std::string(",\"Paused\":") + boolText(s.Paused);
    j += std::string(",\"MusicOn\":") + boolText(s.MusicOn);
    j += ",\"ThemeIndex\":" + std::to_string(s.ThemeIndex);
    j += std::string(",\"optPausa\":") + boolText(f.optPausa.Checked());
    j += std::string(",\"optSonido\":") + boolText(f.optSonido.Checked());
    j += std::string(",\"optFPS\":") + boolText(f.optFPS.Checked());
    j += ",\"Score\":" + std::to_string(s.Score) + ",\"Lives\":" + std::to_string(s.Lives) +
         ",\"Level\":" + std::to_string(s.Level) + ",\"BricksLeft\":" + std::to_string(s.BricksLeft) +
         ",\"BallSpeed\":";
    // Ten significant digits are enough to follow movement; the date-times further down need more
    // and use 17.
    jsonNumber(j, s.BallSpeed, "%.10g");
    const TSpriteEngine& engine = f.SpriteEngine;
    j += ",\"sprites\":" + std::to_string(engine.Count());
    // Null when the engine holds no such sprite, in which case the trace says null rather than
    // leaving the key out.
    const TBolitaSprite* ball = findSprite<TBolitaSprite>(engine);
    const TPlayerSprite* paddle = findSprite<TPlayerSprite>(engine);
    // The name passed in carries its own punctuation, including the brace that opens an object;
    // the closing brace is added by hand after the last field.
    const auto number = [&](const char* name, double v) {
        j += name;
        jsonNumber(j, v, "%.10g");
    };
    if (ball) {
        number(",\"ball\":{\"X\":", ball->X);
        number(",\"Y\":", ball->Y);
        number(",\"DX\":", ball->DX);
        number(",\"DY\":", ball->DY);
        j += "}";
    } else {
        j += ",\"ball\":null";
    }
    if (paddle) {
        number(",\"paddle\":{\"X\":", paddle->X);
        number(",\"Y\":", paddle->Y);
        j += "}";
    } else {
        j += ",\"paddle\":null";
    }
    // The game's texts are in its code page; the trace is UTF-8.
    const auto text = [&](const std::string& ansi) { jsonString(j, ansiToUtf8(ansi)); };
    j += ",\"texts\":[";
    const auto& texts = p.display.texts_;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const TextRecord& t = texts[i];
        // The comma goes before every element but the first, so an empty list comes out as "[]".
        // The lists below do the same.
        j += i ? ",{\"text\":" : "{\"text\":";
        text(t.text);
        j += ",\"x\":" + std::to_string(t.x) + ",\"y\":" + std::to_string(t.y) + ",\"color\":\"" +
             colorText(t.color) + "\",\"height\":" + std::to_string(t.height) + "}";
    }
    j += "],\"messages\":[";
    for (std::size_t i = 0; i < p.window.messages.size(); ++i) {
        j += i ? ",{\"title\":" : "{\"title\":";
        text(p.window.messages[i].title);
        j += ",\"text\":";
        // Texts from errorBox() are already UTF-8 and marked so; converting them again would
        // garble anything beyond ASCII.
        if (p.window.messages[i].utf8) jsonString(j, p.window.messages[i].text);
        else text(p.window.messages[i].text);
        j += "}";
    }
    j += "],\"sounds\":[";
    for (std::size_t i = 0; i < p.sounds.size(); ++i) {
        j += i ? ",{\"wave\":" : "{\"wave\":";
        jsonString(j, p.sounds[i].wave);
        j += ",\"op\":";
        jsonString(j, p.sounds[i].op);
        j += ",\"value\":";
        // A "play" has no number to tell, so its value is written as null.
        j += p.sounds[i].op == "play" ? "null" : std::to_string(p.sounds[i].value);
        j += "}";
    }
    // Date-times in full: a millisecond is about one unit in the eighth decimal of a day count.
    const auto dateTime = [&](const char* name, double v) {
        j += name;
        jsonNumber(j, v, "%.17g");
    };
    j += "],\"stepped\":";
    j += f.steppedTick ? std::to_string(*f.steppedTick) : "null";
    j += std::string(",\"GameOverHandled\":") + boolText(s.GameOverHandled);
    j += ",\"BestRecord\":{\"Name\":";
    text(s.BestRecord.Name());
    j += ",\"Score\":" + std::to_string(s.BestRecord.Score);
    dateTime(",\"Date\":", s.BestRecord.Date);
    j += "},\"LastStepTick\":" + std::to_string(s.LastStepTick);
    dateTime(",\"LogoStart\":", s.LogoStart);
    dateTime(",\"TitleStart\":", s.TitleStart);
    j += std::string(",\"PresentaPhase\":") + boolText(s.PresentaPhase);
    j += ",\"LogoFrameCount\":" + std::to_string(s.LogoFrameCount);
    dateTime(",\"RegistrosStart\":", s.RegistrosStart);
    dateTime(",\"DemoStart\":", s.DemoStart);
    j += ",\"waves\":[";
    const auto& waves = p.display.waves_;
    for (std::size_t i = 0; i < waves.size(); ++i) {
        const WaveDrawing& w = waves[i];
        j += i ? ",{\"picture\":" : "{\"picture\":";
        jsonString(j, w.picture);
        j += ",\"x\":" + std::to_string(w.x) + ",\"y\":" + std::to_string(w.y) +
             ",\"amplitude\":" + std::to_string(w.amplitude) + ",\"waveLength\":" + std::to_string(w.waveLength) +
             ",\"phase\":" + std::to_string(w.phase) + "}";
    }
    j += "],\"dialogs\":[";
    for (std::size_t i = 0; i < p.window.dialogs.size(); ++i) {
        const DialogRecord& d = p.window.dialogs[i];
        j += i ? ",{\"caption\":" : "{\"caption\":";
        text(d.caption);
        j += ",\"prompt\":";
        text(d.prompt);
        j += ",\"text\":";
        // The text the dialog opened with, not what was typed; inputQuery() records it before it
        // takes an answer.
        text(d.text);
        j += std::string(",\"ok\":") + boolText(d.ok) + ",\"answer\":";
        // Null for a cancelled dialog and for one nobody answered; "ok" is false in both cases.
        if (d.answer) text(*d.answer);
        else j += "null";
        j += "}";
    }
    j += "]}\n";
    out << j;
}

// Within a tick the order is fixed: events, beforeTick, the game's own work, trace line, pictures,
// afterTick, clearing. A closed window ends the run after the tick in which it closed, and that
// tick counts.
SimResult SimHost::run(std::ostream* trace) {
    Parts& p = *parts;
    TfrmDirectx& f = p.form;
    SimResult result;
    f.FormCreate();
    // Relies on the events being sorted by tick. One with a tick already past would never match
    // and would hold up all those behind it.
    std::size_t next = 0;
    for (std::int64_t tick = 0; tick < options_.frames; ++tick) {
        while (next < options_.events.size() && options_.events[next].tick == tick) apply(options_.events[next++]);
        if (beforeTick) beforeTick(tick);
        bool presented = false;
        // Overwritten at each call of the idle handler below, so the trace gives the moment the
        // tick's work really began and not when the waiting did.
        std::int64_t tickStart = p.clock.elapsedMicros();
        // An event or beforeTick may have closed the window already. The form then does no work in
        // this tick, but the trace line and afterTick still come.
        if (!p.window.closeRequested) {
            if (p.menuOpen || !f.DXTimer.Enabled()) {
                // Nothing ticks: the loop waits for messages while time goes by.
                p.clock.advanceMicros(p.clock.periodMicros());
            } else {
                // Frames of play are steps to draw between; asked of the game's state, not of it.
                p.display.holdSteps(options_.smooth && f.nextStepTick().has_value());
                // The idle handler is called until the timer's interval has passed.
                for (;;) {
                    tickStart = p.clock.elapsedMicros();
                    if (f.idle() || !f.DXTimer.Enabled()) break;
                    // Moves on to the next whole millisecond: from 16667 by 333 to 17000, and from
                    // 17000 by a full 1000. The step is never 0, so time goes on with every turn
                    // of the loop.
                    p.clock.advanceMicros(1000 - p.clock.elapsedMicros() % 1000);
                }
                presented = f.DXDraw.takePresented();
                // A presented frame has waited for the vertical blank. Without one, time is moved
                // by the timer's interval instead, milliseconds turned into microseconds, or the
                // next tick would begin at the same moment.
                if (!presented) p.clock.advanceMicros(static_cast<std::int64_t>(f.DXTimer.Interval) * 1000);
            }
        }
        if (trace) writeTrace(*trace, tick, static_cast<double>(tickStart) / 1000.0, presented);
        // The list is in the order given, not by tick, so it is searched whole each time; several
        // files may ask for the same tick.
        for (const auto& [at, file] : options_.pngs)
            if (at == tick && !p.display.shownFrame().save(QString::fromStdString(file), "PNG"))
                throw UsageError("--png: cannot write '" + quoted(file) + "'");
        if (afterTick) afterTick(tick);
        // What a trace line tells is the tick's own, traced or not.
        p.window.messages.clear();
        p.window.dialogs.clear();
        p.sounds.clear();
        p.display.texts_.clear();
        p.display.waves_.clear();
        f.steppedTick.reset();
        result.ticks = tick + 1;
        if (p.window.closeRequested) {
            result.closed = true;
            break;
        }
    }
    // The failure is looked at after end(), so a write that fails while the journal is being
    // finished is reported as well.
    if (JournalWriter* journal = p.recorders.journal.get()) {
        journal->end(journalEndOf(f));
        if (!p.recorders.failure.empty()) throw UsageError(p.recorders.failure);
    }
    // Ticks count from 0: a run of 100 ticks ends with tick 99, and a picture asked for at 100
    // raises here instead of silently missing.
    for (const auto& [at, file] : options_.pngs)
        if (at >= result.ticks)
            throw UsageError("--png " + std::to_string(at) + ": the run ended after " + std::to_string(result.ticks) +
                             " ticks, before it");
    return result;
}

}  // namespace tam
