// Plays a session's journal back headless: the same calls, the same reads, the same game.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/replay/journal.h"

namespace tam {

class Resources;

struct ReplayResult {
    std::int64_t ticks = 0;  // ticks of the frame timer that ran
    JournalEnd end;          // the state the replay ended in
    bool hasRecordedEnd = false;  // false: the journal stops before its end (a crash, a cut file)
    JournalEnd recordedEnd;
    std::vector<std::string> boxes;  // message and error boxes shown, "title: text"
};

// A --png file that could not be written.
struct ReplayPngError {
    std::string file;
};

// Runs the journal read from `in`; PNGs of the frame shown after the given ticks. Raises
// JournalError when the journal is damaged or the game goes another way, ReplayPngError. smooth:
// frames of play drawn between the steps, on a display clock that follows the journal's ticks.
ReplayResult replayJournal(std::istream& in, const Resources& resources,
                           const std::vector<std::pair<std::int64_t, std::string>>& pngs, bool smooth = false);

}  // namespace tam
