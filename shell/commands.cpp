// The key handler and the menu commands.
#include "shell/datetime.h"
#include "shell/form.h"

namespace tam {

void TfrmDirectx::FormKeyDown(std::uint16_t key, TShiftState shift) {
    HostCallScope call(*this, HostCall::Kind::key, key, shift);
    if (key == VK_ESCAPE) Close();
    else if (key == VK_F1) mnuAcercaClick();
    else if (shift.ctrl && key == 'S') optSonidoClick();
    else if (shift.ctrl && key == 'P') optPausaClick();
    else if (shift.ctrl && key == 'F') optFPSClick();
    else if (shift.ctrl && key == 'J') optJuegoNuevoClick();
}

void TfrmDirectx::optJuegoNuevoClick() {
    HostCallScope call(*this, HostCall::Kind::menu, 0, {}, "optJuegoNuevo");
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
        if (S.MusicOn && !S.Paused) StartTheme();
        else StopTheme();
    } else {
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
