// The game's unit-level variables and form fields, under their own names, with their initial
// values. One object, owned by the form; every routine and sprite reaches it by reference.
#pragma once

#include <cstdint>

namespace tam {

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
};

}  // namespace tam
