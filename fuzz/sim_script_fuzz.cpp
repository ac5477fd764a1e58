// Any text as tamberlin-sim's input: a --script file, a --at value, a --start value and, split at
// line ends, a whole command line. Each either parses or raises UsageError, nothing else; what parses
// is in range and reads back the same from its written form.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "platform/sim/script.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"
#include "shell/ansi.h"
#include "shell/datetime.h"
#include "shell/form.h"

namespace tam::fuzz {
namespace {

using K = SimEvent::Kind;

struct NamedKey {
    const char* name;
    std::uint16_t vk;
};
// The key names the README lists besides letters and digits.
constexpr NamedKey kNamedKeys[] = {
    {"Left", 0x25}, {"Right", 0x27}, {"Up", 0x26},  {"Down", 0x28}, {"Space", 0x20}, {"Enter", 0x0D}, {"Escape", 0x1B},
    {"F1", 0x70},   {"F2", 0x71},    {"KP2", 0x62}, {"KP4", 0x64},  {"KP6", 0x66},   {"KP8", 0x68},
};

std::string keyName(std::uint16_t vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
    for (const NamedKey& k : kNamedKeys)
        if (k.vk == vk) return k.name;
    FUZZ_CHECK(!"a key code no key name gives");
    return {};
}

// The event as a script or --at would give it.
std::string format(const SimEvent& e) {
    const auto n = [](int v) { return std::to_string(v); };
    switch (e.kind) {
        case K::keyDown:
        case K::keyUp:
            return std::string(e.kind == K::keyDown ? "key-down " : "key-up ") + (e.ctrl ? "ctrl+" : "") +
                   (e.shift ? "shift+" : "") + (e.alt ? "alt+" : "") + keyName(e.key);
        case K::mouseMove: return "mouse-move " + n(e.a) + " " + n(e.b);
        case K::mouseDown: return "mouse-down " + n(e.a);
        case K::mouseUp: return "mouse-up " + n(e.a);
        case K::joyAxis: return "joy-axis " + n(e.a) + " " + n(e.b);
        case K::joyDown: return "joy-down " + n(e.a);
        case K::joyUp: return "joy-up " + n(e.a);
        case K::menu: return "menu " + e.text;
        case K::menuOpen: return "menu-open";
        case K::menuClose: return "menu-close";
        case K::focusOut: return "focus-out";
        case K::focusIn: return "focus-in";
        case K::answer: return "answer " + e.text;
        case K::answerCancel: return "answer-cancel";
    }
    FUZZ_CHECK(!"an event of no kind");
    return {};
}

bool same(const SimEvent& x, const SimEvent& y) {
    return x.tick == y.tick && x.kind == y.kind && x.key == y.key && x.ctrl == y.ctrl && x.shift == y.shift &&
           x.alt == y.alt && x.a == y.a && x.b == y.b && x.text == y.text;
}

bool between(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Every field in its range, and the fields the kind does not use left as they start.
void checkEvent(const SimEvent& e) {
    FUZZ_CHECK(e.tick >= 0);
    const bool isKey = e.kind == K::keyDown || e.kind == K::keyUp;
    if (isKey) FUZZ_CHECK(virtualKeyOf(keyName(e.key)) == e.key);
    else FUZZ_CHECK(e.key == 0 && !e.ctrl && !e.shift && !e.alt);
    switch (e.kind) {
        case K::mouseMove: FUZZ_CHECK(between(e.a, -100000, 100000) && between(e.b, -100000, 100000)); break;
        case K::mouseDown:
        case K::mouseUp: FUZZ_CHECK(between(e.a, 1, 3) && e.b == 0); break;
        case K::joyAxis: FUZZ_CHECK(between(e.a, -32768, 32767) && between(e.b, -32768, 32767)); break;
        case K::joyDown:
        case K::joyUp: FUZZ_CHECK(between(e.a, 1, 32) && e.b == 0); break;
        default: FUZZ_CHECK(e.a == 0 && e.b == 0);
    }
    if (e.kind == K::menu) {
        const MenuEntry* command = menuEntryOfWord(e.text);
        FUZZ_CHECK(command && command->handler && e.text == command->word);
    } else if (e.kind != K::answer) {
        FUZZ_CHECK(e.text.empty());
    }
    // The same event again from its --at form.
    const SimEvent back = parseAtOption(std::to_string(e.tick) + ":" + format(e));
    FUZZ_CHECK(same(back, e));
    if (e.kind == K::answer) {
        // The dialog gets the answer in Windows-1252, and the trace shows it as UTF-8 again.
        const std::string ansi = utf8ToAnsi(e.text);
        FUZZ_CHECK(ansi.size() <= e.text.size());
        const std::string shown = ansiToUtf8(ansi);
        FUZZ_CHECK(validUtf8(shown));
        FUZZ_CHECK(utf8ToAnsi(shown) == ansi);
        // Well-formed text of characters the code page holds comes back unchanged.
        if (validUtf8(e.text) && std::count(ansi.begin(), ansi.end(), '?') == std::count(e.text.begin(), e.text.end(), '?'))
            FUZZ_CHECK(shown == e.text);
    }
}

template <typename F>
bool parses(F&& f) {
    try {
        f();
        return true;
    } catch (const UsageError& e) {
        FUZZ_CHECK(e.what()[0] != '\0');
        return false;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected exception: %s\n", e.what());
        std::abort();
    }
}

void checkScript(const std::string& text) {
    std::vector<SimEvent> events;
    if (!parses([&] { events = parseScript(text, "fuzz.script"); })) return;
    FUZZ_CHECK(events.size() <= static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    // Written out one per line and read again: the same events in the same order.
    std::string again;
    for (const SimEvent& e : events) {
        checkEvent(e);
        FUZZ_CHECK(e.text.find('\n') == std::string::npos);
        again += std::to_string(e.tick) + " " + format(e) + "\r\n";
    }
    std::vector<SimEvent> back;
    FUZZ_CHECK(parses([&] { back = parseScript(again, "again.script"); }));
    FUZZ_CHECK(back.size() == events.size());
    for (std::size_t i = 0; i < events.size(); ++i) FUZZ_CHECK(same(back[i], events[i]));
}

void checkAtOption(const std::string& text) {
    SimEvent e;
    if (parses([&] { e = parseAtOption(text); })) checkEvent(e);
}

// A date-time written as --start takes it: the day is the whole part (toward zero), as the game
// shows dates; the time of day the rest.
std::string startText(double dateTime) {
    const std::string day = SimWindow().shortDate(dateTime);  // dd/mm/yyyy
    const auto ms = static_cast<long long>(std::llround(std::abs(dateTime - std::trunc(dateTime)) * kMsPerDay));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s-%s-%sT%02lld:%02lld:%02lld.%03lld", day.substr(6).c_str(),
                  day.substr(3, 2).c_str(), day.substr(0, 2).c_str(), ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return buf;
}

// Only the documented form is taken, and it means what it says: that day, that time.
void checkStartTime(const std::string& text) {
    double start = 0;
    if (!parses([&] { start = parseStartTime(text); })) return;
    FUZZ_CHECK(std::isfinite(start) && start >= encodeDate(100, 1, 1) && start < encodeDate(10000, 1, 1));
    const std::string written = startText(start);
    FUZZ_CHECK(text == written || text + ".000" == written);
}

// A command line of the input's lines. --script would read a file the input names, so it is left out.
void checkCommandLine(const std::string& text) {
    std::vector<std::string> args;
    std::size_t from = 0;
    while (from <= text.size() && args.size() < 64) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        args.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    for (std::string& a : args)
        if (a == "--script") a = "--dir";
    SimOptions o;
    if (!parses([&] { o = parseSimOptions(args); })) return;
    FUZZ_CHECK(o.frames >= 0 && o.frames <= (std::int64_t{1} << 40));
    FUZZ_CHECK(o.refreshMs >= 0.1 && o.refreshMs <= 1000);
    FUZZ_CHECK(std::isfinite(o.start) && o.start >= encodeDate(100, 1, 1));
    FUZZ_CHECK(std::is_sorted(o.events.begin(), o.events.end(),
                              [](const SimEvent& x, const SimEvent& y) { return x.tick < y.tick; }));
    for (const SimEvent& e : o.events) checkEvent(e);
    for (const auto& [tick, file] : o.pngs) FUZZ_CHECK(tick >= 0 && !file.empty());
}

}  // namespace
}  // namespace tam::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tam::fuzz;
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkScript(text);
    checkAtOption(text);
    checkStartTime(text);
    checkCommandLine(text);
    return 0;
}
