#include "platform/replay/journal.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "playfield/ball.h"
#include "playfield/paddle.h"

namespace tam {

namespace {

// Texts and bytes go as hex, so that any byte and any blank survives a line.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "x";
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string hex(const std::vector<std::uint8_t>& bytes) { return hex(std::string(bytes.begin(), bytes.end())); }

bool unhex(const std::string& field, std::string& out) {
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

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string position(const TSprite* s) {
    if (!s) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g,%.10g", s->X, s->Y);
    return buf;
}

const char* kindName(HostCall::Kind k) {
    switch (k) {
        case HostCall::Kind::create: return "create";
        case HostCall::Kind::idle: return "idle";
        case HostCall::Kind::key: return "key";
        case HostCall::Kind::deactivate: return "deactivate";
        case HostCall::Kind::close: return "close";
        case HostCall::Kind::menu: return "menu";
    }
    return "?";
}

const char* resultName(FileStore::Result r) {
    switch (r) {
        case FileStore::Result::ok: return "ok";
        case FileStore::Result::notFound: return "notFound";
        case FileStore::Result::cannotOpen: return "cannotOpen";
        case FileStore::Result::error: return "error";
    }
    return "error";
}

}  // namespace

JournalEnd journalEndOf(const TfrmDirectx& form) {
    JournalEnd e;
    e.score = form.S.Score;
    e.lives = form.S.Lives;
    e.level = form.S.Level;
    e.mode = form.S.GameMode;
    e.sprites = form.SpriteEngine.Count();
    const TSprite* ball = nullptr;
    const TSprite* paddle = nullptr;
    for (int i = 0; i < form.SpriteEngine.Count(); ++i) {
        const TSprite& s = form.SpriteEngine.Items(i);
        if (!ball && s.is<TBolitaSprite>()) ball = &s;
        if (!paddle && s.is<TPlayerSprite>()) paddle = &s;
    }
    e.ball = position(ball);
    e.paddle = position(paddle);
    return e;
}

std::string describe(const JournalEnd& e) {
    return "GameMode " + std::to_string(e.mode) + ", Score " + std::to_string(e.score) + ", Lives " +
           std::to_string(e.lives) + ", Level " + std::to_string(e.level) + ", sprites " +
           std::to_string(e.sprites) + ", ball " + e.ball + ", paddle " + e.paddle;
}

JournalWriter::JournalWriter(std::ostream& out) : out_(out) { line(kJournalMagic); }

void JournalWriter::line(const std::string& text) { out_ << text << '\n'; }

void JournalWriter::hostCall(const HostCall& c) {
    std::string l = std::string("call ") + kindName(c.kind);
    if (c.kind == HostCall::Kind::key)
        l += " " + std::to_string(c.key) + " " + (c.shift.shift ? "1" : "0") + " " + (c.shift.alt ? "1" : "0") +
             " " + (c.shift.ctrl ? "1" : "0");
    if (c.kind == HostCall::Kind::menu) l += " " + c.item;
    line(l);
}

void JournalWriter::end(const JournalEnd& e) {
    line("end " + std::to_string(e.score) + " " + std::to_string(e.lives) + " " + std::to_string(e.level) + " " +
         std::to_string(e.mode) + " " + std::to_string(e.sprites) + " " + e.ball + " " + e.paddle);
    out_.flush();
}

double RecordingClock::now() const {
    const double v = inner_.now();
    journal_.line("now " + number(v));
    return v;
}

double RecordingClock::elapsed() const {
    const double v = inner_.elapsed();
    journal_.line("elapsed " + number(v));
    return v;
}

std::uint32_t RecordingClock::tickCount() const {
    const std::uint32_t v = inner_.tickCount();
    journal_.line("tick " + std::to_string(v));
    return v;
}

std::uint32_t RecordingClock::randomSeed() const {
    const std::uint32_t v = inner_.randomSeed();
    journal_.line("seed " + std::to_string(v));
    return v;
}

bool RecordingInput::foreground() const {
    const bool v = inner_.foreground();
    journal_.line(v ? "fg 1" : "fg 0");
    return v;
}

bool RecordingInput::keyDown(std::uint32_t vk) const {
    const bool v = inner_.keyDown(vk);
    journal_.line("key " + std::to_string(vk) + (v ? " 1" : " 0"));
    return v;
}

MouseRead RecordingInput::readMouse() {
    const MouseRead m = inner_.readMouse();
    journal_.line("mouse " + std::to_string(m.dx) + " " + std::to_string(m.dy) + " " + (m.buttons[0] ? "1" : "0") +
                  " " + (m.buttons[1] ? "1" : "0") + " " + (m.buttons[2] ? "1" : "0"));
    return m;
}

JoystickRead RecordingInput::readJoystick() {
    const JoystickRead j = inner_.readJoystick();
    journal_.line(std::string("joy ") + (j.present ? "1" : "0") + " " + std::to_string(j.x) + " " + std::to_string(j.y) +
                  " " + std::to_string(j.buttons));
    return j;
}

bool RecordingWindow::inputQuery(const std::string& caption, const std::string& prompt, std::string& text) {
    const bool ok = inner_.inputQuery(caption, prompt, text);
    journal_.line(std::string("dialog ") + (ok ? "1 " : "0 ") + hex(text));
    return ok;
}

std::string RecordingWindow::shortDate(double date) const {
    const std::string v = inner_.shortDate(date);
    journal_.line("date " + hex(v));
    return v;
}

FileStore::Result RecordingFiles::read(const std::string& name, std::vector<std::uint8_t>& data, std::string& error) {
    const Result r = inner_.read(name, data, error);
    journal_.line(std::string("read ") + resultName(r) + " " + hex(data) + " " + hex(error));
    return r;
}

FileStore::Result RecordingFiles::write(const std::string& name, const std::vector<std::uint8_t>& data,
                                        std::string& error) {
    const Result r = inner_.write(name, data, error);
    journal_.line(std::string("write ") + resultName(r) + " " + hex(error));
    return r;
}

JournalReader::JournalReader(std::istream& in) : in_(in) {
    std::string first;
    if (!std::getline(in_, first) || first != kJournalMagic)
        throw JournalError("not a journal of this game (its first line is not \"" + std::string(kJournalMagic) + "\")");
}

bool JournalReader::peek() {
    if (havePending_) return true;
    std::string l;
    while (std::getline(in_, l)) {
        ++lineNumber_;
        if (l.empty()) continue;
        std::istringstream fields(l);
        pending_.clear();
        for (std::string f; fields >> f;) pending_.push_back(f);
        havePending_ = true;
        return true;
    }
    return false;
}

void JournalReader::diverged(const std::string& what) const {
    throw JournalError("the game went another way than the journal at line " + std::to_string(lineNumber_) + ": " + what);
}

bool JournalReader::nextCall(HostCall& call) {
    while (peek()) {
        const std::vector<std::string> f = pending_;
        havePending_ = false;
        if (f[0] == "end") {
            if (f.size() != 8) diverged("a damaged end line");
            end_.score = std::atoi(f[1].c_str());
            end_.lives = std::atoi(f[2].c_str());
            end_.level = std::atoi(f[3].c_str());
            end_.mode = std::atoi(f[4].c_str());
            end_.sprites = std::atoi(f[5].c_str());
            end_.ball = f[6];
            end_.paddle = f[7];
            hasEnd_ = true;
            continue;
        }
        if (f[0] != "call") diverged("the journal has \"" + f[0] + "\" where the game read nothing more");
        call = HostCall{};
        const std::string& k = f.size() > 1 ? f[1] : std::string();
        if (k == "create") call.kind = HostCall::Kind::create;
        else if (k == "idle") call.kind = HostCall::Kind::idle;
        else if (k == "deactivate") call.kind = HostCall::Kind::deactivate;
        else if (k == "close") call.kind = HostCall::Kind::close;
        else if (k == "key" && f.size() == 6) {
            call.kind = HostCall::Kind::key;
            call.key = static_cast<std::uint16_t>(std::atoi(f[2].c_str()));
            call.shift = TShiftState{f[3] == "1", f[4] == "1", f[5] == "1"};
        } else if (k == "menu" && f.size() == 3) {
            call.kind = HostCall::Kind::menu;
            call.item = f[2];
        } else {
            diverged("an unknown call \"" + k + "\"");
        }
        return true;
    }
    return false;
}

std::vector<std::string> JournalReader::take(const char* kind) {
    if (!peek()) diverged(std::string("the journal ends where the game reads \"") + kind + "\"");
    if (pending_[0] != kind) diverged(std::string("the game reads \"") + kind + "\", the journal has \"" + pending_[0] + "\"");
    havePending_ = false;
    return pending_;
}

namespace {

std::vector<std::string> fields(JournalReader& j, const char* kind, std::size_t count) {
    std::vector<std::string> f = j.take(kind);
    if (f.size() != count + 1) throw JournalError("a damaged \"" + std::string(kind) + "\" line at line " + std::to_string(j.lineNumber()));
    return f;
}

std::uint32_t unsignedOf(const std::string& s) { return static_cast<std::uint32_t>(std::strtoul(s.c_str(), nullptr, 10)); }

std::string textOf(JournalReader& j, const std::string& field) {
    std::string out;
    if (!unhex(field, out)) throw JournalError("a damaged text at line " + std::to_string(j.lineNumber()));
    return out;
}

FileStore::Result resultOf(const std::string& s) {
    if (s == "ok") return FileStore::Result::ok;
    if (s == "notFound") return FileStore::Result::notFound;
    if (s == "cannotOpen") return FileStore::Result::cannotOpen;
    return FileStore::Result::error;
}

}  // namespace

double ReplayClock::now() const { return std::strtod(fields(journal_, "now", 1)[1].c_str(), nullptr); }
double ReplayClock::elapsed() const { return std::strtod(fields(journal_, "elapsed", 1)[1].c_str(), nullptr); }
std::uint32_t ReplayClock::tickCount() const { return unsignedOf(fields(journal_, "tick", 1)[1]); }
std::uint32_t ReplayClock::randomSeed() const { return unsignedOf(fields(journal_, "seed", 1)[1]); }

bool ReplayInput::foreground() const { return fields(journal_, "fg", 1)[1] == "1"; }

bool ReplayInput::keyDown(std::uint32_t vk) const {
    const auto f = fields(journal_, "key", 2);
    if (unsignedOf(f[1]) != vk) throw JournalError("the game asks for key " + std::to_string(vk) + ", the journal for key " + f[1]);
    return f[2] == "1";
}

MouseRead ReplayInput::readMouse() {
    const auto f = fields(journal_, "mouse", 5);
    MouseRead m;
    m.dx = std::atoi(f[1].c_str());
    m.dy = std::atoi(f[2].c_str());
    for (int i = 0; i < 3; ++i) m.buttons[i] = f[3 + static_cast<std::size_t>(i)] == "1";
    return m;
}

JoystickRead ReplayInput::readJoystick() {
    const auto f = fields(journal_, "joy", 4);
    JoystickRead j;
    j.present = f[1] == "1";
    j.x = std::atoi(f[2].c_str());
    j.y = std::atoi(f[3].c_str());
    j.buttons = unsignedOf(f[4]);
    return j;
}

FileStore::Result ReplayFiles::read(const std::string&, std::vector<std::uint8_t>& data, std::string& error) {
    const auto f = fields(journal_, "read", 3);
    const std::string bytes = textOf(journal_, f[2]);
    data.assign(bytes.begin(), bytes.end());
    error = textOf(journal_, f[3]);
    return resultOf(f[1]);
}

FileStore::Result ReplayFiles::write(const std::string&, const std::vector<std::uint8_t>&, std::string& error) {
    const auto f = fields(journal_, "write", 2);
    error = textOf(journal_, f[2]);
    return resultOf(f[1]);
}

bool replayInputQuery(JournalReader& journal, std::string& text) {
    const auto f = fields(journal, "dialog", 2);
    text = textOf(journal, f[2]);
    return f[1] == "1";
}

std::string replayShortDate(JournalReader& journal) { return textOf(journal, fields(journal, "date", 1)[1]); }

void replayHostCall(TfrmDirectx& f, const HostCall& call) {
    using K = HostCall::Kind;
    switch (call.kind) {
        case K::create: f.FormCreate(); break;
        case K::idle: f.idle(); break;
        case K::deactivate: f.handle([&] { f.MiExit(); }); break;
        case K::close: f.handle([&] { f.FormClose(); }); break;
        case K::key: f.handle([&] { f.FormKeyDown(call.key, call.shift); }); break;
        case K::menu:
            f.handle([&] {
                if (call.item == "optJuegoNuevo") f.optJuegoNuevoClick();
                else if (call.item == "mnuAcerca") f.mnuAcercaClick();
                else if (call.item == "optPausa") f.optPausaClick();
                else if (call.item == "optSonido") f.optSonidoClick();
                else if (call.item == "optFPS") f.optFPSClick();
                else if (call.item == "Salir1") f.Salir1Click();
                else throw JournalError("an unknown menu item \"" + call.item + "\"");
            });
            break;
    }
}

}  // namespace tam
