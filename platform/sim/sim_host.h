// The headless host: runs the game for a number of ticks on virtual time with scripted input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/script.h"

namespace tam {

class TfrmDirectx;
class Resources;
class VirtualClock;
class HeadlessDisplay;
class SimWindow;
class Soak;

struct SimOptions {
    std::int64_t frames = 0;
    std::uint32_t seed = 1;
    double start = 0;  // local date-time
    double refreshMs = 16.667;
    std::string dir;  // working directory of the score file; empty: the current one
    std::vector<SimEvent> events;
    std::string trace;  // file, "-" for standard output, empty for none
    std::vector<std::pair<std::int64_t, std::string>> pngs;
    std::string contactSheet;
    std::string replay;  // a session's journal to play back instead of a run
    std::string record;  // the run's journal, as tamberlin --record writes it
    bool help = false;
    bool version = false;
    bool soak = false;  // seeded random input and the invariants checked every tick
    bool smooth = false;  // in play, frames drawn between the steps at each virtual vertical blank
};

// Raises UsageError with a one-line message for a bad option.
SimOptions parseSimOptions(const std::vector<std::string>& args);
// "2026-01-01T12:00:00.000" as a local date-time.
double parseStartTime(const std::string& text);
extern const char* const kSimUsage;

struct SimResult {
    std::int64_t ticks = 0;
    bool closed = false;
};

class SimHost {
public:
    SimHost(const SimOptions& options, const Resources& resources);
    ~SimHost();

    // Runs the ticks; the trace goes to `trace` when not null.
    SimResult run(std::ostream* trace);

    TfrmDirectx& form();
    VirtualClock& clock();
    HeadlessDisplay& display();
    SimWindow& window();  // the dialogs' and boxes' own, recorded or not
    // Called before every tick, once its events are applied, and after it, once its trace line is
    // written (tests act and look there). The tick's records (texts, waves, messages, dialogs,
    // sounds, steppedTick) are cleared after afterTick.
    std::function<void(std::int64_t tick)> beforeTick;
    std::function<void(std::int64_t tick)> afterTick;

    struct Parts;
    std::unique_ptr<Parts> parts;

    // Applies one event now, as a scripted one is before its tick.
    void apply(const SimEvent& event);

private:
    void writeTrace(std::ostream& out, std::int64_t tick, double ms, bool presented);

    const SimOptions& options_;
    std::unique_ptr<Soak> soak_;  // goes before the parts, whose form it holds on to
};

}  // namespace tam
