/*
 * Turns the text of scripted events into SimEvent values, or raises UsageError with the offending
 * text. Script lines and --at options differ only in how the tick is cut off; both then go through
 * parseEvent, which splits the rest into words, picks the kind by the first word and checks the
 * arguments. Nothing is run here, and events come back in the order written, not sorted by tick.
 */
#include "platform/sim/script.h"

#include <cctype>
#include <charconv>
#include <sstream>

#include "platform/replay/quote.h"
#include "shell/form.h"

namespace tam {

namespace {

// Accepts only a word that is a number to its last character: "12x" stops before the end and
// fails, and a value too large for long long fails through ec. The plus sign is skipped by hand
// because from_chars does not take one.
bool toInt(const std::string& s, long long& out) {
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data() + (s[0] == '+' ? 1 : 0), end, out);
    return ec == std::errc() && p == end;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

int number(const std::string& word, const std::string& event, long long lo, long long hi) {
    long long v;
    // The range is checked while the value is still a long long, so the cast to int below cannot
    // cut it.
    if (!toInt(word, v) || v < lo || v > hi) throw UsageError("bad number '" + quoted(word) + "' in event '" + event + "'");
    return static_cast<int>(v);
}

std::int64_t tickNumber(const std::string& word, const std::string& where) {
    long long v;
    if (!toInt(word, v) || v < 0) throw UsageError("bad tick '" + quoted(word) + "' in " + where);
    return v;
}

}  // namespace

std::optional<std::uint16_t> virtualKeyOf(const std::string& name) {
    if (name.size() == 1) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        // For letters and digits the virtual-key code equals the ASCII code of the capital or
        // digit, so "s" and "S" both give 0x53. The longer names below must match in case: "left"
        // is unknown.
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<std::uint16_t>(c);
        return std::nullopt;
    }
    static const struct {
        const char* name;
        std::uint16_t vk;
    } kNamed[] = {
        {"Left", 0x25},  {"Right", 0x27}, {"Up", 0x26},  {"Down", 0x28}, {"Space", 0x20},
        {"Enter", 0x0D}, {"Escape", 0x1B}, {"F1", 0x70}, {"F2", 0x71},   {"KP2", 0x62},
        {"KP4", 0x64},   {"KP6", 0x66},   {"KP8", 0x68},
    };
    for (const auto& k : kNamed)
        if (name == k.name) return k.vk;
    return std::nullopt;
}

SimEvent parseEvent(std::int64_t tick, const std::string& text) {
    const std::vector<std::string> w = words(text);
    if (w.empty()) throw UsageError("empty event at tick " + std::to_string(tick));
    SimEvent e;
    e.tick = tick;
    const std::string& verb = w[0];
    // The count includes the verb itself, so a key event expects 2. It must run before w[1] or
    // w[2] is read, as those are not checked for being there.
    const auto expect = [&](std::size_t n) {
        if (w.size() != n) throw UsageError("malformed event '" + quoted(text) + "'");
    };
    using K = SimEvent::Kind;
    if (verb == "key-down" || verb == "key-up") {
        expect(2);
        e.kind = verb == "key-down" ? K::keyDown : K::keyUp;
        std::string key = w[1];
        // Takes modifiers off the front one at a time, in whatever order they stand:
        // "ctrl+shift+S" sets ctrl, then shift, and leaves "S". A plus at the very end is not a
        // separator, so "ctrl+" stays whole and is refused as an unknown key.
        for (;;) {
            const auto plus = key.find('+');
            if (plus == std::string::npos || plus + 1 == key.size()) break;
            const std::string mod = key.substr(0, plus);
            if (mod == "ctrl") e.ctrl = true;
            else if (mod == "shift") e.shift = true;
            else if (mod == "alt") e.alt = true;
            else throw UsageError("unknown modifier '" + quoted(mod) + "' in event '" + quoted(text) + "'");
            key = key.substr(plus + 1);
        }
        const auto vk = virtualKeyOf(key);
        if (!vk) throw UsageError("unknown key '" + quoted(key) + "' in event '" + quoted(text) + "'");
        e.key = *vk;
    } else if (verb == "mouse-move") {
        expect(3);
        e.kind = K::mouseMove;
        e.a = number(w[1], text, -100000, 100000);
        e.b = number(w[2], text, -100000, 100000);
    } else if (verb == "mouse-down" || verb == "mouse-up") {
        expect(2);
        e.kind = verb == "mouse-down" ? K::mouseDown : K::mouseUp;
        e.a = number(w[1], text, 1, 3);
    } else if (verb == "joy-axis") {
        expect(3);
        e.kind = K::joyAxis;
        e.a = number(w[1], text, -32768, 32767);
        e.b = number(w[2], text, -32768, 32767);
    } else if (verb == "joy-down" || verb == "joy-up") {
        expect(2);
        e.kind = verb == "joy-down" ? K::joyDown : K::joyUp;
        e.a = number(w[1], text, 1, 32);
    } else if (verb == "menu") {
        expect(2);
        // The word is looked up only to refuse a bad one while parsing; the event carries the
        // word, not the entry found.
        if (!menuEntryOfWord(w[1])) throw UsageError("unknown menu command '" + quoted(w[1]) + "'");
        e.kind = K::menu;
        e.text = w[1];
    } else if (verb == "menu-open" || verb == "menu-close" || verb == "focus-out" || verb == "focus-in" ||
               verb == "answer-cancel") {
        expect(1);
        e.kind = verb == "menu-open"    ? K::menuOpen
                 : verb == "menu-close" ? K::menuClose
                 : verb == "focus-out"  ? K::focusOut
                 : verb == "focus-in"   ? K::focusIn
                                        : K::answerCancel;
    } else if (verb == "answer") {
        e.kind = K::answer;
        // The text is the rest of the line after one space, blanks kept.
        const auto at = text.find("answer");
        // Skips the six letters and one blank: "answer  Bob" with two spaces gives " Bob". A bare
        // "answer" is 6 long, so 7 is past its end and the answer is empty.
        e.text = at + 7 <= text.size() ? text.substr(at + 7) : std::string();
    } else {
        throw UsageError("unknown event '" + quoted(verb) + "'");
    }
    return e;
}

SimEvent parseAtOption(const std::string& value) {
    // Only the first colon divides, so "120:answer a:b" keeps "a:b" in its answer.
    const auto colon = value.find(':');
    if (colon == std::string::npos) throw UsageError("--at wants TICK:EVENT, not '" + quoted(value) + "'");
    return parseEvent(tickNumber(value.substr(0, colon), "--at " + value), value.substr(colon + 1));
}

std::vector<SimEvent> parseScript(const std::string& content, const std::string& fileName) {
    std::vector<SimEvent> events;
    std::istringstream in(content);
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        // getline leaves the carriage return of a CRLF line ending; unremoved, it would end up in
        // an answer's text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const auto space = line.find_first_of(" \t", first);
        const std::string where = fileName + ":" + std::to_string(lineNumber);
        if (space == std::string::npos) throw UsageError(where + ": wants TICK EVENT");
        // Stays outside the try because tickNumber already puts the file and line in its message;
        // inside, they would appear twice.
        const std::int64_t tick = tickNumber(line.substr(first, space - first), where);
        try {
            // Passes on all that follows the single blank after the tick, unsplit, so that the
            // blanks in an answer survive.
            events.push_back(parseEvent(tick, line.substr(space + 1)));
        } catch (const UsageError& e) {
            throw UsageError(where + ": " + e.what());
        }
    }
    return events;
}

}  // namespace tam
