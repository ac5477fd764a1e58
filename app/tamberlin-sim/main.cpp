// tamberlin-sim: the game with no window, on virtual time, for tests, benchmarks and bug reports.
#include <QGuiApplication>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"

#include "assets/contact_sheet.h"
#include "assets/resources.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    tam::SimOptions options;
    try {
        options = tam::parseSimOptions(args);
    } catch (const tam::UsageError& e) {
        std::fprintf(stderr, "tamberlin-sim: %s\n", e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(tam::kSimUsage, stdout);
        return 0;
    }
    // Fonts and pictures need the Gui module, but no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    tam::QtResources resources;
    if (!options.contactSheet.empty()) {
        QImage sheet;
        tam::drawContactSheet(resources, sheet);
        if (!sheet.save(QString::fromStdString(options.contactSheet), "PNG")) {
            std::fprintf(stderr, "tamberlin-sim: cannot write '%s'\n", options.contactSheet.c_str());
            return 2;
        }
        if (options.frames == 0) return 0;
    }

    std::ofstream traceFile;
    std::ostream* trace = nullptr;
    if (options.trace == "-") {
        trace = &std::cout;
    } else if (!options.trace.empty()) {
        traceFile.open(options.trace, std::ios::binary | std::ios::trunc);
        if (!traceFile) {
            std::fprintf(stderr, "tamberlin-sim: cannot write '%s'\n", options.trace.c_str());
            return 2;
        }
        trace = &traceFile;
    }
    try {
        tam::SimHost host(options, resources);
        host.run(trace);
    } catch (const tam::SimAbort& abort) {
        std::fprintf(stderr, "tamberlin-sim: %s\n", abort.why.c_str());
        return 3;
    }
    if (trace) trace->flush();
    return 0;
}
