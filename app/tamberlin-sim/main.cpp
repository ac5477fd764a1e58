// tamberlin-sim: the game with no window, on virtual time, for tests, benchmarks and bug reports.
#include <QGuiApplication>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>

#include "app/qt_messages.h"
#include "platform/replay/quote.h"
#include "platform/sim/replay_host.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"

#include "assets/contact_sheet.h"
#include "assets/resources.h"

namespace {

// Printed after tam::kSimUsage, which is why it opens with a blank line and carries no usage line.
// The exit codes it lists come from fail(), replay() and main() below, so a change there has to be
// repeated here.
const char* const kHelp =
    "\n"
    "Runs the game with no window, on virtual time, with scripted input and recorded sound.\n"
    "\n"
    "Options:\n"
    "  --frames N             run N ticks (default 0)\n"
    "  --seed S               seed of the random generator (default 1)\n"
    "  --start DATE-TIME      local date and time at the start (default 2026-01-01T12:00:00.000)\n"
    "  --refresh-ms MS        virtual display period, 0.1 to 1000 (default 16.667)\n"
    "  --dir DIR              folder of Registros.bin (default: the working directory)\n"
    "  --at TICK:EVENT        an event before tick TICK (repeatable)\n"
    "  --script FILE          events, one 'TICK EVENT' per line ('#' starts a comment line)\n"
    "  --trace FILE           one JSON object per tick ('-': standard output)\n"
    "  --png TICK:FILE        the frame shown at that tick as PNG (repeatable)\n"
    "  --contact-sheet FILE   all 16 pictures on one PNG sheet, names and patterns marked\n"
    "  --replay FILE          play back a journal written by tamberlin --record FILE; prints the end\n"
    "                         state and fails (exit 4) when it differs from the recorded one\n"
    "  --record FILE          write the run's journal into FILE, as tamberlin --record does\n"
    "  --soak                 random input from --seed, the invariants checked every tick (needs --dir)\n"
    "  --smooth               in play, a frame at every virtual vertical blank, the ball, the paddle and\n"
    "                         the stars drawn between the last two steps; the run is the same\n"
    "  --help, --version      show this help or the version and exit\n"
    "\n"
    "Events: key-down KEY, key-up KEY (ctrl+ shift+ alt+ prefixes), mouse-move DX DY,\n"
    "mouse-down N, mouse-up N, joy-axis X Y, joy-down N, joy-up N,\n"
    "menu new-game|about|pause|sound|fps|exit, menu-open, menu-close, focus-out, focus-in,\n"
    "answer TEXT, answer-cancel. See tamberlin-sim(6).\n"
    "\n"
    "Exit codes: 0 the run ended or the game closed; 2 a bad option, event, file or journal; 3 the\n"
    "run cannot go on (with --soak: an invariant broke, the message says which); 4 a replay that went\n"
    "another way; 5 a journal that stops before its end (a crash report), replayed as far as it goes.\n";

// Hands back exit code 2, so that a caller can report and leave in one statement: return
// fail(...).
int fail(const std::string& message) {
    std::fprintf(stderr, "tamberlin-sim: %s\n", message.c_str());
    return 2;
}

// Plays the journal to its end, prints what came of it, and only then judges it. The checks after
// the printing run in a fixed order, and the first that applies sets the exit code: a picture that
// was never reached (2), a journal without an end (5), an end state that differs (4).
int replay(const tam::SimOptions& options, const tam::Resources& resources) {
    std::ifstream journal(options.replay, std::ios::binary);
    // A folder can be opened as an input stream on Linux and fails only when read, so stat() turns
    // it away here with the same message as a missing file.
    struct stat st {};
    if (!journal || (::stat(options.replay.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return fail("--replay: cannot read '" + tam::quoted(options.replay) + "'");
    tam::ReplayResult r;
    try {
        // Both kinds of exception leave before anything goes to standard output. A JournalError
        // gives 4 when the run diverged and 2 for every other kind.
        r = tam::replayJournal(journal, resources, options.pngs, options.smooth);
    } catch (const tam::JournalError& e) {
        std::fprintf(stderr, "tamberlin-sim: %s\n", e.why.c_str());
        return e.kind == tam::JournalError::Kind::diverged ? 4 : 2;
    } catch (const tam::ReplayPngError& e) {
        return fail("--png: cannot write '" + tam::quoted(e.file) + "'");
    }
    for (const std::string& box : r.boxes) std::printf("box: %s\n", box.c_str());
    std::printf("ticks: %lld\nend: %s\n", static_cast<long long>(r.ticks), tam::describe(r.end).c_str());
    // Standard output is buffered when it goes to a file or a pipe, standard error is not: without
    // the flush, the messages below could come out ahead of the end state they refer to.
    std::fflush(stdout);
    // Ticks count from 0. After a replay of 100 ticks, --png 99:FILE passes and --png 100:FILE
    // ends with exit code 2, even if the end states agree.
    for (const auto& [at, file] : options.pngs)
        if (at >= r.ticks)
            return fail("--png " + std::to_string(at) + ": the replay ended after " + std::to_string(r.ticks) +
                        " ticks, before it");
    // Has to come before the comparison: without a recorded end there is nothing for r.end to be
    // held against, and a journal that was cut short would be reported as a replay that went
    // another way.
    if (!r.hasRecordedEnd) {
        std::fprintf(stderr, "tamberlin-sim: the journal ends at tick %lld, before its end\n",
                     static_cast<long long>(r.ticks));
        return 5;
    }
    if (!(r.end == r.recordedEnd)) {
        std::fprintf(stderr, "tamberlin-sim: the replay ended elsewhere than the session: %s\n",
                     tam::describe(r.recordedEnd).c_str());
        return 4;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A save past the file size limit fails with EFBIG and is reported, instead of a kill.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    tam::SimOptions options;
    try {
        options = tam::parseSimOptions(args);
    } catch (const tam::UsageError& e) {
        return fail(e.what());
    }
    // Help and version are answered before the application object is made, so they need nothing
    // from Qt's platform plugins. With both given, help wins.
    if (options.help) {
        std::fputs(tam::kSimUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (options.version) {
        std::puts("tamberlin-sim " TAMBERLIN_VERSION);
        return 0;
    }
    // Fonts and pictures need the Gui module, but no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed ahead of the application object, so that the filter is already in place for
    // whatever Qt prints while it starts.
    tam::quietQtStartMessages();
    // A count of 1 shows Qt the program name alone, so it does not take any of the simulator's
    // options for its own. QGuiApplication keeps a reference to this variable, which therefore has
    // to outlive app.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    tam::QtResources resources;
    // A replay takes the whole run: the contact sheet, the trace and the frame count are not
    // looked at after it.
    if (!options.replay.empty()) return replay(options, resources);
    if (!options.contactSheet.empty()) {
        QImage sheet;
        tam::drawContactSheet(resources, sheet);
        if (!sheet.save(QString::fromStdString(options.contactSheet), "PNG"))
            return fail("--contact-sheet: cannot write '" + tam::quoted(options.contactSheet) + "'");
        // With no ticks asked for, the sheet was the whole job. With --frames 10 the sheet is
        // written first and the ten ticks follow.
        if (options.frames == 0) return 0;
    }

    std::ofstream traceFile;
    // Stays null without --trace, and run() is then handed the null pointer. The file stream is
    // declared outside the branches because trace may point to it until the last flush.
    std::ostream* trace = nullptr;
    if (options.trace == "-") {
        trace = &std::cout;
    } else if (!options.trace.empty()) {
        traceFile.open(options.trace, std::ios::binary | std::ios::trunc);
        if (!traceFile) return fail("--trace: cannot write '" + tam::quoted(options.trace) + "'");
        trace = &traceFile;
    }
    try {
        // Made inside the try block, so that an exception from the constructor gets the same
        // message and exit code as one from run().
        tam::SimHost host(options, resources);
        host.run(trace);
    } catch (const tam::UsageError& e) {
        return fail(e.what());
    } catch (const tam::SimAbort& abort) {
        std::fprintf(stderr, "tamberlin-sim: %s\n", abort.why.c_str());
        return 3;
    }
    // Output is buffered, so a full disk may show only when the rest is written out. The stream
    // also remembers an earlier failed write, so this one test covers the whole trace, on standard
    // output as well.
    if (trace && !trace->flush())
        return fail("--trace: cannot write '" + tam::quoted(options.trace) + "'");
    return 0;
}
