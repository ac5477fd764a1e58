#include "platform/sim/replay_host.h"

#include <QImage>

#include "platform/sim/sim_platform.h"
#include "shell/form.h"

namespace tam {

namespace {

class ReplayWindow : public WindowBackend {
public:
    explicit ReplayWindow(JournalReader& journal) : journal_(journal) {}
    void close() override {
        // The real window ends in FormClose when it closes.
        if (form && !form->closed()) form->FormClose();
    }
    void setMenuChecked(MenuId, bool) override {}
    void hideCursor() override {}
    void messageBox(const std::string& title, const std::string& text) override { boxes.push_back(title + ": " + text); }
    void errorBox(const std::string& title, const std::string& text) override { boxes.push_back(title + ": " + text); }
    bool inputQuery(const std::string&, const std::string&, std::string& text) override {
        return journal_.dialog(text);
    }
    std::string shortDate(double) const override { return journal_.date(); }

    TfrmDirectx* form = nullptr;
    std::vector<std::string> boxes;

private:
    JournalReader& journal_;
};

// The journal's clock, with the display's clock following the ticks the game reads from it, so
// that frames between steps fall at the display's vertical blanks. It reads nothing of its own.
class FollowedClock : public Clock {
public:
    FollowedClock(Clock& journal, VirtualClock& display) : journal_(journal), display_(display) {}
    double now() const override { return journal_.now(); }
    double elapsed() const override { return journal_.elapsed(); }
    std::uint32_t tickCount() const override {
        const std::uint32_t tick = journal_.tickCount();
        // The first tick read becomes the display's zero. A separate flag marks it as taken, since
        // 0 is itself a possible tick count.
        if (!based_) base_ = tick, based_ = true;
        // The unsigned 32-bit subtraction survives the counter's wrap: with a base of 4294967290,
        // a tick of 10 gives 16, passed on as 16000.
        display_.advanceTo(static_cast<std::int64_t>(static_cast<std::uint32_t>(tick - base_)) * 1000);
        return tick;
    }
    void sleepMs(std::uint32_t ms) override { journal_.sleepMs(ms); }
    std::uint32_t randomSeed() const override { return journal_.randomSeed(); }

private:
    Clock& journal_;
    VirtualClock& display_;
    mutable std::uint32_t base_ = 0;
    mutable bool based_ = false;
};

}  // namespace

ReplayResult replayJournal(std::istream& in, const Resources& resources,
                           const std::vector<std::pair<std::int64_t, std::string>>& pngs, bool smooth) {
    JournalReader journal(in);
    VirtualClock displayClock(0, 16.667, 0);  // paces nothing here: the journal has the time
    HeadlessDisplay display(displayClock);
    display.captureFrames = !pngs.empty();
    display.smooth = smooth;
    RecordingSound sound(displayClock);
    ReplayClock journalClock(journal);
    FollowedClock followed(journalClock, displayClock);
    Clock& clock = smooth ? static_cast<Clock&>(followed) : journalClock;
    ReplayInput input(journal);
    ReplayWindow window(journal);
    ReplayFiles files(journal);
    Platform platform{display, sound, input, clock, window, const_cast<Resources&>(resources), files};
    TfrmDirectx form(platform);
    // Set only now because the form needs the platform, and so the window, to exist first.
    window.form = &form;

    ReplayResult result;
    HostCall call;
    try {
        while (journal.nextCall(call)) {
            if (const auto bindings = journal.takeBindings()) applyBindings(*bindings, form.DXInput);
            if (call.kind == HostCall::Kind::idle) display.holdSteps(smooth && form.nextStepTick().has_value());
            const bool ticked = call.kind == HostCall::Kind::idle ? form.idle() : (replayHostCall(form, call), false);
            display.takeTexts();
            if (!ticked) continue;
            // The count is raised after this loop, so an entry with 0 gets the frame shown after
            // the first tick that ran. Entries for ticks never reached write no file and raise no
            // error.
            for (const auto& [at, file] : pngs)
                if (at == result.ticks && !display.shownFrame().save(QString::fromStdString(file), "PNG"))
                    throw ReplayPngError{file};
            ++result.ticks;
        }
        result.hasRecordedEnd = true;
        result.recordedEnd = journal.end();
    } catch (const JournalError& e) {
        // A crash report, a cut file: the game as far as the journal goes.
        if (e.kind != JournalError::Kind::endsEarly) throw;
    }
    result.end = journalEndOf(form);
    result.end.calls = journal.calls();
    result.boxes = window.boxes;
    return result;
}

}  // namespace tam
