/*
 * Stands in for the machine the game runs on: clock, screen, input, sound and window, with no
 * hardware behind them. Time moves only when the clock is advanced, and that drives the rest: the
 * display draws in the clock's vertical blank callback, and voices work out from it whether they
 * still play. Input and dialog answers are set from outside and read by the game, while texts,
 * messages and dialogs are kept in lists for the host to read and clear.
 */
#include "platform/sim/sim_platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "shell/ansi.h"
#include "shell/errors.h"

namespace tam {

// Kept in whole microseconds, 16.667 ms as 16667, and at least 1 because the period is a divisor.
VirtualClock::VirtualClock(double startDateTime, double refreshMs, std::uint32_t seed)
    : start_(startDateTime), period_(std::max<std::int64_t>(1, std::llround(refreshMs * 1000.0))), seed_(seed) {}

double VirtualClock::elapsed() const { return start_ + static_cast<double>(micros_) / 86400e6; }

void VirtualClock::advanceMicros(std::int64_t us) {
    // The time is moved before any callback runs, so a callback that asks the clock sees the end
    // of the move; the blank's own time comes as its argument.
    const std::int64_t from = micros_;
    micros_ += us;
    if (!onVerticalBlank || us <= 0) return;
    // Of a long wait (a menu held open), only the last blanks show anything.
    std::int64_t blank = std::max(from / period_ + 1, micros_ / period_ - 1) * period_;
    // With a period of 16667, a move from 0 to 16667 gives one blank; a move over 100 periods
    // gives only blanks 99 and 100.
    for (; blank <= micros_; blank += period_) onVerticalBlank(blank);
}

HeadlessDisplay::HeadlessDisplay(VirtualClock& clock) : clock_(clock) {
    // The clock keeps this display's address: the display must not move, and the clock must not be
    // advanced once it is gone.
    clock_.onVerticalBlank = [this](std::int64_t micros) { verticalBlank(micros); };
}

void HeadlessDisplay::textOut(const TextStyle& style, int x, int y, const std::string& text) {
    texts_.push_back(TextRecord{text, x, y, style.color, style.height < 0 ? -style.height : style.height});
    QtSurface::textOut(style, x, y, text);
}

void HeadlessDisplay::present() {
    // When the step cannot be kept, the frame is shown the plain way below.
    if (smooth && holding_ && keepStep()) {
        // Index 1 is the newest step. Both times must be set before the wait, during which
        // verticalBlank() reads them.
        stepMicros_[0] = stepMicros_[1];
        stepMicros_[1] = clock_.elapsedMicros();
        clock_.waitVerticalBlank();  // shows the frame between
        return;
    }
    clock_.waitVerticalBlank();
    if (captureFrames) shown_ = backSurface().copy();
}

void HeadlessDisplay::holdSteps(bool on) {
    if (!on && keptSteps() > 0) {
        // The last step is shown as it is when play stops (a pause, the end of a game).
        drawBetween(1.0);
        if (captureFrames) shown_ = backSurface().copy();
        // Otherwise play that resumes would be drawn as a movement from a step before the break.
        forgetSteps();
    }
    holding_ = on;
}

void HeadlessDisplay::verticalBlank(std::int64_t micros) {
    // Never inside a frame of the game's: in play the clock moves in its wait before the frame.
    if (!smooth || !holding_ || keptSteps() == 0 || frameInProgress()) return;
    const double between = static_cast<double>(stepMicros_[1] - stepMicros_[0]);
    // Steps at 0 and 30000 and a blank at 45000 give 0.5, halfway from the older step to the
    // newer, so the picture runs one step behind. With a single step it is 1.0, that step as it
    // is.
    const double fraction = keptSteps() == 2 && between > 0 ? static_cast<double>(micros - stepMicros_[1]) / between : 1.0;
    drawBetween(fraction);
    if (captureFrames) shown_ = backSurface().copy();
    if (onBetween) onBetween(micros, std::clamp(fraction, 0.0, 1.0));
}

QImage HeadlessDisplay::shownFrame() const {
    if (!shown_.isNull()) return shown_;
    QImage black(640, 480, QImage::Format_RGB32);
    black.fill(Qt::black);
    return black;
}

bool ScriptedInput::keyDown(std::uint32_t virtualKey) const {
    return std::find(keys_.begin(), keys_.end(), virtualKey) != keys_.end();
}

void ScriptedInput::setKey(std::uint32_t virtualKey, bool down) {
    const auto at = std::find(keys_.begin(), keys_.end(), virtualKey);
    // A key is listed once however often it is pressed, so one release is enough.
    if (down && at == keys_.end()) keys_.push_back(virtualKey);
    if (!down && at != keys_.end()) keys_.erase(at);
}

MouseRead ScriptedInput::readMouse() {
    MouseRead read = mouse_;
    // Movement is handed over once; a second read without new movement gets 0.
    mouse_.dx = mouse_.dy = 0;
    return read;
}

void ScriptedInput::setJoystickAxes(int x, int y) {
    joystick_.present = true;
    joystick_.x = x;
    joystick_.y = y;
}

void ScriptedInput::setJoystickButton(int n, bool down) {
    joystick_.present = true;
    // Buttons count from 1: button 3 is bit value 4.
    const std::uint32_t bit = 1u << (n - 1);
    joystick_.buttons = down ? (joystick_.buttons | bit) : (joystick_.buttons & ~bit);
}

namespace {

// Length of a RIFF WAVE recording in microseconds; 0 when it cannot be read.
std::int64_t recordingMicros(ByteView wav) {
    const auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(wav[at] | (wav[at + 1] << 8) | (wav[at + 2] << 16) |
                                          (static_cast<std::uint32_t>(wav[at + 3]) << 24));
    };
    if (wav.size() < 12) return 0;
    // Stays 0 until the format chunk is met, so data that comes before it gives length 0.
    std::uint32_t byteRate = 0;
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        const std::uint32_t size = le32(at + 4);
        if (std::equal(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4, "fmt ") &&
            at + 16 <= wav.size())
            byteRate = le32(at + 16);
        // 11025 bytes at 22050 bytes a second last 500000 microseconds.
        if (std::equal(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4, "data"))
            return byteRate ? static_cast<std::int64_t>(size) * 1000000 / byteRate : 0;
        at += 8 + size + (size & 1);
    }
    return 0;
}

class VirtualVoice : public Voice {
public:
    VirtualVoice(const VirtualClock& clock, std::int64_t length) : clock_(clock), length_(length) {}
    void play(bool looped) override {
        started_ = clock_.elapsedMicros();
        looped_ = looped;
        active_ = true;
    }
    void stop() override { active_ = false; }
    // The end of a recording is no event: it is worked out from the clock at each question. A
    // looped one plays until stop().
    bool playing() const override {
        return active_ && (looped_ || clock_.elapsedMicros() < started_ + length_);
    }
    void setVolume(int) override {}

private:
    const VirtualClock& clock_;
    std::int64_t length_;
    std::int64_t started_ = 0;
    bool looped_ = false, active_ = false;
};

}  // namespace

std::unique_ptr<Voice> RecordingSound::makeVoice(ByteView wav) {
    return std::make_unique<VirtualVoice>(clock_, recordingMicros(wav));
}

void SimWindow::close() {
    closeRequested = true;
    if (onClose) onClose();
}

void SimWindow::messageBox(const std::string& title, const std::string& text) {
    messages.push_back({title, text});
}

void SimWindow::errorBox(const std::string& title, const std::string& text) {
    messages.push_back({title, text, true});
}

bool SimWindow::inputQuery(const std::string& caption, const std::string& prompt, std::string& text) {
    // Recorded before anything is decided, so an unanswered dialog is traced too.
    dialogs.push_back(DialogRecord{caption, prompt, text, false, std::nullopt});
    if (answers.empty()) {
        // Nobody is there to answer: the run cannot go on.
        if (++unansweredDialogs > 100) throw SimAbort{"no answer queued for the dialog \"" + caption + "\""};
        return false;
    }
    // Any queued entry, a cancel included, starts the count of unanswered dialogs afresh.
    unansweredDialogs = 0;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    if (!answer) return false;
    // Typed text reaches the game in its code page, as the window's dialog gives it.
    text = utf8ToAnsi(*answer);
    dialogs.back().ok = true;
    dialogs.back().answer = text;
    return true;
}

std::string SimWindow::shortDate(double date) const {
    // Days since 1899-12-30, the whole part only (as the window host: toward zero), to a civil
    // date; 1970-01-01 is day 25569.
    const auto days = static_cast<std::int64_t>(std::trunc(date)) - 25569;
    // Counts from 1 March of year 0, which puts the leap day at the end of the counted year. Day
    // 25569 gives 719468 here and comes out as 01/01/1970.
    const std::int64_t z = days + 719468;
    // Blocks of 400 years, 146097 days each; the correction rounds down for negative days too.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the counted year that began the March before, hence the 1.
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld/%02lld/%04lld", static_cast<long long>(d), static_cast<long long>(m),
                  static_cast<long long>(y));
    return buf;
}

}  // namespace tam
