/*
 * Checks the record file at two levels: the layout of its 230 bytes, and what becomes of it on a
 * real disk from its creation to a refused save. The layout test builds entries with putEntry and
 * compares them with what loadTable, storeTable and the row functions make of them. The file tests
 * put bytes into a temporary Folder and run the form over it through a Rig, which reads the errors
 * from the fake window's message boxes. Cases that rely on the system refusing access are skipped
 * for root, whom permissions do not stop.
 */
#include "attract/score_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/file_store.h"
#include "shell/datetime.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The short date as the day number, so that a row shows which date it was given.
class DayWindow : public FakeWindow {
public:
    // Rounding down drops the time of day, so day + 0.75 gives the same text as day.
    std::string shortDate(double date) const override {
        return "D" + std::to_string(static_cast<long long>(std::floor(date)));
    }
};

// One stored entry, byte by byte: length byte, ten name bytes, the date, the score.
void putEntry(Bytes& b, int k, std::uint8_t length, const char (&chars)[11], double date, std::int32_t score) {
    // An entry takes 1 + 10 + 8 + 4 = 23 bytes, so entry 2 starts at byte 23. The buffer must
    // already reach to the end of entry k.
    const std::size_t at = static_cast<std::size_t>(k - 1) * 23;
    b[at] = length;
    // Copies all ten bytes whatever the length says, so a test can place leftovers behind a short
    // name. The literal's closing zero is not copied.
    std::memcpy(&b[at + 1], chars, 10);
    std::uint64_t bits;
    std::memcpy(&bits, &date, 8);
    // Shifting writes the low byte first whatever the byte order of the machine. The score goes
    // through unsigned, so -7 becomes F9 FF FF FF.
    for (int i = 0; i < 8; ++i) b[at + 11 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (int i = 0; i < 4; ++i) b[at + 19 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(score) >> (8 * i));
}

// Undoes the date part of putEntry bit by bit, so dates can be compared exactly.
double dateAt(const Bytes& b, int k) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(b[(k - 1) * 23 + 11 + i]) << (8 * i);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

TEST(ScoreTableForm, HandMadeBytesGiveTheirFieldsRowsAndBestRecordLines) {
    const double day = encodeDate(2024, 5, 6);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Bytes b(230, 0);
    putEntry(b, 1, 3, " AlXXXXXXX", day + 0.75, 5000);
    putEntry(b, 2, 200, "ABCDEFGHIJ", day, 1500);  // a damaged length counts as the whole field
    putEntry(b, 3, 0, "LEFTOVER\0\0", day, 1200);
    // Entries 4 to 9 have dates without a printable day: not a number, both infinities, a huge
    // value, the day after year 9999 and the day before year 100. Entry 10 is the last day that
    // still counts, late in the evening.
    putEntry(b, 4, 1, "N\0\0\0\0\0\0\0\0\0", nan, 10);
    putEntry(b, 5, 1, "N\0\0\0\0\0\0\0\0\0", inf, 10);
    putEntry(b, 6, 1, "N\0\0\0\0\0\0\0\0\0", -inf, 10);
    putEntry(b, 7, 1, "N\0\0\0\0\0\0\0\0\0", 1e300, 10);
    putEntry(b, 8, 1, "N\0\0\0\0\0\0\0\0\0", encodeDate(10000, 1, 1), 10);
    putEntry(b, 9, 1, "N\0\0\0\0\0\0\0\0\0", encodeDate(99, 12, 31), -7);
    putEntry(b, 10, 1, "N\0\0\0\0\0\0\0\0\0", encodeDate(9999, 12, 31) + 0.999, 0);

    TScoreTable t;
    loadTable(t, b);
    EXPECT_EQ(t[1].Score, 5000);
    EXPECT_DOUBLE_EQ(t[1].Date, day + 0.75);
    EXPECT_EQ(t[2].NameLength, 200) << "read as it stands";
    // Compared as bytes, because a date that is not a number is unequal even to itself, and
    // because the unused name bytes have to survive too.
    EXPECT_EQ(storeTable(t), b) << "a table read is used and stored unchanged";

    DayWindow w;
    const std::string d = "D" + std::to_string(static_cast<long long>(day));
    struct Row {
        int k;
        std::string row, best;
    };
    // Length 3 takes " Al" from the name bytes, and its own blank makes the two after "1.". Length
    // 0 leaves an empty name between two blanks. Where the date is missing, the blank before it
    // stays.
    const Row rows[] = {
        {1, "1.  Al 5000 " + d, "5000  Al " + d},
        {2, "2. ABCDEFGHIJ 1500 " + d, "1500 ABCDEFGHIJ " + d},
        {3, "3.  1200 " + d, "1200  " + d},
        {4, "4. N 10 ", "10 N "},
        {5, "5. N 10 ", "10 N "},
        {6, "6. N 10 ", "10 N "},
        {7, "7. N 10 ", "10 N "},
        {8, "8. N 10 ", "10 N "},
        {9, "9. N -7 ", "-7 N "},
        {10, "10. N 0 D" + std::to_string(static_cast<long long>(encodeDate(9999, 12, 31))),
         "0 N D" + std::to_string(static_cast<long long>(encodeDate(9999, 12, 31)))},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(recordRow(r.k, t[r.k], w), r.row);
        EXPECT_EQ(bestRecordLine(t[r.k], w), r.best);
    }
    EXPECT_EQ(shortDateOf(w, encodeDate(100, 1, 1)), "D" + std::to_string(static_cast<long long>(encodeDate(100, 1, 1))))
        << "the first day of year 100 has a date";
    // For days before day zero the fraction is the time of day taken off the whole number, so this
    // is noon of 1 January 100 and not the day before. A plain comparison with the first day would
    // refuse it.
    EXPECT_NE(shortDateOf(w, encodeDate(100, 1, 1) - 0.5), "") << "its time of day, counted backwards, as well";
}

// A fresh folder for the record file, removed with everything in it.
struct Folder {
    // mkdtemp writes the final name over the X characters in place, so it needs a string that can
    // be changed.
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "tamberlin-scores-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
    }
    // The rights come back first, since nothing can be removed from a folder without write
    // permission. The error code keeps a failed removal from throwing out of the destructor.
    ~Folder() {
        ::chmod(dir.c_str(), 0700);
        if (fs::is_regular_file(file())) ::chmod(file().c_str(), 0600);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string file() const { return dir + "/Registros.bin"; }
    // Gives the folder its rights back before reading, so call it only after the step that needs
    // them withheld. A file that does not open gives an empty result.
    Bytes bytes() const {
        ::chmod(dir.c_str(), 0700);
        std::ifstream in(file(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The unnamed stream closes at the end of its statement, so the bytes are written before the
    // mode can forbid it. Setting the mode by chmod also keeps the umask out of it.
    void put(const Bytes& b, mode_t mode = 0644) const {
        std::ofstream(file(), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        ::chmod(file().c_str(), mode);
    }
    // The order of a folder listing is not fixed, so this compares reliably only with a list of
    // one name.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path().filename().string());
        return found;
    }
    std::string dir;
};

bool root() { return ::geteuid() == 0; }

// A clock that moves on by `step` each time the date is read.
struct CountingClock : FakeClock {
    mutable int reads = 0;
    double step = 0;
    // The first read gives date itself, the second date + step. With a step of 0 the clock stands
    // still but goes on counting reads.
    double now() const override { return date + step * reads++; }
};

// The form on the fake platform, its record file in a real folder.
struct Rig {
    // The callback holds this Rig's address, so a Rig must not be copied or moved.
    explicit Rig(const Folder& folder) : store(folder.dir) { fake.window.onClose = [this] { form.FormClose(); }; }
    // A failed ASSERT leaves only this method; the test that called it runs on.
    void tick() {
        clock.advanceMs(1);
        ASSERT_TRUE(form.idle());
    }
    std::vector<std::string> errors() const {
        std::vector<std::string> texts;
        for (const auto& box : fake.window.boxes)
            if (box.error) texts.push_back(box.text);
        return texts;
    }
    void expectDisplayStarted() const {
        EXPECT_TRUE(form.DXDraw.Initialized());
        EXPECT_TRUE(form.DXTimer.Enabled());
    }

    FakePlatform fake;
    // The form sees this clock and the store below, not those inside fake, so a test has to set
    // the time here.
    CountingClock clock;
    PosixFileStore store;
    // Built from the members above it and used by form below, so the order of these declarations
    // has to stay.
    Platform platform{fake.display, fake.sound, fake.input, clock, fake.window, fake.resources, store};
    TfrmDirectx form{platform};
};

// Ten entries: "E1".."E10", scores 100 down to 10.
Bytes lowScores() {
    // Scores from 100 to 10 lie far below the 1000 of the default table, so a test can tell which
    // of the two is in use.
    Bytes b(230, 0);
    for (int k = 1; k <= 10; ++k) {
        const std::string name = "E" + std::to_string(k);
        // Starts as zeros, so the bytes behind the name are zero in the file.
        char chars[11] = {};
        std::memcpy(chars, name.data(), name.size());
        putEntry(b, k, static_cast<std::uint8_t>(name.size()), chars, 45000 + k, 110 - 10 * k);
    }
    return b;
}

TEST(ScoreFile, AMissingFileIsCreatedWithTheDefaultTable) {
    Folder folder;
    Rig rig(folder);
    // Makes each read of the clock differ, so the dates show which read an entry got: entry 3 has
    // the start plus 2e-6.
    rig.clock.step = 1e-6;
    rig.form.LoadScoreTable();
    EXPECT_EQ(rig.clock.reads, 10) << "the clock is read once per entry";
    const Bytes b = folder.bytes();
    ASSERT_EQ(b.size(), 230u);
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        const auto at = b.begin() + (k - 1) * 23;
        EXPECT_EQ(at[0], 8);
        EXPECT_EQ(std::string(at + 1, at + 9), "NO OWNER");
        EXPECT_EQ(at[9], 0);
        EXPECT_EQ(at[10], 0);
        EXPECT_EQ(dateAt(b, k), rig.clock.date + 1e-6 * (k - 1));
        // The score 1000 is 0x3E8, stored low byte first.
        EXPECT_EQ(Bytes(at + 19, at + 23), (Bytes{0xE8, 0x03, 0, 0}));
    }
    EXPECT_EQ(storeTable(rig.form.ScoreTable), b);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Registros.bin"}) << "nothing else is left in the folder";
}

// Start-up with a file that can be read: its first 230 bytes are the table, and it is not written.
TEST(ScoreFile, AnExistingFileIsReadAndLeftAsItIs) {
    struct Case {
        const char* what;
        std::size_t size;
        mode_t mode;
        const char* error;  // nullptr: none
    };
    const Case cases[] = {
        {"exactly 230 bytes", 230, 0644, nullptr},
        {"longer", 300, 0644, nullptr},
        {"read-only", 230, 0444, nullptr},
        {"short", 100, 0644, kReadBeyondEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        Bytes b = lowScores();
        // Stored out of score order: the table is used as it stands.
        std::swap_ranges(b.begin(), b.begin() + 23, b.begin() + 46);
        // Entries 1 and 3 have changed places, so the first is now E3 with 80 points. The new size
        // either cuts the table or adds filler that must not be read as part of it.
        b.resize(c.size, 0x5A);
        folder.put(b, c.mode);
        struct stat before {};
        ::stat(folder.file().c_str(), &before);

        Rig rig(folder);
        rig.form.FormCreate();
        EXPECT_EQ(rig.errors(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        const Bytes stored = storeTable(rig.form.ScoreTable);
        // Of the short file 100 bytes count: four whole entries make 92, and the other 8 are the
        // length and seven name bytes of entry 5.
        const auto read = static_cast<long>(std::min<std::size_t>(c.size, 230));
        EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + read, b.begin())) << "holds what was read";
        EXPECT_EQ(rig.form.ScoreTable[1].Name(), "E3");
        struct stat after {};
        ::stat(folder.file().c_str(), &after);
        // A save that writes a new file and renames it would change the inode even with equal
        // bytes.
        EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(folder.bytes(), b);
        rig.expectDisplayStarted();
    }
}

// Something that is there but cannot be read: reported, left alone, and the game goes on with the
// default table in memory.
TEST(ScoreFile, AnUnreadableFileIsReportedAndLeftAlone) {
    struct Case {
        const char* what;
        bool directory;
        mode_t mode;
    };
    for (const Case& c : {Case{"no permission", false, 0}, Case{"write-only", false, 0200}, Case{"a folder", true, 0}}) {
        SCOPED_TRACE(c.what);
        if (!c.directory && root()) continue;  // root reads anything
        const bool directory = c.directory;
        Folder folder;
        const Bytes b = lowScores();
        // A folder under the file's name cannot be read as a file by root either, so this case
        // always runs.
        if (directory)
            fs::create_directory(folder.file());
        else
            folder.put(b, c.mode);
        Rig rig(folder);
        rig.form.FormCreate();
        ASSERT_EQ(rig.errors().size(), 1u);
        EXPECT_NE(rig.errors()[0].find("Registros.bin"), std::string::npos) << rig.errors()[0];
        for (int k = 1; k <= 10; ++k) {
            EXPECT_EQ(rig.form.ScoreTable[k].Name(), "NO OWNER") << k;
            EXPECT_EQ(rig.form.ScoreTable[k].Score, 1000) << k;
        }
        rig.expectDisplayStarted();
        EXPECT_EQ(folder.names(), std::vector<std::string>{"Registros.bin"});
        if (directory) {
            EXPECT_TRUE(fs::is_directory(folder.file()));
        } else {
            struct stat info {};
            ::stat(folder.file().c_str(), &info);
            // The mode is checked before the rights are given back for reading the bytes.
            EXPECT_EQ(info.st_mode & 0777, c.mode);
            ::chmod(folder.file().c_str(), 0600);
            EXPECT_EQ(folder.bytes(), b);
        }
    }
}

// A save that fails after a name entry leaves the old file; the game-over screen then goes back to
// the title as after a game without a place.
TEST(ScoreFile, AFailingSaveKeepsTheOldFileAndTheGameReturnsToTheTitle) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // 100 bytes are fewer than the 230 of the table, so the write cannot complete. Only the soft
    // limit is lowered; with the hard one kept, the process may raise it again.
    const rlimit small{100, limit.rlim_max};
    void (*oldHandler)(int) = SIG_DFL;
    struct Case {
        const char* what;
        bool failsForRoot;
        const char* errorPart;
        std::function<void(const Folder&)> fail, restore;
    };
    const Case cases[] = {
        {"read-only folder", false, "Registros.bin", [](const Folder& f) { ::chmod(f.dir.c_str(), 0555); },
         [](const Folder& f) { ::chmod(f.dir.c_str(), 0700); }},
        {"file size limit", true, "Disk full",
         [&](const Folder&) {
             // By default this signal ends the process when a write passes the limit. Ignored, it
             // leaves the write to fail with an error.
             oldHandler = std::signal(SIGXFSZ, SIG_IGN);
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [&](const Folder&) {
             ::setrlimit(RLIMIT_FSIZE, &limit);
             std::signal(SIGXFSZ, oldHandler);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.failsForRoot && root()) continue;
        Folder folder;
        const Bytes old = lowScores();
        folder.put(old);
        Rig rig(folder);
        rig.form.FormCreate();
        ASSERT_TRUE(rig.errors().empty());
        rig.form.optJuegoNuevoClick();
        rig.tick();
        rig.tick();
        GameState& S = rig.form.S;
        // Above it stand 100, 90 and 80; the next entry has 70.
        S.Score = 75;  // place 4
        S.Lives = 0;
        S.PaddleGone = true;
        const double lifeLost = rig.clock.now();
        S.LifeLostTime = lifeLost;
        rig.fake.window.answers = {std::string("Eve")};
        const int presents = rig.fake.display.presents;

        c.fail(folder);
        rig.tick();
        // Restored before the first check, because a failing ASSERT leaves the test at once and
        // would keep the size limit for all that runs after it.
        c.restore(folder);

        ASSERT_EQ(rig.fake.window.dialogs.size(), 1u);
        ASSERT_EQ(rig.errors().size(), 1u);
        EXPECT_NE(rig.errors()[0].find(c.errorPart), std::string::npos) << rig.errors()[0];
        EXPECT_EQ(folder.bytes(), old);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"Registros.bin"});
        EXPECT_EQ(rig.form.ScoreTable[4].Name(), "Eve") << "the new entry stays in memory";
        EXPECT_EQ(rig.form.ScoreTable[5].Name(), "E4");
        EXPECT_EQ(S.GameMode, gmJuego);
        EXPECT_TRUE(S.GameOverHandled);
        EXPECT_TRUE(rig.form.DXTimer.Enabled());
        EXPECT_EQ(rig.fake.display.presents, presents) << "the frame ends at the failure, unpresented";

        // "GAME OVER" up to five seconds after the life was lost, then the title; no second dialog.
        rig.clock.date = lifeLost + kFiveSeconds - 2.0 / kMsPerDay;
        S.LastStepTick = rig.clock.ticks - 100;  // no step wait moves the clock on
        // Cleared so that a "GAME OVER" found below was drawn in this frame.
        rig.fake.display.texts.clear();
        rig.tick();
        EXPECT_EQ(S.GameMode, gmJuego);
        const auto& texts = rig.fake.display.texts;
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const FakeDisplay::Text& t) { return t.text == "GAME OVER"; }));
        rig.clock.advanceMs(2);
        S.LastStepTick = rig.clock.ticks - 100;
        rig.tick();
        EXPECT_EQ(S.GameMode, gmLogo);
        EXPECT_TRUE(S.LogoPending && S.JuegoPending && S.DemoPending);
        EXPECT_EQ(rig.fake.window.dialogs.size(), 1u);
        EXPECT_EQ(rig.errors().size(), 1u);
    }
}

// A file the player made read-only is never replaced by a later save.
// Root too: the rename would pass any permission, so a file no one may write is refused by its mode.
TEST(ScoreFile, AReadOnlyFileIsNotReplacedByASave) {
    Folder folder;
    const Bytes old = lowScores();
    folder.put(old, 0444);
    Rig rig(folder);
    rig.form.FormCreate();
    // Memory has to differ from the file, or a save that went through would leave the same bytes
    // and pass unseen.
    rig.form.ScoreTable[1].SetName("Mallory");
    // Run through handle so that the refusal ends as an error box, which errors can count, and not
    // as an exception in the test.
    rig.form.handle([&] { rig.form.SaveScoreTable(); });
    EXPECT_EQ(rig.errors().size(), 1u);
    EXPECT_EQ(folder.bytes(), old);
}

}  // namespace
}  // namespace tam::test
