// Any bytes as the record file: read the way the game reads it, then every form the game shows of
// the table (rows, best-record line, short date, their UTF-8), the ranking of a result and the
// stored form again, as the game saves it and reads it back.
//
// The input is the file. Bytes past 230, which the game ignores, give the result to rank (4 bytes)
// and the name typed for it (up to 10 more).
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "attract/score_table.h"
#include "fuzz/check.h"
#include "platform/sim/sim_platform.h"
#include "shell/ansi.h"
#include "shell/datetime.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The record file: it holds the input, and what the game saves replaces it.
class RecordFile : public FileStore {
public:
    Bytes content;
    int writes = 0;
    Result read(const std::string& name, Bytes& out, std::string&) override {
        FUZZ_CHECK(name == kScoreFileName);
        out = content;
        return Result::ok;
    }
    Result write(const std::string& name, const Bytes& data, std::string&) override {
        FUZZ_CHECK(name == kScoreFileName);
        content = data;
        ++writes;
        return Result::ok;
    }
};

// A form on fake devices, with the headless host's window for the fixed dd/mm/yyyy date.
struct Game {
    test::FakePlatform fake;
    SimWindow window;
    RecordFile file;
    Platform platform{fake.display, fake.sound, fake.input, fake.clock, window, fake.resources, file};
    TfrmDirectx form{platform};
};

// An entry's 23 bytes: compares NaN dates by their bits.
std::array<std::uint8_t, TScoreEntry::kStoredSize> stored(const TScoreEntry& e) {
    std::array<std::uint8_t, TScoreEntry::kStoredSize> b;
    e.store(b.data());
    return b;
}

int daysIn(int month, int year) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

int digits(const std::string& s, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        FUZZ_CHECK(s[i] >= '0' && s[i] <= '9');
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// A date is shown for the days of years 100 to 9999 (its whole part, toward zero), as the calendar
// day it is; any other value shows nothing.
void checkShortDate(double date, const std::string& shown) {
    const bool shownDay = std::isfinite(date) && std::trunc(date) >= encodeDate(100, 1, 1) &&
                          date < encodeDate(10000, 1, 1);
    if (!shownDay) {
        FUZZ_CHECK(shown.empty());
        return;
    }
    FUZZ_CHECK(shown.size() == 10 && shown[2] == '/' && shown[5] == '/');
    const int d = digits(shown, 0, 2), m = digits(shown, 3, 2), y = digits(shown, 6, 4);
    FUZZ_CHECK(y >= 100 && m >= 1 && m <= 12 && d >= 1 && d <= daysIn(m, y));
    FUZZ_CHECK(encodeDate(y, m, d) == std::trunc(date));
}

// What a host draws: the UTF-8 of a Windows-1252 text, and back to the same bytes.
void checkDrawnText(const std::string& ansi) {
    const std::string utf8 = ansiToUtf8(ansi);
    FUZZ_CHECK(validUtf8(utf8));
    FUZZ_CHECK(utf8.size() >= ansi.size() && utf8.size() <= 3 * ansi.size());
    FUZZ_CHECK(utf8ToAnsi(utf8) == ansi);
}

void checkShown(const TScoreTable& t, const WindowBackend& window) {
    for (int i = 1; i <= 10; ++i) {
        const TScoreEntry& e = t[i];
        const std::string name = e.Name();
        FUZZ_CHECK(name.size() == std::min<std::size_t>(e.NameLength, 10));
        FUZZ_CHECK(std::memcmp(name.data(), e.NameChars, name.size()) == 0);
        const std::string date = shortDateOf(window, e.Date);
        checkShortDate(e.Date, date);
        const std::string score = std::to_string(e.Score);
        const std::string row = recordRow(i, e, window);
        FUZZ_CHECK(row == std::to_string(i) + ". " + name + " " + score + " " + date);
        const std::string best = bestRecordLine(e, window);
        FUZZ_CHECK(best == score + " " + name + " " + date);
        checkDrawnText(row);
        checkDrawnText(best);
    }
}

// The stored form is the table byte for byte, and reading it back gives the same table.
void checkRoundTrip(const TScoreTable& t) {
    const Bytes bytes = storeTable(t);
    FUZZ_CHECK(bytes.size() == kScoreFileSize);
    TScoreTable back;
    loadTable(back, bytes);
    for (int i = 1; i <= 10; ++i) FUZZ_CHECK(stored(back[i]) == stored(t[i]));
    FUZZ_CHECK(storeTable(back) == bytes);
}

// Ranking a result: every entry above its place scores more, the one it takes no more; the entry
// goes in there and pushes the rest down by one.
// Returns the table with the entry in its place, or nothing when the result takes none.
std::optional<TScoreTable> checkRanking(const TScoreTable& t, std::int64_t wide, const std::string& name, double date) {
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    const int score = static_cast<int>(wide);
    const int place = placeFor(t, score);
    FUZZ_CHECK(place >= 1 && place <= 11);
    for (int i = 1; i < place; ++i) FUZZ_CHECK(t[i].Score > score);
    if (place == 11) return std::nullopt;
    FUZZ_CHECK(t[place].Score <= score);

    // As the name entry builds it: the slot's entry with the new name, score and date.
    TScoreEntry entry = t[place];
    entry.SetName(name);
    entry.Score = score;
    entry.Date = date;
    TScoreTable after = t;
    insertEntry(after, place, entry);
    for (int i = 1; i < place; ++i) FUZZ_CHECK(stored(after[i]) == stored(t[i]));
    FUZZ_CHECK(stored(after[place]) == stored(entry));
    for (int i = place; i < 10; ++i) FUZZ_CHECK(stored(after[i + 1]) == stored(t[i]));
    FUZZ_CHECK(placeFor(after, score) == place);
    return after;
}

// The game saves the table as its 230 bytes, and reads the same table back from them.
void checkSaved(Game& game, const TScoreTable& t) {
    game.form.ScoreTable = t;
    game.file.writes = 0;
    game.form.SaveScoreTable();
    FUZZ_CHECK(game.file.writes == 1);
    FUZZ_CHECK(game.file.content == storeTable(t));
    game.form.ScoreTable = TScoreTable{};
    game.form.LoadScoreTable();
    for (int i = 1; i <= 10; ++i) FUZZ_CHECK(stored(game.form.ScoreTable[i]) == stored(t[i]));
    FUZZ_CHECK(game.file.writes == 1);
}

}  // namespace
}  // namespace tam::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tam;
    using namespace tam::fuzz;
    static Game& game = *new Game;

    // The game's own read, into the table a new form starts with (all zero bytes).
    game.file.content.assign(data, data + size);
    game.file.writes = 0;
    game.form.ScoreTable = TScoreTable{};
    bool readBeyondEnd = false;
    try {
        game.form.LoadScoreTable();
    } catch (const GameError& e) {
        FUZZ_CHECK(std::string(e.what()) == kReadBeyondEnd);
        readBeyondEnd = true;
    }
    FUZZ_CHECK(readBeyondEnd == (size < kScoreFileSize));
    FUZZ_CHECK(game.file.writes == 0);
    const std::size_t used = std::min(size, kScoreFileSize);
    Bytes expected(data, data + used);
    expected.resize(kScoreFileSize, 0);
    const TScoreTable table = game.form.ScoreTable;
    FUZZ_CHECK(storeTable(table) == expected);

    // A short file over a table already filled: what the file lacks keeps the old bytes.
    TScoreTable over;
    defaultTable(over, game.fake.clock);
    Bytes overExpected = storeTable(over);
    loadTable(over, Bytes(data, data + size));
    std::copy(data, data + used, overExpected.begin());
    FUZZ_CHECK(storeTable(over) == overExpected);

    checkShown(table, game.window);
    checkRoundTrip(table);

    // The result to rank and the typed name, from the bytes the game ignores; the ranked table is
    // saved and read again. Then the edges of every score in the table.
    std::string name = "FUZZ";
    if (size > kScoreFileSize) {
        std::uint32_t raw = 0;
        for (std::size_t i = 0; i < 4 && kScoreFileSize + i < size; ++i)
            raw |= static_cast<std::uint32_t>(data[kScoreFileSize + i]) << (8 * i);
        if (size > kScoreFileSize + 4)
            name.assign(reinterpret_cast<const char*>(data) + kScoreFileSize + 4,
                        std::min<std::size_t>(size - kScoreFileSize - 4, 10));
        const auto ranked = checkRanking(table, static_cast<std::int32_t>(raw), name, game.fake.clock.now());
        if (ranked) {
            checkShown(*ranked, game.window);
            checkSaved(game, *ranked);
        }
    }
    if (acceptableName(name)) FUZZ_CHECK(name.size() <= 10);
    for (int i = 1; i <= 10; ++i)
        for (int d = -1; d <= 1; ++d) checkRanking(table, std::int64_t{table[i].Score} + d, name, table[i].Date);
    for (const std::int32_t extreme : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()})
        if (const auto ranked = checkRanking(table, extreme, name, 0)) checkRoundTrip(*ranked);
    // A longer file is saved as its first 230 bytes.
    checkSaved(game, table);
    return 0;
}
