// The key handler and the menu commands.
#include <stdexcept>

#include "shell/datetime.h"
#include "shell/form.h"

namespace tam {

void TfrmDirectx::FormKeyDown(std::uint16_t key, TShiftState shift) {
    HostCallScope call(*this, HostCall::Kind::key, key, shift);
    for (const MenuEntry& e : kMenuEntries) {
        if (e.handler && e.shortcut.key != 0 && e.shortcut.key == key && (!e.shortcut.ctrl || shift.ctrl)) {
            (this->*e.handler)();
            return;
        }
    }
}

const MenuEntry* menuEntryNamed(std::string_view name) {
    for (const MenuEntry& e : kMenuEntries)
        if (e.handler && name == e.name) return &e;
    return nullptr;
}

const MenuEntry* menuEntryOfWord(std::string_view word) {
    for (const MenuEntry& e : kMenuEntries)
        if (e.handler && word == e.word) return &e;
    return nullptr;
}

const MenuEntry& menuEntryOf(MenuId id) {
    for (const MenuEntry& e : kMenuEntries)
        if (e.checkable && e.id == id) return e;
    throw std::logic_error("no menu entry shows this mark");
}

void TfrmDirectx::optJuegoNuevoClick() {
    HostCallScope call(*this, HostCall::Kind::menu, 0, {}, "optJuegoNuevo");
    // The flag makes the next dispatch run IniciaJuego instead of Juego, so choosing this during a
    // game begins again.
    S.JuegoPending = true;
    S.GameMode = gmJuego;
}

void TfrmDirectx::mnuAcercaClick() {
    HostCallScope call(*this, HostCall::Kind::menu, 0, {}, "mnuAcerca");
    platform.window.messageBox(kAboutTitle, kAboutText);
}

void TfrmDirectx::Salir1Click() {
    HostCallScope call(*this, HostCall::Kind::menu, 0, {}, "Salir1");
    Close();
}

void TfrmDirectx::optSonidoClick() {
    HostCallScope call(*this, HostCall::Kind::menu, 0, {}, "optSonido");
    optSonido.SetChecked(!optSonido.Checked());
    S.MusicOn = optSonido.Checked();
    if (S.GameMode == gmJuego) {
        // Sound switched on during a pause still goes to StopTheme; optPausaClick starts the theme
        // when play resumes.
        if (S.MusicOn && !S.Paused) StartTheme();
        else StopTheme();
    } else {
        // Outside a game only the check mark keeps the choice.
        S.MusicOn = false;
    }
}

void TfrmDirectx::optPausaClick() {
    HostCallScope call(*this, HostCall::Kind::menu, 0, {}, "optPausa");
    optPausa.SetChecked(!optPausa.Checked());
    S.Paused = optPausa.Checked();
    if (S.GameMode != gmJuego) {
        S.Paused = false;
        return;
    }
    if (S.Paused) {
        S.PauseBlinkTime = platform.clock.elapsed();
        if (S.MusicOn) StopTheme();
        S.PauseTextVisible = true;
    } else {
        S.MusicOn = optSonido.Checked();
        if (S.MusicOn) StartTheme();
    }
}

void TfrmDirectx::optFPSClick() {
    HostCallScope call(*this, HostCall::Kind::menu, 0, {}, "optFPS");
    if (optFPS.Checked()) {
        optFPS.SetChecked(false);
    } else {
        optFPS.SetChecked(true);
        S.FpsShownSince = platform.clock.elapsed();
    }
}

}  // namespace tam
