// The end of a game: its place among the records, the name entry and the save.
#include <string>

#include "attract/score_table.h"
#include "shell/errors.h"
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

    // Other games may have saved since this one read the file: the result is ranked into the table
    // as the file holds it now, read and written with their saves held off (the dialog was not).
    struct Held {
        FileStore& files;
        ~Held() { files.unlock(); }
    } held{platform.files};
    platform.files.lock(kScoreFileName);
    std::string refused;
    const bool fromFile = reloadTable(platform.files, ScoreTable, refused);
    const int ranked = placeFor(ScoreTable, S.Score);
    if (ranked <= 10) {
        // The slot's name bytes past the new name keep what the entry there had, as the file shows.
        TScoreEntry entry = ScoreTable[ranked];
        entry.SetName(name);
        entry.Score = S.Score;
        entry.Date = platform.clock.now();
        insertEntry(ScoreTable, ranked, entry);
    }
    // A file that could not be read keeps its records; the new one is shown from memory.
    if (!fromFile) throw GameError(refused);
    if (ranked <= 10) SaveScoreTable();

    S.GameMode = gmRegistros;
    S.LogoPending = true;
    S.DemoPending = true;
    S.RegistrosPending = true;
    S.RegistrosStart = platform.clock.elapsed();
}

}  // namespace tam
