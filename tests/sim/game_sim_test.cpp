// Whole games in the headless host: lost without input, with and without a place in the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "attract/score_table.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"
#include "shell/datetime.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh working folder with a hand-made record file in it.
struct Folder {
    explicit Folder(const TScoreTable& table) {
        // mkdtemp fills in the six X in place, so it needs a writable buffer; afterwards the
        // string is the path of the folder it made.
        std::string pattern = (fs::temp_directory_path() / "tamberlin-game-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        const Bytes b = storeTable(table);
        // The unnamed stream closes at the end of the statement, so the file is complete before a
        // host can open it. The write reads 230 bytes, so storeTable must return at least that
        // many.
        std::ofstream(file(), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), 230);
    }
    ~Folder() {
        // With an error code, a folder that cannot be removed does not throw out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string file() const { return dir + "/Registros.bin"; }
    // A missing file reads as no bytes, so a comparison with a stored table fails instead of the
    // test aborting.
    Bytes bytes() const {
        std::ifstream in(file(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Can show that a new file took the place of the old one even when the bytes are equal. A
    // failed stat leaves the zeroed struct, so the result is 0.
    ino_t inode() const {
        struct stat info {};
        ::stat(file().c_str(), &info);
        return info.st_ino;
    }
    std::string dir;
};

// Needs ten entries, as the vector is indexed unchecked from 0 while places run from 1 to 10.
// Place k is dated noon of k June 2025, so the dates differ.
TScoreTable tableOf(const std::vector<std::pair<std::string, int>>& entries) {
    TScoreTable t;
    for (int k = 1; k <= 10; ++k) {
        t[k].SetName(entries[static_cast<std::size_t>(k - 1)].first);
        t[k].Score = entries[static_cast<std::size_t>(k - 1)].second;
        t[k].Date = encodeDate(2025, 6, k) + 0.5;
    }
    return t;
}

// What one tick left behind, read from the form after it.
struct Seen {
    std::uint8_t mode;
    bool juegoPending;
    int lives, score;
    bool paddleGone, gameOverHandled;
    double lifeLostTime, now;
    std::vector<TextRecord> texts;
    bool has(const std::string& text) const {
        for (const TextRecord& t : texts)
            if (t.text == text) return true;
        return false;
    }
    // The pointer leads into this object's texts and is null when nothing was drawn at exactly
    // that position.
    const TextRecord* at(int x, int y) const {
        for (const TextRecord& t : texts)
            if (t.x == x && t.y == y) return &t;
        return nullptr;
    }
};

// A game started with Z on the title, then no input at all.
struct GameRun {
    GameRun(const Folder& folder, std::vector<std::string> extra) {
        FakePlatform stubs;  // pictures of the game's sizes and a recording for every wave
        // Copied because stubs goes away at the end of the constructor, while the host is run
        // later.
        resources.files = stubs.resources.files;
        std::vector<std::string> args = {"--frames", "1500", "--dir", folder.dir, "--at", "2:key-down Z", "--at", "4:key-up Z"};
        args.insert(args.end(), extra.begin(), extra.end());
        options = parseSimOptions(args);
        host = std::make_unique<SimHost>(options, resources);
        // The callback captures this, so a GameRun must stay where it was built.
        host->afterTick = [this](std::int64_t) {
            const TfrmDirectx& f = host->form();
            // The values are matched to the fields of Seen by position alone; both lists must
            // change together.
            seen.push_back({f.S.GameMode, f.S.JuegoPending, f.S.Lives, f.S.Score, f.S.PaddleGone, f.S.GameOverHandled,
                            f.S.LifeLostTime, host->clock().now(), host->display().takeTexts()});
            // The index is that of the entry just added, so a list filled in onTick lines up with
            // seen.
            if (onTick) onTick(seen.size() - 1);
        };
    }
    void run() { host->run(nullptr); }
    // The first tick from `from` on that passes the test; seen.size() when none does.
    template <typename F>
    std::size_t findTick(F test, std::size_t from = 0) const {
        for (std::size_t i = from; i < seen.size(); ++i)
            if (test(seen[i])) return i;
        return seen.size();
    }

    // resources and options come before host, which is built from them, and so are destroyed after
    // it.
    FakeResources resources;
    SimOptions options;
    std::unique_ptr<SimHost> host;
    std::vector<Seen> seen;
    std::function<void(std::size_t)> onTick;
};

// The local clock set back by an hour while the paddle explodes and while GAME OVER stands: the
// explosion still takes its second and GAME OVER its five, in elapsed time.
TEST(GameSim, ALocalClockSetBackStretchesNeitherTheExplosionNorGameOver) {
    const TScoreTable table = tableOf(std::vector<std::pair<std::string, int>>(10, {"Champ", 1000000}));
    Folder folder(table);
    GameRun r(folder, {});
    std::vector<double> elapsedMs;
    std::vector<bool> exploding;
    int steps = 0;
    std::size_t explosionFrom = 0, overFrom = 0;
    r.onTick = [&](std::size_t tick) {
        const GameState& S = r.host->form().S;
        elapsedMs.push_back(r.host->clock().elapsedMs());
        exploding.push_back(S.PaddleExploding);
        if (S.PaddleExploding && (tick == 0 || !exploding[tick - 1])) explosionFrom = tick;
        const Seen& s = r.seen[tick];
        if (s.paddleGone && s.lives == 0 && overFrom == 0) overFrom = tick;
        // Half a second into each explosion, a second into GAME OVER.
        if ((S.PaddleExploding && tick == explosionFrom + 30) || (overFrom && tick == overFrom + 60)) {
            r.host->clock().stepLocalTime(-1.0 / 24);
            ++steps;
        }
    };
    r.run();
    ASSERT_GT(overFrom, 0u) << "the game was lost";
    EXPECT_EQ(steps, 4) << "three explosions and GAME OVER";
    // Each explosion, from its first tick to the tick the paddle is gone (and a new one comes in
    // the same tick, but for the last life).
    int explosions = 0;
    for (std::size_t i = 1; i < exploding.size(); ++i) {
        if (!exploding[i] || exploding[i - 1]) continue;
        std::size_t end = i;
        while (end < exploding.size() && exploding[end] && !r.seen[end].paddleGone) ++end;
        ASSERT_LT(end, exploding.size());
        EXPECT_NEAR(elapsedMs[end] - elapsedMs[i], 1000, 2 * 16.667) << "the explosion from tick " << i;
        ++explosions;
    }
    EXPECT_EQ(explosions, 3);
    const std::size_t title = r.findTick([](const Seen& s) { return s.mode == gmLogo; }, overFrom);
    ASSERT_LT(title, r.seen.size()) << "the title came back";
    EXPECT_NEAR(elapsedMs[title] - elapsedMs[overFrom], 5000, 2 * 16.667) << "GAME OVER";
}

TEST(GameSim, AGameWithoutAPlaceEndsInGameOverAndReturnsToTheTitleFiveSecondsLater) {
    // Ten records of a million points leave no place for a game lost without input.
    std::vector<std::pair<std::string, int>> entries(10, {"Champ", 1000000});
    const TScoreTable table = tableOf(entries);
    Folder folder(table);
    const ino_t inode = folder.inode();
    GameRun r(folder, {});
    r.run();

    const std::size_t started = r.findTick([](const Seen& s) { return s.mode == gmJuego && !s.juegoPending; });
    ASSERT_LT(started, 10u) << "Z on the title starts a game";
    EXPECT_EQ(r.seen[started].lives, 3);
    // The balls are lost one by one: 3, 2, 1, then none.
    const std::size_t over = r.findTick([](const Seen& s) { return s.has("GAME OVER"); }, started);
    ASSERT_LT(over, r.seen.size()) << "the game is lost without input";
    int lives = 3;
    // Lives may stay or drop by one from tick to tick: 3, 3, 2 passes, 3, 1 fails. The last drop,
    // to 0, falls on the game-over tick and is checked after the loop.
    for (std::size_t i = started; i < over; ++i) {
        EXPECT_TRUE(r.seen[i].lives == lives || r.seen[i].lives == lives - 1) << i;
        lives = r.seen[i].lives;
    }
    EXPECT_EQ(r.seen[over].lives, 0);
    EXPECT_TRUE(r.seen[over].has("X0"));
    EXPECT_TRUE(r.seen[over].gameOverHandled);

    const std::size_t title = r.findTick([](const Seen& s) { return s.mode == gmLogo; }, over);
    ASSERT_LT(title, r.seen.size());
    for (std::size_t i = over; i < title; ++i) EXPECT_TRUE(r.seen[i].has("GAME OVER")) << i;
    // Date-times count days, so the factor 86400 turns the difference into seconds.
    const double shown = (r.seen[title].now - r.seen[over].lifeLostTime) * 86400.0;
    EXPECT_GT(shown, 5.0);
    EXPECT_LT(shown, 5.1) << "the first frame after five seconds goes back";
    EXPECT_TRUE(r.seen[title].juegoPending) << "the next game starts afresh";

    EXPECT_EQ(storeTable(r.host->form().ScoreTable), storeTable(table));
    EXPECT_EQ(folder.bytes(), storeTable(table)) << "Registros.bin is not written";
    // Equal bytes alone would not rule out that the same table was saved again as a new file.
    EXPECT_EQ(folder.inode(), inode);
}

TEST(GameSim, AGameWithAPlaceTakesTheNameAndShowsItOnTheRecordsScreen) {
    std::vector<std::pair<std::string, int>> entries = {{"Champ", 1000000}};
    // With a million above and zeros below, the score lands in place 2; P2 to P9 move down one and
    // P10 drops off the end.
    for (int k = 2; k <= 10; ++k) entries.push_back({"P" + std::to_string(k), 0});
    Folder folder(tableOf(entries));
    // Queued at tick 0, the answer waits until the game asks for the name.
    GameRun r(folder, {"--at", "0:answer Alice"});
    // The record file as it stood after each tick.
    std::vector<Bytes> files;
    r.onTick = [&](std::size_t) { files.push_back(folder.bytes()); };
    r.run();

    const std::size_t over = r.findTick([](const Seen& s) { return s.has("GAME OVER"); });
    ASSERT_LT(over, r.seen.size());
    EXPECT_EQ(r.seen[over].mode, gmRegistros) << "the name entry ends the game-over frame";
    // findTick gives seen.size() for no match, so equality means the text does not come back.
    EXPECT_EQ(r.findTick([](const Seen& s) { return s.has("GAME OVER"); }, over + 1), r.seen.size())
        << "the game-over frame is shown once";

    const TfrmDirectx& form = r.host->form();
    std::vector<std::string> names;
    for (int k = 1; k <= 10; ++k) names.push_back(form.ScoreTable[k].Name());
    EXPECT_EQ(names, (std::vector<std::string>{"Champ", "Alice", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9"}));
    const int score = r.seen[over].score;
    EXPECT_EQ(form.ScoreTable[2].Score, score);
    EXPECT_EQ(files[over], storeTable(form.ScoreTable)) << "saved before the records screen starts";
    EXPECT_EQ(folder.bytes().size(), 230u);

    // The records screen follows, the new name in the second row, the best record named again.
    const std::size_t records = r.findTick([](const Seen& s) { return s.at(50, 120) != nullptr; }, over);
    ASSERT_LT(records, r.seen.size());
    EXPECT_LE(records, over + 2);
    const Seen& screen = r.seen[records];
    // Searching backwards from position 0 tests for a prefix, which leaves whatever follows the
    // score out of the comparison.
    EXPECT_EQ(screen.at(50, 85)->text.rfind("1. Champ 1000000 ", 0), 0u) << screen.at(50, 85)->text;
    EXPECT_EQ(screen.at(50, 120)->text.rfind("2. Alice " + std::to_string(score) + " ", 0), 0u)
        << screen.at(50, 120)->text;
    ASSERT_NE(screen.at(50, 155), nullptr);
    EXPECT_EQ(screen.at(50, 155)->text.rfind("3. P2 0 ", 0), 0u);
    // Rows are 35 pixels apart from y = 85, so the tenth stands at 85 + 9 * 35 = 400.
    ASSERT_NE(screen.at(50, 400), nullptr);
    EXPECT_EQ(screen.at(50, 400)->text.rfind("10. P9 0 ", 0), 0u);
    bool best = false;
    // The position of this line is not fixed here, so all texts are searched; score before name
    // tells it from row 1.
    for (const TextRecord& t : screen.texts) best |= t.text.rfind("1000000 Champ ", 0) == 0;
    EXPECT_TRUE(best) << "the best-record line shows entry 1 with its name";
    EXPECT_TRUE(form.DXTimer.Enabled());
}

}  // namespace
}  // namespace tam::test
