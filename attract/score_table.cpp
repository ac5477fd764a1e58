// The record table and its file "Registros.bin".
#include "attract/score_table.h"

#include <cmath>

#include "shell/datetime.h"
#include "shell/errors.h"
#include "shell/form.h"

namespace tam {

std::vector<std::uint8_t> storeTable(const TScoreTable& table) {
    std::vector<std::uint8_t> bytes(kScoreFileSize);
    // Places count from 1 but the file from 0: with 23 bytes an entry, place 1 starts at byte 0
    // and place 10 at byte 207.
    for (int i = 1; i <= 10; ++i) table[i].store(bytes.data() + (i - 1) * TScoreEntry::kStoredSize);
    return bytes;
}

void loadTable(TScoreTable& table, const std::vector<std::uint8_t>& bytes) {
    // What a short file holds is read as far as it goes; the rest of an entry keeps its bytes.
    for (int i = 1; i <= 10; ++i) {
        const std::size_t at = static_cast<std::size_t>(i - 1) * TScoreEntry::kStoredSize;
        if (at >= bytes.size()) break;
        std::uint8_t raw[TScoreEntry::kStoredSize];
        // The entry's present bytes go in first, so a partial copy overwrites only its start. With
        // 50 bytes, places 1 and 2 load whole, place 3 gets 4 new bytes, and place 4 at byte 69
        // ends the loop.
        table[i].store(raw);
        const std::size_t n = std::min(TScoreEntry::kStoredSize, bytes.size() - at);
        std::copy(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n), raw);
        table[i] = TScoreEntry::load(raw);
    }
}

void defaultTable(TScoreTable& table, const Clock& clock) {
    for (int i = 1; i <= 10; ++i) {
        TScoreEntry e;
        e.SetName("NO OWNER");
        e.Score = 1000;
        e.Date = clock.now();
        table[i] = e;
    }
}

std::string shortDateOf(const WindowBackend& window, double date) {
    static const double first = encodeDate(100, 1, 1);
    // NaN would pass both range comparisons, so isfinite has to turn it away.
    static const double last = encodeDate(10000, 1, 1);  // exclusive
    // The day is the whole part, toward zero: a date just before the first day still counts in it.
    if (!std::isfinite(date) || std::trunc(date) < first || date >= last) return {};
    return window.shortDate(date);
}

void bestRecordLine(const TScoreEntry& e, const WindowBackend& window, std::string& line) {
    line.assign(std::to_string(e.Score)).append(" ").append(e.Name()).append(" ").append(shortDateOf(window, e.Date));
}

std::string bestRecordLine(const TScoreEntry& e, const WindowBackend& window) {
    std::string line;
    bestRecordLine(e, window, line);
    return line;
}

void recordRow(int place, const TScoreEntry& e, const WindowBackend& window, std::string& line) {
    line.assign(std::to_string(place)).append(". ").append(e.Name()).append(" ").append(std::to_string(e.Score));
    line.append(" ").append(shortDateOf(window, e.Date));
}

std::string recordRow(int place, const TScoreEntry& e, const WindowBackend& window) {
    std::string line;
    recordRow(place, e, window, line);
    return line;
}

// Relies on scores running from high to low. Against 3000, 2000, 1000 a score of 2000 stops at
// place 2, ahead of its equal; in a fresh default table 1000 takes place 1 and 999 gets 11.
int placeFor(const TScoreTable& table, int score) {
    int place = 1;
    while (place <= 10 && table[place].Score > score) ++place;
    return place;
}

// Copies from the bottom up, so each entry is moved before its slot is overwritten. Place 10 moves
// nothing and just replaces the last entry. The caller must rule out 11 first, and entry must not
// refer to a slot of this table, since the shift could change it.
void insertEntry(TScoreTable& table, int place, const TScoreEntry& entry) {
    for (int i = 9; i >= place; --i) table[i + 1] = table[i];
    table[place] = entry;
}

// Unlike LoadScoreTable, this accepts a short file without an error: the places it doesn't reach
// keep their entries from memory.
bool reloadTable(FileStore& files, TScoreTable& table, std::string& reason) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    switch (files.read(kScoreFileName, bytes, error)) {
        case FileStore::Result::ok:
            loadTable(table, bytes);
            return true;
        case FileStore::Result::notFound:
            return true;
        default:
            reason = error + kNotSavedOver;
            return false;
    }
}

// The limit counts bytes, not letters, so a character stored in several bytes uses up more of the
// 10. An empty name fails, which keeps EnterHighScore asking.
bool acceptableName(const std::string& name) {
    if (name.size() > 10) return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) > 32) return true;
    return false;
}

void TfrmDirectx::LoadScoreTable() {
    std::vector<std::uint8_t> bytes;
    std::string error;
    switch (platform.files.read(kScoreFileName, bytes, error)) {
        case FileStore::Result::ok:
            loadTable(ScoreTable, bytes);
            // Thrown only after loading, so the entries that were read stay in the table.
            if (bytes.size() < kScoreFileSize) throw GameError(kReadBeyondEnd);
            return;
        case FileStore::Result::notFound: {
            defaultTable(ScoreTable, platform.clock);
            std::string writeError;
            // The defaults are already in memory here, so a failed write still leaves a full table
            // to play with.
            if (platform.files.write(kScoreFileName, storeTable(ScoreTable), writeError) != FileStore::Result::ok)
                throw GameError(writeError);
            return;
        }
        default:
            // A file that is there but cannot be read is left as it is, also by the saves; the game
            // goes on with the default table in memory.
            defaultTable(ScoreTable, platform.clock);
            throw GameError(error);
    }
}

// Writes all ten entries and takes no lock itself; EnterHighScore holds the lock from its reload
// through this call. A failure throws, which there skips the switch to the records screen.
void TfrmDirectx::SaveScoreTable() {
    std::string error;
    if (platform.files.write(kScoreFileName, storeTable(ScoreTable), error) != FileStore::Result::ok)
        throw GameError(error);
}

}  // namespace tam
