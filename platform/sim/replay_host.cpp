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

}  // namespace

ReplayResult replayJournal(std::istream& in, const Resources& resources,
                           const std::vector<std::pair<std::int64_t, std::string>>& pngs) {
    JournalReader journal(in);
    VirtualClock displayClock(0, 16.667, 0);  // paces nothing here: the journal has the time
    HeadlessDisplay display(displayClock);
    display.captureFrames = !pngs.empty();
    RecordingSound sound(displayClock);
    ReplayClock clock(journal);
    ReplayInput input(journal);
    ReplayWindow window(journal);
    ReplayFiles files(journal);
    Platform platform{display, sound, input, clock, window, const_cast<Resources&>(resources), files};
    TfrmDirectx form(platform);
    window.form = &form;

    ReplayResult result;
    HostCall call;
    try {
        while (journal.nextCall(call)) {
            if (const auto bindings = journal.takeBindings()) applyBindings(*bindings, form.DXInput);
            const bool ticked = call.kind == HostCall::Kind::idle ? form.idle() : (replayHostCall(form, call), false);
            display.takeTexts();
            if (!ticked) continue;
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
