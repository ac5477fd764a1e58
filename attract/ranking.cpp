// The end of a game: its place among the records, the name entry and the save.
#include <string>

#include "attract/score_table.h"
#include "shell/form.h"

namespace tam {

void TfrmDirectx::EnterHighScore() {
    S.GameOverHandled = true;
    const int place = placeFor(ScoreTable, S.Score);
    if (place > 10) return;

    std::string name;
    bool ok = false;
    // No frame runs while the dialog is up; the timer comes back however the dialog ends.
    DXTimer.SetEnabled(false, platform.clock.tickCount());
    try {
        while (!(ok && acceptableName(name))) {
            std::string text = name;
            ok = platform.window.inputQuery("Congratulations, you get the place " + std::to_string(place),
                                            "Please write your name (10 characters maximum):", text);
            if (ok) name = text;
        }
    } catch (...) {
        DXTimer.SetEnabled(true, platform.clock.tickCount());
        throw;
    }
    DXTimer.SetEnabled(true, platform.clock.tickCount());

    // The slot's name bytes past the new name keep what the entry there had, as the file shows.
    TScoreEntry entry = ScoreTable[place];
    entry.SetName(name);
    entry.Score = S.Score;
    entry.Date = platform.clock.now();
    insertEntry(ScoreTable, place, entry);
    SaveScoreTable();

    S.GameMode = gmRegistros;
    S.LogoPending = true;
    S.DemoPending = true;
    S.RegistrosPending = true;
    S.RegistrosStart = platform.clock.now();
}

}  // namespace tam
