// The ten best records: their stored form, their display forms and the ranking of a result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/platform.h"
#include "shell/state.h"

namespace tam {

inline constexpr const char* kScoreFileName = "Registros.bin";
inline constexpr std::size_t kScoreFileSize = 10 * TScoreEntry::kStoredSize;  // 230

// The platform's texts of the failed operations.
inline constexpr const char* kReadBeyondEnd = "Read beyond end of file";
// After the reason a file that cannot be read is not written.
inline constexpr const char* kNotSavedOver = "; nothing is saved over it";

std::vector<std::uint8_t> storeTable(const TScoreTable& table);
// Fills the table from the bytes there are, entry by entry, byte by byte; bytes beyond 230 are ignored.
void loadTable(TScoreTable& table, const std::vector<std::uint8_t>& bytes);
// Ten "NO OWNER" entries of 1000 points, the clock read once for each.
void defaultTable(TScoreTable& table, const Clock& clock);

// A date's short form, or nothing for a date no calendar of years 100 to 9999 holds.
std::string shortDateOf(const WindowBackend& window, double date);
// Score, name and date of the record to beat.
std::string bestRecordLine(const TScoreEntry& entry, const WindowBackend& window);
// The same line made in a string of the caller's, which keeps its room from frame to frame.
void bestRecordLine(const TScoreEntry& entry, const WindowBackend& window, std::string& line);
// Place, ". ", name, score and date of a row of the table.
std::string recordRow(int place, const TScoreEntry& entry, const WindowBackend& window);
void recordRow(int place, const TScoreEntry& entry, const WindowBackend& window, std::string& line);

// The place a result takes (1..10), or 11 for none; an equal score goes ahead.
int placeFor(const TScoreTable& table, int score);
// Moves the entries from the place down by one (the last is lost) and puts the entry there.
void insertEntry(TScoreTable& table, int place, const TScoreEntry& entry);
// The table as the file holds it now, over the one in memory (as the start reads it). False when
// something is there that cannot be read: the table stays as it was and reason tells why nothing
// may be written over the file. A missing file leaves the table as it is, to be saved.
bool reloadTable(FileStore& files, TScoreTable& table, std::string& reason);
// A name the entry accepts: something besides blanks and control characters, at most 10 characters.
bool acceptableName(const std::string& name);

}  // namespace tam
