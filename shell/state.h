// All of the game's state, with its initial values: one object, owned by the form, that every
// routine and sprite reaches by reference. Times are days on the clock's elapsed() scale.
#pragma once

#include <cstdint>

#include "shell/errors.h"
#include "shell/score_entry.h"

namespace tam {

// An array indexed Lo..Hi (rows, columns and places count from 1); an index outside raises the
// range error the form reports.
template <typename T, int Lo, int Hi>
struct CheckedArray {
    static_assert(Lo <= Hi);
    T items[Hi - Lo + 1]{};

    static constexpr int low() { return Lo; }
    static constexpr int high() { return Hi; }
    constexpr T& operator[](int i) {
        if (i < Lo || i > Hi) raiseRangeError();
        return items[i - Lo];
    }
    constexpr const T& operator[](int i) const {
        if (i < Lo || i > Hi) raiseRangeError();
        return items[i - Lo];
    }
};

enum : std::uint8_t { gmLogo = 0, gmDemo = 1, gmJuego = 2, gmRegistros = 3 };

struct GameState {
    // Screen selection.
    std::uint8_t GameMode = gmLogo;
    bool LogoPending = true;
    bool DemoPending = true;
    bool JuegoPending = true;
    bool RegistrosPending = true;

    // Sound and commands.
    bool MusicOn = true;
    bool Paused = false;
    int ThemeIndex = 1;
    bool PauseTextVisible = true;
    double PauseBlinkTime = 0;
    double FpsShownSince = 0;

    // Levels and the brick grid.
    int GridLeft = 0;  // X of grid column 1: the left wall's width
    int Level = 1;
    int BricksLeft = 0;
    CheckedArray<CheckedArray<bool, 1, 10>, 1, 8> BrickGrid;  // [row][column]: a brick stands there

    // The game in progress and the running play.
    int Score = 0;
    int Lives = 0;
    double BallSpeed = 2.5;
    TScoreEntry BestRecord;
    bool BallLost = false;
    bool PaddleExploding = false;
    double ExplosionStart = 0;
    bool PaddleGone = false;
    double LifeLostTime = 0;
    double LastBrickHitTime = 0;
    bool BrickHitThisStep = false;
    bool ExtraLifeBlink = false;
    double ExtraLifeTime = 0;
    double LivesBlinkTime = 0;
    bool LivesVisible = false;

    std::uint32_t LastStepTick = 0;  // tick counter at the last engine step of play
    bool GameOverHandled = false;

    // The attract screens.
    double LogoStart = 0;
    double TitleStart = 0;
    bool PresentaPhase = true;
    int LogoFrameCount = 1;  // never reset: the title's wave goes on across visits
    double RegistrosStart = 0;
    double DemoStart = 0;

    // Where the ball stood after its last step (the demo's autopilot reads it).
    double BallX = 0, BallY = 0;
};

inline constexpr int InitialLives = 3;

// The ten best records, best first.
using TScoreTable = CheckedArray<TScoreEntry, 1, 10>;

}  // namespace tam
