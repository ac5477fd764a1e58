// The soak run of tamberlin-sim: seeded random input over the whole program (the attract cycle,
// games, pauses, menus, name entries) and the program's invariants checked after every tick.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/sim/script.h"

namespace tam {

class SimHost;
class SimWindow;
class TfrmDirectx;
struct SimOptions;

struct SoakCounts {
    std::int64_t ticks = 0;
    int games = 0, gameOvers = 0, nameEntries = 0, rejectedNames = 0, levelChanges = 0, pauses = 0;
    int newGamesInPlay = 0, titles = 0, recordScreens = 0, demos = 0, saves = 0, menus = 0, focusLosses = 0;
    int bestScore = 0, bestLevel = 1;
};

class Soak {
public:
    // Puts a low-score "Registros.bin" in the folder when there is none, so that early games end in
    // name entries; the host calls the two hooks around every tick.
    Soak(SimHost& host, const SimOptions& options);

    void beforeTick(std::int64_t tick);
    // Raises SimAbort naming the first invariant that does not hold.
    void afterTick(std::int64_t tick);

    const SoakCounts& counts() const { return counts_; }
    std::string summary() const;

private:
    enum class Device { keys, vimKeys, keypad, joystick, mouse };
    enum class Want { none, left, right };

    // Input.
    void send(const std::string& event);
    void hold(const std::string& down, const std::string& up, int ticks);
    void steer(Want want);
    void playInput();
    void attractInput();
    void startGame();
    void resume();
    void anyTime();
    void queueAnswers();
    void newLife();

    // Checks.
    [[noreturn]] void broken(const std::string& what) const;
    void checkSprites();
    void checkRecordFile();
    void checkNameEntry();
    void checkThemes();
    bool screenRunning() const;
    void count();

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

    SimHost& host_;
    TfrmDirectx& form_;
    SimWindow& window_;
    std::string file_, folder_;
    std::uint32_t seed_;
    std::mt19937_64 random_;
    std::int64_t tick_ = 0;
    std::int64_t frames_ = 0;
    SoakCounts counts_;

    // What the soak holds down, and when it lets go.
    struct Release {
        std::int64_t tick;
        std::string event;
    };
    std::vector<Release> releases_;
    std::deque<std::string> recent_;  // the last events sent, for the failure message

    // The player.
    Device device_ = Device::keys;
    Want want_ = Want::none;
    bool tracking_ = false;
    int aim_ = 0;               // where on the paddle it wants the ball, from the middle
    std::int64_t giveUpAt_ = 0;  // the step after which it lets the ball go
    std::int64_t steps_ = 0;    // play steps of this life
    std::int64_t idleUntil_ = 0;
    std::int64_t resumeAt_ = -1;
    std::int64_t menuCloseAt_ = -1;
    std::int64_t focusInAt_ = -1;
    int lives_ = -1;

    // The state before the tick, to tell what the tick did.
    struct Before {
        std::uint8_t mode = 0;
        bool logoPending = true, demoPending = true, juegoPending = true, registrosPending = true;
        bool gameOverHandled = false;
        int level = 1;
    } before_;
    bool pausedAfter_ = false;
    std::vector<std::string> expectedNames_;  // the names queued, as the game gets them

    // The ball as last seen, and the steps it has lain in a wall.
    const void* lastBall_ = nullptr;
    double lastBallX_ = 0, lastBallY_ = 0;
    int stepsInWall_ = 0;

    // The record file as last read.
    ino_t fileInode_ = 0;
    std::int64_t fileMtime_ = 0;
};

}  // namespace tam
