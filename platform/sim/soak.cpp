/*
 * Plays the whole program from a seed and stops the run at the first rule found broken. Before a
 * tick, beforeTick lets go of what is due, queues names for the dialog, sends events through the
 * host and notes the form's state; afterTick compares that note with the new state to count what
 * happened, then checks dialogs, sprites, the score file and the music. A failed check ends in
 * broken, which throws SimAbort with the last events and a command to repeat the run. Choices come
 * from one generator, so adding, dropping or reordering a draw changes the rest of the run for the
 * same seed.
 */
#include "platform/sim/soak.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "attract/score_table.h"
#include "gameplay/levels.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"
#include "playfield/ball.h"
#include "playfield/paddle.h"
#include "playfield/roster.h"
#include "shell/ansi.h"
#include "shell/form.h"

namespace tam {

namespace {

// Ten entries of 900 down to 0 points: the first games earn places, later ones must beat them.
std::vector<std::uint8_t> lowTable(double date) {
    // The scores must not rise from one place to the next, since checkRecordFile demands that
    // order.
    TScoreTable t;
    for (int k = 1; k <= 10; ++k) {
        t[k].SetName("Soak " + std::to_string(k));
        t[k].Score = (10 - k) * 100;
        t[k].Date = date;
    }
    return storeTable(t);
}

const char* screenName(std::uint8_t mode) {
    switch (mode) {
        case gmLogo: return "title";
        case gmDemo: return "demo";
        case gmJuego: return "play";
        case gmRegistros: return "records";
        default: return "no screen";
    }
}

// Six significant digits: 319.9999999 prints as 320, so a position in a message can look exactly
// on a limit it has just missed.
std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

// Names the dialog refuses, then names it takes: blanks around and inside, characters beyond
// ASCII, one that the code page cannot hold.
const char* const kRefused[] = {"", "   ", "\t", "ABCDEFGHIJK", " twelve chars"};
// Each part is one character. The longest name queueAnswers builds is a blank, "Soak" and five
// parts, 1 + 4 + 5 = 10 characters, the most checkRecordFile accepts in an entry.
const char* const kNameParts[] = {"a", "Z", "q", "7", " ", "é", "ñ", "ß", "€", "Ω", "Ü", "x"};

}  // namespace

Soak::Soak(SimHost& host, const SimOptions& options)
    : host_(host),
      form_(host.form()),
      window_(host.window()),
      file_(options.dir + "/" + kScoreFileName),
      folder_(options.dir),
      seed_(options.seed),
      random_(0x50A4'0000'0000ull ^ options.seed),
      frames_(options.frames) {
    // lstat does not follow links, so even a dangling link counts as present. Only ENOENT leads to
    // a new table; after another error the folder is left as it is.
    struct stat info {};
    if (::lstat(file_.c_str(), &info) != 0 && errno == ENOENT) {
        const auto bytes = lowTable(options.start);
        std::ofstream(file_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 230);
    }
}

// ---- Input ---------------------------------------------------------------------------------------

void Soak::send(const std::string& event) {
    // Applied at once, within the current tick. The list keeps the last 12 events for broken to
    // print.
    host_.apply(parseEvent(tick_, event));
    recent_.push_back(std::to_string(tick_) + " " + event);
    if (recent_.size() > 12) recent_.pop_front();
}

void Soak::hold(const std::string& down, const std::string& up, int ticks) {
    // The release waits in releases_ until beforeTick reaches its tick: with ticks = 1, a key
    // pressed before tick 50 goes up before tick 51, so one tick sees it down.
    send(down);
    releases_.push_back({tick_ + ticks, up});
}

void Soak::steer(Want want) {
    // The mouse has nothing to hold, so each call with a direction sends a fresh move of 1 to 30,
    // even when the wish has not changed.
    if (device_ == Device::mouse) {
        // A mouse moves the paddle only in the reads that saw it move.
        if (want != Want::none) send("mouse-move " + std::to_string((want == Want::left ? -1 : 1) * uniform(1, 30)) + " 0");
        want_ = want;
        return;
    }
    // Keys and the stick stay where they were put, so an unchanged wish sends nothing.
    if (want == want_) return;
    if (device_ == Device::joystick) {
        send(want == Want::none ? "joy-axis 0 0" : want == Want::left ? "joy-axis -32768 0" : "joy-axis 32767 0");
        want_ = want;
        return;
    }
    // Indexed by Device: keys, vimKeys and keypad must stay its first three values, in this order.
    // The joystick and the mouse have returned above.
    static const char* const kKeys[][2] = {{"Left", "Right"}, {"H", "L"}, {"KP4", "KP6"}};
    const auto& keys = kKeys[static_cast<int>(device_)];
    // The old key goes up before the new one goes down: from left to right, the first device sends
    // "key-up Left", then "key-down Right".
    if (want_ != Want::none) send(std::string("key-up ") + keys[want_ == Want::left ? 0 : 1]);
    if (want != Want::none) send(std::string("key-down ") + keys[want == Want::left ? 0 : 1]);
    want_ = want;
}

void Soak::newLife() {
    // Must come before the new device is drawn: steer lets go through device_, so after the change
    // the old key or stick would stay held.
    steer(Want::none);
    // The range 0 to 4 covers the five Device values and has to grow with them.
    device_ = static_cast<Device>(uniform(0, 4));
    // Mostly a player who follows the ball until a time of its own, then lets it go: games end,
    // some late enough to clear levels and earn places.
    tracking_ = chance(0.85);
    aim_ = uniform(-30, 30);
    const double r = std::uniform_real_distribution<double>(0, 1)(random_);
    // Half the lives give up after 30 to 600 steps, 35 in 100 after 600 to 2500, the rest after
    // 2500 to 10000.
    giveUpAt_ = r < 0.5 ? uniform(30, 600) : r < 0.85 ? uniform(600, 2500) : uniform(2500, 10000);
    steps_ = 0;
    lives_ = form_.S.Lives;
}

void Soak::resume() {
    // Six equally likely ways to go on. If the game is still paused afterwards, playInput draws a
    // new time and tries again.
    switch (uniform(0, 5)) {
        case 0: hold("key-down Z", "key-up Z", uniform(1, 4)); break;
        case 1: hold("key-down Space", "key-up Space", uniform(1, 4)); break;
        case 2: hold("mouse-down 1", "mouse-up 1", uniform(1, 4)); break;
        case 3: hold("joy-down 1", "joy-up 1", uniform(1, 4)); break;
        case 4: hold("key-down ctrl+P", "key-up P", 1); break;
        default: send("menu pause"); break;
    }
}

void Soak::startGame() {
    // Six equally likely ways to start. If no game follows, attractInput draws a new waiting time
    // and comes back here.
    switch (uniform(0, 5)) {
        case 0: hold("key-down Z", "key-up Z", uniform(1, 5)); break;
        case 1: hold("key-down Space", "key-up Space", uniform(1, 5)); break;
        case 2: hold("mouse-down 1", "mouse-up 1", uniform(1, 5)); break;
        case 3: hold("joy-down 1", "joy-up 1", uniform(1, 5)); break;
        case 4: hold("key-down ctrl+J", "key-up J", 1); break;
        default: send("menu new-game"); break;
    }
}

void Soak::playInput() {
    const GameState& s = form_.S;
    // A negative lives_ marks a game not yet seen by the player; a lower count marks a lost life.
    // Either one picks a new device, aim and patience.
    if (lives_ < 0 || s.Lives < lives_) newLife();
    // Kept up on each call, so a life gained and then lost (3, 4, 3) still counts as a loss.
    lives_ = s.Lives;
    if (s.Paused) {
        steer(Want::none);
        // Drawn once per pause, as -1 means no time is set: half the pauses last 1 to 30 ticks,
        // the others 30 to 600.
        if (resumeAt_ < 0) resumeAt_ = tick_ + (chance(0.5) ? uniform(1, 30) : uniform(30, 600));
        if (tick_ >= resumeAt_) {
            resume();
            resumeAt_ = -1;
        }
        return;
    }
    // Drops the time of a pause that ended some other way, so the next pause draws its own.
    resumeAt_ = -1;
    // About once in 1500 unpaused ticks of play: a pause by key, a pause by menu or a loss of
    // focus, a third each.
    if (chance(1.0 / 1500)) {
        const int how = uniform(0, 2);
        if (how == 0) hold("key-down ctrl+P", "key-up P", uniform(1, 3));
        else if (how == 1) send("menu pause");
        else {
            send("focus-out");
            // beforeTick sends the matching "focus-in" at this tick and, until then, sends no new
            // play input.
            focusInAt_ = tick_ + uniform(1, 200);
            ++counts_.focusLosses;
        }
        return;
    }
    if (chance(1.0 / 30000)) {
        ++counts_.newGamesInPlay;
        if (chance(0.5)) hold("key-down ctrl+J", "key-up J", 1);
        else send("menu new-game");
        return;
    }
    const TBolitaSprite* ball = nullptr;
    const TPlayerSprite* paddle = nullptr;
    const TSpriteEngine& engine = form_.SpriteEngine;
    for (int i = 0; i < engine.Count(); ++i) {
        const TSprite& sprite = engine.Items(i);
        // Dead sprites can still be in the list; following one would steer towards a ball that is
        // no longer in play.
        if (sprite.Dead()) continue;
        if (!ball) ball = dynamic_cast<const TBolitaSprite*>(&sprite);
        if (!paddle) paddle = dynamic_cast<const TPlayerSprite*>(&sprite);
    }
    if (!ball || !paddle || s.PaddleExploding) {
        steer(Want::none);
        return;
    }
    // Counts just the ticks with a live ball and paddle, so pauses and the paddle's explosion do
    // not use up the player's patience.
    ++steps_;
    const double middle = paddle->X + paddle->Width / 2.0;
    // The paddle's middle is led to the ball's middle plus aim_: with aim_ = 20 the paddle stands
    // 20 to the right, and the ball comes down left of its middle.
    double target = ball->X + ball->Width / 2.0 + aim_;
    if (!tracking_) {
        // A player who presses at random, changing its mind every few ticks.
        steer(chance(0.1) ? static_cast<Want>(uniform(0, 2)) : want_);
        return;
    }
    // Letting go means heading for the far side: a ball at X = 100 sends the paddle to 600, one at
    // 400 sends it to 40.
    if (steps_ > giveUpAt_) target = ball->X < 320 ? 600 : 40;
    // A band of 12 on each side keeps the paddle from trembling about its target: for 300 it goes
    // right below 288, left above 312, and rests between.
    steer(middle < target - 12 ? Want::right : middle > target + 12 ? Want::left : Want::none);
}

void Soak::attractInput() {
    steer(Want::none);
    // Makes playInput begin a new life when play starts, whatever the number of lives.
    lives_ = -1;
    // Zero means no time is drawn; a drawn one is at least 5 ticks ahead, so it cannot be taken
    // for zero.
    if (idleUntil_ == 0) {
        // Mostly a start from the title, sometimes after whole attract cycles.
        const double r = std::uniform_real_distribution<double>(0, 1)(random_);
        // 40 in 100 waits last 5 to 600 ticks, 30 in 100 last 600 to 3000, and 30 in 100 last 3000
        // to 12000.
        idleUntil_ = tick_ + (r < 0.4 ? uniform(5, 600) : r < 0.7 ? uniform(600, 3000) : uniform(3000, 12000));
    }
    if (chance(1.0 / 400)) {
        // Keys that do nothing here.
        static const char* const kIdle[] = {"Left", "Right", "Up", "Down", "X", "Enter", "H", "L"};
        const std::string key = kIdle[uniform(0, 7)];
        hold("key-down " + key, "key-up " + key, uniform(1, 10));
    }
    if (tick_ >= idleUntil_) {
        startGame();
        idleUntil_ = 0;
    }
}

// Called when neither a menu nor a lost focus is waiting to end. The draws are independent, so
// several of these events can fall on one tick.
void Soak::anyTime() {
    if (chance(1.0 / 8000)) hold("key-down F1", "key-up F1", 1);
    if (chance(1.0 / 6000)) hold("key-down ctrl+S", "key-up S", 1);
    if (chance(1.0 / 6000)) hold("key-down ctrl+F", "key-up F", 1);
    if (chance(1.0 / 20000)) {
        send("focus-out");
        focusInAt_ = tick_ + uniform(1, 200);
        ++counts_.focusLosses;
    }
    if (chance(1.0 / 9000)) {
        send("menu-open");
        // beforeTick has already passed its menu test for this tick, so a draw of 0 closes the
        // menu on the next tick, just as 1 does.
        menuCloseAt_ = tick_ + uniform(0, 60);
        ++counts_.menus;
    }
}

void Soak::queueAnswers() {
    // A new batch is queued once the last one is used up. It holds up to three cancels or refused
    // names, then one good name, so a dialog that asks again reaches an answer.
    if (!window_.answers.empty()) return;
    for (int n = uniform(0, 3); n > 0; --n) {
        if (chance(0.4)) window_.answers.emplace_back(std::nullopt);
        else window_.answers.emplace_back(kRefused[uniform(0, static_cast<int>(std::size(kRefused)) - 1)]);
    }
    std::string name = chance(0.2) ? " " : "";
    name += "Soak";
    for (int n = uniform(0, 5); n > 0; --n) name += kNameParts[uniform(0, static_cast<int>(std::size(kNameParts)) - 1)];
    window_.answers.emplace_back(name);
    // The game gets names in its code page, so the expected one is converted the same way. A
    // leading blank stays in: the check wants the name exactly as typed.
    expectedNames_.push_back(utf8ToAnsi(name));
}

void Soak::beforeTick(std::int64_t tick) {
    tick_ = tick;
    // The index stays put after an erase, since the next release has moved into that place.
    for (std::size_t i = 0; i < releases_.size();) {
        if (releases_[i].tick <= tick_) {
            send(releases_[i].event);
            releases_.erase(releases_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    // Before the events and the tick, so that a name dialog opened by either finds its answers
    // waiting.
    queueAnswers();
    // An open menu comes first, then a lost focus; while one of them lasts, the releases above are
    // the only other events sent. If both began on one tick, the menu closes before the focus
    // returns.
    if (menuCloseAt_ >= 0) {
        if (tick_ >= menuCloseAt_) {
            // "menu-close" stands twice, so 2 menus in 7 close without a choice and each command
            // gets 1 in 7.
            static const char* const kClose[] = {"menu-close", "menu-close", "menu pause", "menu sound",
                                                 "menu fps",   "menu about", "menu new-game"};
            send(kClose[uniform(0, static_cast<int>(std::size(kClose)) - 1)]);
            menuCloseAt_ = -1;
        }
    } else if (focusInAt_ >= 0) {
        if (tick_ >= focusInAt_) {
            send("focus-in");
            focusInAt_ = -1;
        }
    } else {
        anyTime();
        const GameState& s = form_.S;
        // A game still pending has no field to play on yet, so it gets the attract input.
        if (s.GameMode == gmJuego && !s.JuegoPending) playInput();
        else attractInput();
    }
    const GameState& s = form_.S;
    // Taken after the events are sent, so count sees the changes made by the tick and not those an
    // event made at once.
    before_ = {s.GameMode, s.LogoPending, s.DemoPending, s.JuegoPending, s.RegistrosPending,
               s.GameOverHandled, s.Level};
}

// ---- Checks --------------------------------------------------------------------------------------

void Soak::broken(const std::string& what) const {
    std::string why = "soak: tick " + std::to_string(tick_) + ", " + screenName(form_.S.GameMode) + ": " + what;
    why += "\n  the soak's last events:";
    for (const std::string& e : recent_) why += "\n    " + e;
    // Ticks count from 0, so a failure at tick 4999 needs 5000 frames. The folder must be empty
    // because the constructor keeps a score file it finds, and other scores would change the run.
    why += "\n  " + summary() + "\n  again: tamberlin-sim --soak --seed " + std::to_string(seed_) + " --frames " +
           std::to_string(tick_ + 1) + " --dir EMPTY-FOLDER --trace -";
    throw SimAbort{why};
}

void Soak::count() {
    const GameState& s = form_.S;
    const Before& b = before_;
    // A screen has started when its pending flag falls during the tick while the mode stays the
    // same; the other screens are counted this way too.
    if (b.mode == gmJuego && b.juegoPending && s.GameMode == gmJuego && !s.JuegoPending) {
        ++counts_.games;
        // A new game begun during play can have as many lives as the old one or more, which would
        // not look like a lost life; this forces a new player.
        lives_ = -1;
    }
    if (b.mode == gmLogo && b.logoPending && s.GameMode == gmLogo && !s.LogoPending) ++counts_.titles;
    if (b.mode == gmDemo && b.demoPending && s.GameMode == gmDemo && !s.DemoPending) ++counts_.demos;
    if (b.mode == gmRegistros && b.registrosPending && s.GameMode == gmRegistros && !s.RegistrosPending)
        ++counts_.recordScreens;
    if (!b.gameOverHandled && s.GameOverHandled) ++counts_.gameOvers;
    // The game must be running before and after the tick, so the return to the first level in a
    // new game is not a level change.
    if (b.mode == gmJuego && !b.juegoPending && s.GameMode == gmJuego && s.Level != b.level) ++counts_.levelChanges;
    // Compared with the end of the previous tick and not with before_, because an event sent in
    // beforeTick may itself pause the game before that note is taken.
    if (!pausedAfter_ && s.Paused) ++counts_.pauses;
    pausedAfter_ = s.Paused;
    if (s.GameMode == gmJuego && !s.JuegoPending) {
        counts_.bestScore = std::max(counts_.bestScore, s.Score);
        if (b.mode == gmJuego && !b.juegoPending) counts_.bestLevel = std::max(counts_.bestLevel, s.Level);
    }
}

void Soak::checkNameEntry() {
    // The records are taken as this tick's own: nothing here empties the list, so the checks rely
    // on its being cleared between ticks.
    if (window_.dialogs.empty()) return;
    ++counts_.nameEntries;
    // Each record but the last is a refusal or a cancel: three dialogs make two refused names.
    counts_.rejectedNames += static_cast<int>(window_.dialogs.size()) - 1;
    const DialogRecord& last = window_.dialogs.back();
    if (!last.ok || !last.answer) broken("the name dialog ended without a name");
    if (expectedNames_.empty() || *last.answer != expectedNames_.front())
        broken("the name taken is \"" + ansiToUtf8(*last.answer) + "\", not the first acceptable one queued");
    expectedNames_.erase(expectedNames_.begin());
    const std::string prefix = "Congratulations, you get the place ";
    if (last.caption.rfind(prefix, 0) != 0) broken("the dialog's caption is \"" + last.caption + "\"");
    // atoi stops at the first character that is not a digit and gives 0 when there is none, which
    // the range test below rejects.
    const int place = std::atoi(last.caption.c_str() + prefix.size());
    if (place < 1 || place > 10) broken("the dialog names place " + std::to_string(place));
    const TScoreEntry& entry = form_.ScoreTable[place];
    if (entry.Name() != *last.answer || entry.Score != form_.S.Score)
        broken("place " + std::to_string(place) + " holds \"" + ansiToUtf8(entry.Name()) + "\" with " +
               std::to_string(entry.Score) + ", not the name entered with the game's " + std::to_string(form_.S.Score));
    if (form_.S.GameMode != gmRegistros) broken("after the name entry the records screen does not follow");
}

void Soak::checkRecordFile() {
    struct stat info {};
    // lstat again, so that a link put in the file's place fails the test for a regular file.
    if (::lstat(file_.c_str(), &info) != 0) broken("Registros.bin is gone");
    if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(kScoreFileSize))
        broken("Registros.bin is " + std::to_string(info.st_size) + " bytes, not a file of 230");
    const std::int64_t mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    const bool saved = !window_.dialogs.empty();
    // A file put in place of the old one shows by its inode even if the times agree; one rewritten
    // in place shows by its time, compared in nanoseconds.
    const bool changed = info.st_ino != fileInode_ || mtime != fileMtime_;
    if (saved) ++counts_.saves;
    if (saved && !changed) broken("a name entry did not replace Registros.bin");
    // The content is read again only after a change, which spares most ticks the reading.
    if (!changed) return;
    // At tick 0 the remembered inode and time are still zero, so the file counts as changed; that
    // first reading sets the base for later ticks.
    if (!saved && tick_ > 0) broken("Registros.bin changed without a name entry");
    fileInode_ = info.st_ino;
    fileMtime_ = mtime;

    std::ifstream in(file_, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() != kScoreFileSize) broken("Registros.bin read back " + std::to_string(bytes.size()) + " bytes");
    for (int k = 1; k <= 10; ++k) {
        const TScoreEntry e = TScoreEntry::load(bytes.data() + (k - 1) * TScoreEntry::kStoredSize);
        if (e.NameLength < 1 || e.NameLength > 10 || !std::isfinite(e.Date))
            broken("Registros.bin entry " + std::to_string(k) + " is damaged");
        // Equal scores may follow each other; only a rise is an error.
        if (k > 1 && e.Score > TScoreEntry::load(bytes.data() + (k - 2) * TScoreEntry::kStoredSize).Score)
            broken("Registros.bin entry " + std::to_string(k) + " scores more than the one above it");
    }
    if (bytes != storeTable(form_.ScoreTable)) broken("Registros.bin is not the table the game holds");
    // Looks for names that begin with the score file's name and a dot, which a save must not leave
    // behind. If the folder cannot be opened, this check is passed over.
    if (DIR* dir = ::opendir(folder_.c_str())) {
        std::string stranger;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind(std::string(kScoreFileName) + ".", 0) == 0) stranger = name;
        }
        ::closedir(dir);
        if (!stranger.empty()) broken("the save left " + stranger + " beside Registros.bin");
    }
}

void Soak::checkSprites() {
    const GameState& s = form_.S;
    // Until the next screen starts, the last one's sprites stay: nothing to compare them with.
    if (!screenRunning()) return;
    struct {
        int top = 0, left = 0, right = 0, stars = 0, paddles = 0, balls = 0, lives = 0;
        int bricks = 0, exploding = 0, solids = 0, strangers = 0;
    } n;
    const TSprite *top = nullptr, *left = nullptr, *right = nullptr;
    const TBolitaSprite* ball = nullptr;
    const TPlayerSprite* paddle = nullptr;
    // Rows and columns count from 1, so index 0 stays unused.
    int cell[kGridRows + 1][kGridColumns + 1] = {};
    const TSpriteEngine& engine = form_.SpriteEngine;
    for (int i = 0; i < engine.Count(); ++i) {
        const TSprite& sprite = engine.Items(i);
        if (sprite.Dead()) continue;
        int row = 0, col = 0;
        bool standing = false;
        if (sprite.is<TBarraHorizontalSprite>()) ++n.top, top = &sprite;
        else if (sprite.is<TBarraVerticalIzqSprite>()) ++n.left, left = &sprite;
        else if (sprite.is<TBarraVerticalDerSprite>()) ++n.right, right = &sprite;
        else if (sprite.is<TScrollBackground>()) ++n.stars;
        else if (auto* p = dynamic_cast<const TPlayerSprite*>(&sprite)) ++n.paddles, paddle = p;
        else if (auto* b = dynamic_cast<const TBolitaSprite*>(&sprite)) ++n.balls, ball = b;
        else if (sprite.is<TVidaSprite>()) ++n.lives;
        else if (auto* e = dynamic_cast<const TEnemySprite*>(&sprite)) {
            // An exploding brick has already left the grid and BricksLeft, so it is tallied apart
            // and claims no cell.
            if (e->Exploding) {
                ++n.exploding;
            } else {
                ++n.bricks;
                row = e->Row, col = e->Col, standing = true;
            }
        } else if (auto* t = dynamic_cast<const TNormalSprite*>(&sprite)) {
            ++n.bricks;
            row = t->Row, col = t->Col, standing = true;
        } else if (auto* d = dynamic_cast<const TSolidoSprite*>(&sprite)) {
            ++n.solids;
            row = d->Row, col = d->Col, standing = true;
        } else {
            ++n.strangers;
        }
        if (standing) {
            if (row < 1 || row > kGridRows || col < 1 || col > kGridColumns)
                broken("a brick stands outside the grid, at row " + std::to_string(row) + " column " + std::to_string(col));
            if (++cell[row][col] > 1) broken("two bricks stand in row " + std::to_string(row) + " column " + std::to_string(col));
        }
    }
    const std::string screen = screenName(s.GameMode);
    const bool field = s.GameMode == gmDemo || s.GameMode == gmJuego;
    // Also guards the code below: broken does not return, so from here on top, left and right are
    // set.
    if (n.top != 1 || n.left != 1 || n.right != 1 || n.stars != 3)
        broken("the " + screen + " has " + std::to_string(n.top + n.left + n.right) + " walls and " +
               std::to_string(n.stars) + " star layers, not 3 and 3");
    if (n.strangers) broken("a sprite of no known kind on the " + screen);
    if (!field && n.paddles + n.balls + n.lives + n.bricks + n.exploding + n.solids > 0)
        broken("the " + screen + " holds sprites of a game: " + std::to_string(n.paddles) + " paddles, " +
               std::to_string(n.balls) + " balls, " + std::to_string(n.bricks + n.exploding + n.solids) + " bricks, " +
               std::to_string(n.lives) + " life icons");
    if (!field) return;
    if (n.lives != (s.GameMode == gmJuego ? 1 : 0))
        broken(std::to_string(n.lives) + " life icons on the " + screen);
    // None is allowed too, since the ball or the paddle may be gone for a while.
    if (n.paddles > 1 || n.balls > 1)
        broken(std::to_string(n.paddles) + " paddles and " + std::to_string(n.balls) + " balls on the " + screen);

    // The bricks: the layout's solids, BricksLeft the breakable ones standing, the grid where they stand.
    if (s.Level < 1 || s.Level > 12) broken("level " + std::to_string(s.Level));
    int layoutSolids = 0, layoutBreakable = 0;
    for (int r = 1; r <= kGridRows; ++r)
        for (const char c : LevelTable[s.Level][r]) {
            // In a layout '2' is a solid brick, '1' and '3' are breakable; each comparison adds 1
            // or 0.
            layoutSolids += c == '2';
            layoutBreakable += c == '1' || c == '3';
        }
    // Solids must match the layout exactly for as long as the level lasts, whereas breakable ones
    // may be fewer, as the test further down allows.
    if (n.solids != layoutSolids)
        broken(std::to_string(n.solids) + " solid bricks on level " + std::to_string(s.Level) + ", whose layout has " +
               std::to_string(layoutSolids));
    if (n.bricks != s.BricksLeft)
        broken("BricksLeft is " + std::to_string(s.BricksLeft) + " but " + std::to_string(n.bricks) +
               " breakable bricks stand");
    if (n.bricks + n.exploding > layoutBreakable)
        broken(std::to_string(n.bricks + n.exploding) + " breakable bricks on level " + std::to_string(s.Level) +
               ", whose layout has " + std::to_string(layoutBreakable));
    // Checked both ways: a cell marked without a brick fails, and so does a brick without its
    // mark.
    for (int r = 1; r <= kGridRows; ++r)
        for (int c = 1; c <= kGridColumns; ++c)
            if (s.BrickGrid[r][c] != (cell[r][c] == 1))
                broken("the brick grid says row " + std::to_string(r) + " column " + std::to_string(c) +
                       (s.BrickGrid[r][c] ? " holds a brick; none stands there" : " is empty; a brick stands there"));

    if (ball) {
        const double x = ball->X, y = ball->Y;
        const auto where = [&] {
            return "the ball at (" + number(x) + ", " + number(y) + ") moving (" + number(ball->DX) + ", " +
                   number(ball->DY) + ")";
        };
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(ball->DX) || !std::isfinite(ball->DY) || ball->DX == 0)
            broken(where());
        if (x < 0 || x > 639 || y < 0 || y > 480) broken(where() + " is off the surface");
        // In a corner the ball meets one wall only and may lie in the other one for a step (the top
        // wall's box stops where the side walls begin); a second step there is a ball stuck in it.
        const bool open = x + ball->Width > left->X + left->Width && x < right->X && y + ball->Height > top->Y + top->Height;
        // The ball is open while some part of it sticks out of the walls: with a left wall ending
        // at 20 and a ball 10 wide, X = 11 is open and X = 10 is not. A ball that has not moved,
        // as in a pause, adds no step.
        const bool moved = ball != lastBall_ || x != lastBallX_ || y != lastBallY_;
        if (open) stepsInWall_ = 0;
        else if (moved && ++stepsInWall_ > 1)
            broken(where() + " has been inside a wall for " + std::to_string(stepsInWall_) + " steps");
        // The pointer is kept to tell one ball from the next and is not followed, as that sprite
        // may be gone by then.
        lastBall_ = ball;
        lastBallX_ = x;
        lastBallY_ = y;
    }
    // The margin of 1e-9 forgives rounding when the paddle rests against a wall.
    if (paddle && !s.PaddleExploding &&
        (paddle->X < left->X + left->Width - 1e-9 || paddle->X + paddle->Width > right->X + 1e-9))
        broken("the paddle at " + number(paddle->X) + " is inside a wall");
}

bool Soak::screenRunning() const {
    // Each screen has its own pending flag; a mode that is not the title, the demo or play is
    // judged by the records flag.
    const GameState& s = form_.S;
    return s.GameMode == gmLogo    ? !s.LogoPending
           : s.GameMode == gmDemo  ? !s.DemoPending
           : s.GameMode == gmJuego ? !s.JuegoPending
                                   : !s.RegistrosPending;
}

void Soak::checkThemes() {
    // A theme loops only in a game with the sound on and not paused, and then it is the level's;
    // the screen that comes next stops it when it starts.
    if (!screenRunning()) return;
    const GameState& s = form_.S;
    // The test runs both ways: a theme may not loop when it is not due, and the level's theme must
    // loop when it is.
    const bool music = s.GameMode == gmJuego && !s.Paused && s.MusicOn;
    for (int i = 1; i <= 4; ++i) {
        const bool looped = form_.DXWaveList.Find(ThemeNames[i]).Looped();
        if (looped && (!music || i != s.ThemeIndex))
            broken(std::string("the theme ") + ThemeNames[i] + " plays" + (music ? " with theme " + std::to_string(s.ThemeIndex) + " due" : s.Paused ? " in a paused game" : s.GameMode != gmJuego ? " on the " + std::string(screenName(s.GameMode)) : " with the sound off"));
        if (!looped && music && i == s.ThemeIndex)
            broken(std::string("the theme ") + ThemeNames[i] + " is silent in a game with the sound on");
    }
}

void Soak::afterTick(std::int64_t tick) {
    tick_ = tick;
    counts_.ticks = tick + 1;
    // Comes before the checks, so the summary in a failure message includes this tick.
    count();
    // The About box is the one message a run may show; a box with another title ends it.
    for (const MessageRecord& m : window_.messages)
        if (m.title != kAboutTitle) broken("an error box: \"" + m.text + "\"");
    checkNameEntry();
    checkSprites();
    checkRecordFile();
    const GameState& s = form_.S;
    // Must precede checkThemes: an index outside 1 to 4 would match no theme there, and a silent
    // game would pass.
    if (s.Score < 0 || s.Score % 100 != 0 || s.Lives < 0 || s.ThemeIndex < 1 || s.ThemeIndex > 4)
        broken("score " + std::to_string(s.Score) + ", lives " + std::to_string(s.Lives) + ", theme " +
               std::to_string(s.ThemeIndex));
    checkThemes();
    // Reached on the last tick after the checks have held: with 100 frames, that is tick 99.
    if (tick + 1 == frames_) std::fprintf(stderr, "%s; every invariant held\n", summary().c_str());
}

std::string Soak::summary() const {
    const SoakCounts& c = counts_;
    return "soak, seed " + std::to_string(seed_) + ": " + std::to_string(c.ticks) + " ticks, " +
           std::to_string(c.games) + " games (" + std::to_string(c.newGamesInPlay) + " new games in play), " +
           std::to_string(c.gameOvers) + " game overs, " + std::to_string(c.nameEntries) + " name entries (" +
           std::to_string(c.rejectedNames) + " names refused), " + std::to_string(c.saves) + " saves, " +
           std::to_string(c.levelChanges) + " level changes (best level " + std::to_string(c.bestLevel) +
           ", best score " + std::to_string(c.bestScore) + "), " + std::to_string(c.pauses) + " pauses, " +
           std::to_string(c.focusLosses) + " focus losses, " + std::to_string(c.menus) + " menus, " +
           std::to_string(c.titles) + " titles, " + std::to_string(c.recordScreens) + " record screens, " +
           std::to_string(c.demos) + " demos";
}

}  // namespace tam
