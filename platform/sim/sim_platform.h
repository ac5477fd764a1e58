// The headless platform: virtual clock, headless display, scripted input, recorded sound and boxes.
#pragma once

#include <QImage>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/raster/surface.h"
#include "shell/images.h"
#include "shell/platform.h"

namespace tam {

// Virtual time advances only when the game waits or a frame ends.
class VirtualClock : public Clock {
public:
    VirtualClock(double startDateTime, double refreshMs, std::uint32_t seed);

    double now() const override { return elapsed() + localStep_; }
    double elapsed() const override;
    std::uint32_t tickCount() const override { return static_cast<std::uint32_t>(micros_ / 1000); }
    void sleepMs(std::uint32_t ms) override { advanceMicros(static_cast<std::int64_t>(ms) * 1000); }
    std::uint32_t randomSeed() const override { return seed_; }

    // Waits for the next virtual vertical blank.
    void waitVerticalBlank() { advanceMicros((micros_ / period_ + 1) * period_ - micros_); }
    void advanceMicros(std::int64_t us);
    // Goes on to a later time (an earlier one leaves it).
    void advanceTo(std::int64_t micros) {
        if (micros > micros_) advanceMicros(micros - micros_);
    }
    // Told of each vertical blank the time passes (of a long wait, the last two), with its time.
    std::function<void(std::int64_t micros)> onVerticalBlank;
    // Sets the local clock on (or back, negative) by a span of days, as a clock setting or a
    // daylight-saving change does; elapsed time goes on as it was.
    void stepLocalTime(double days) { localStep_ += days; }
    double elapsedMs() const { return static_cast<double>(micros_) / 1000.0; }
    std::int64_t elapsedMicros() const { return micros_; }
    std::int64_t periodMicros() const { return period_; }

private:
    double start_;
    std::int64_t period_;
    std::uint32_t seed_;
    std::int64_t micros_ = 0;
    double localStep_ = 0;
};

struct TextRecord {
    std::string text;
    int x, y;
    Color color;
    int height;
};

class HeadlessDisplay : public QtSurface {
public:
    explicit HeadlessDisplay(VirtualClock& clock);

    void textOut(const TextStyle& style, int x, int y, const std::string& text) override;
    void waitVerticalBlank() override { clock_.waitVerticalBlank(); }
    void present() override;

    // Smooth motion: while steps are held (the host says so in play), a frame presented is kept as
    // a step, not shown, and each vertical blank of the clock shows a frame drawn between the last
    // two steps, at the fraction of the time since the last step over the time between the two.
    bool smooth = false;
    void holdSteps(bool on);
    // Told of each frame drawn between steps, with its time and fraction, once it is drawn.
    std::function<void(std::int64_t micros, double fraction)> onBetween;

    // What the window would show now: the last presented frame (black before the first).
    // Frames are kept only when asked for, since copying one costs more than drawing it.
    QImage shownFrame() const;
    bool captureFrames = false;
    std::vector<TextRecord> takeTexts() { return std::exchange(texts_, {}); }
    std::vector<TextRecord> texts_;
    // The DrawWave calls of the frame; the image list reports them (the backend sees only shifts).
    void recordWave(const WaveDrawing& wave) { waves_.push_back(wave); }
    std::vector<WaveDrawing> waves_;

private:
    void verticalBlank(std::int64_t micros);

    VirtualClock& clock_;
    QImage shown_;
    bool holding_ = false;
    std::int64_t stepMicros_[2] = {};  // when the step before and the last step were kept
};

class ScriptedInput : public InputBackend {
public:
    bool foreground() const override { return foreground_; }
    bool keyDown(std::uint32_t virtualKey) const override;
    MouseRead readMouse() override;
    JoystickRead readJoystick() override { return joystick_; }

    void setKey(std::uint32_t virtualKey, bool down);
    void moveMouse(int dx, int dy) { mouse_.dx += dx, mouse_.dy += dy; }
    void setMouseButton(int n, bool down) { mouse_.buttons[n - 1] = down; }
    void setJoystickAxes(int x, int y);
    void setJoystickButton(int n, bool down);
    void setForeground(bool value) { foreground_ = value; }

private:
    bool foreground_ = true;
    std::vector<std::uint32_t> keys_;
    MouseRead mouse_;
    JoystickRead joystick_;
};

// A sound device whose voices play for their recording's length in virtual time.
class RecordingSound : public SoundBackend {
public:
    explicit RecordingSound(const VirtualClock& clock) : clock_(clock) {}
    bool opened() const override { return true; }
    std::unique_ptr<Voice> makeVoice(ByteView wav) override;

private:
    const VirtualClock& clock_;
};

// Ends a run that cannot go on; not an error of the game, so the game's handlers let it pass.
struct SimAbort {
    std::string why;
};

struct MessageRecord {
    std::string title, text;
    bool utf8 = false;  // an error box's text: a system message, in UTF-8 already
};

struct DialogRecord {
    std::string caption, prompt, text;  // text: what the box showed
    bool ok = false;
    std::optional<std::string> answer;  // the text the game got back, on OK
};

class SimWindow : public WindowBackend {
public:
    void close() override;
    void setMenuChecked(MenuId, bool) override {}
    void hideCursor() override {}
    void messageBox(const std::string& title, const std::string& text) override;
    void errorBox(const std::string& title, const std::string& text) override;
    bool inputQuery(const std::string& caption, const std::string& prompt, std::string& text) override;
    // Always dd/mm/yyyy, whatever the machine's locale, so traces compare anywhere.
    std::string shortDate(double date) const override;

    std::function<void()> onClose;
    bool closeRequested = false;
    std::vector<MessageRecord> messages;
    std::vector<DialogRecord> dialogs;
    // Queued replies to the name dialog, in UTF-8: a text for OK, nothing for Cancel.
    std::deque<std::optional<std::string>> answers;
    int unansweredDialogs = 0;
};

}  // namespace tam
