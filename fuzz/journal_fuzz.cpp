// Any bytes as a journal for tamberlin-sim --replay: each replays, or stops with a JournalError
// that names what is wrong in one line; nothing else. A replay that reaches the journal's end has
// made as many host calls as the end says, and the same bytes replay the same way again.
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "fuzz/check.h"
#include "platform/replay/journal.h"
#include "platform/sim/replay_host.h"
#include "tests/support/fake_platform.h"

namespace {

tam::test::FakeResources* resources = nullptr;

struct Outcome {
    bool replayed = false;
    tam::ReplayResult result;
    tam::JournalError::Kind kind{};
    std::string why;
};

Outcome replay(const std::string& text) {
    Outcome o;
    std::istringstream in(text);
    try {
        o.result = tam::replayJournal(in, *resources, {});
        o.replayed = true;
    } catch (const tam::JournalError& e) {
        o.kind = e.kind;
        o.why = e.why;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected exception: %s\n", e.what());
        std::abort();
    }
    return o;
}

// A run of a million entries or more only takes long: the game goes on as told.
bool longRun(const std::string& text) {
    for (std::size_t at = text.find('*'); at != std::string::npos; at = text.find('*', at + 1)) {
        std::size_t digits = 0;
        while (at + 1 + digits < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1 + digits])))
            ++digits;
        if (digits >= 6) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The headless display draws its texts with Qt's fonts: the Gui module, with no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    new QGuiApplication(qtArgc, *argv);
    (void)argc;
    tam::test::FakePlatform platform;
    resources = new tam::test::FakeResources;
    resources->files = platform.resources.files;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (longRun(text)) return 0;
    const Outcome first = replay(text);
    if (first.replayed) {
        FUZZ_CHECK(!first.result.hasRecordedEnd || first.result.end.calls == first.result.recordedEnd.calls);
        FUZZ_CHECK(first.result.ticks >= 0);
    } else {
        FUZZ_CHECK(!first.why.empty());
        FUZZ_CHECK(first.why.find('\n') == std::string::npos);
        FUZZ_CHECK(first.why.size() < 800);  // a quote is 80 bytes of input at most, escaped
        FUZZ_CHECK(first.kind != tam::JournalError::Kind::endsEarly);  // the replay takes that itself
    }
    const Outcome again = replay(text);
    FUZZ_CHECK(again.replayed == first.replayed && again.why == first.why);
    if (first.replayed) FUZZ_CHECK(again.result.end == first.result.end && again.result.ticks == first.result.ticks);
    return 0;
}
