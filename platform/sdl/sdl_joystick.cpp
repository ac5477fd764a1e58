#include "platform/sdl/sdl_joystick.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace tam {

std::string gamepadMappingFile(const char* xdgConfigHome, const char* home) {
    std::string folder;
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        folder = xdgConfigHome;
    else if (home && home[0] != '\0')
        folder = std::string(home) + "/.config";
    else
        return {};
    return folder + "/tamberlin/gamecontrollerdb.txt";
}

std::string gamepadMappingFile() { return gamepadMappingFile(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")); }

SdlJoystick::SdlJoystick(const std::string& mappingFile) {
    // Without SDL's video there is no window focus for SDL to judge; the game asks the window.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Its event subsystem would take SIGINT and SIGTERM for an event nobody reads: the program must
    // still end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    subsystem_ = true;
    // Nobody drains SDL's event queue here; the state is polled instead.
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_GameControllerEventState(SDL_IGNORE);
    std::error_code error;
    if (!mappingFile.empty() && std::filesystem::is_regular_file(mappingFile, error))
        SDL_GameControllerAddMappingsFromFile(mappingFile.c_str());
    if (const char* config = SDL_getenv("SDL_GAMECONTROLLERCONFIG"); config && config[0] != '\0')
        SDL_GameControllerAddMappingsFromRW(SDL_RWFromConstMem(config, static_cast<int>(SDL_strlen(config))), 1);
}

SdlJoystick::~SdlJoystick() {
    for (const Device& d : devices_) {
        if (d.gamepad)
            SDL_GameControllerClose(d.gamepad);
        else
            SDL_JoystickClose(d.joystick);
    }
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

std::size_t SdlJoystick::gamepadCount() const {
    return static_cast<std::size_t>(std::count_if(devices_.begin(), devices_.end(), [](const Device& d) { return d.gamepad; }));
}

void SdlJoystick::lookForDevices() {
    const int count = SDL_NumJoysticks();
    if (count == static_cast<int>(devices_.size())) return;
    for (int index = 0; index < count; ++index) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        if (std::any_of(devices_.begin(), devices_.end(), [id](const Device& d) { return d.id == id; })) continue;
        if (SDL_IsGameController(index)) {
            if (SDL_GameController* pad = SDL_GameControllerOpen(index)) {
                devices_.push_back({id, SDL_GameControllerGetJoystick(pad), pad});
                continue;
            }
        }
        if (SDL_Joystick* joystick = SDL_JoystickOpen(index)) devices_.push_back({id, joystick, nullptr});
    }
}

JoystickRead SdlJoystick::read() {
    JoystickRead r;
    if (!subsystem_) return r;
    // Looking for a device plugged in costs system calls on every update: without one open, the
    // look is taken every kLookEvery reads (half a second of frames), not each frame.
    if (devices_.empty() && ++readsSinceLook_ < kLookEvery) return r;
    readsSinceLook_ = 0;
    // Updates the open devices and notices the ones plugged in or out.
    SDL_JoystickUpdate();
    const auto gone = std::remove_if(devices_.begin(), devices_.end(), [](const Device& d) {
        if (SDL_JoystickGetAttached(d.joystick)) return false;
        if (d.gamepad)
            SDL_GameControllerClose(d.gamepad);
        else
            SDL_JoystickClose(d.joystick);
        return true;
    });
    devices_.erase(gone, devices_.end());
    const std::size_t had = devices_.size();
    lookForDevices();
    if (devices_.size() > had) SDL_JoystickUpdate();  // the new ones' state
    if (devices_.empty()) {
        startHeld_ = false;
        return r;
    }
    r.present = true;
    // Each axis from the device pushing it furthest; the buttons of all.
    auto steer = [](int& axis, int value) {
        if (std::abs(value) > std::abs(axis)) axis = value;
    };
    constexpr int kDeadZone = 32768 * kStickDeadZonePercent / 100;
    bool start = false;
    for (const Device& d : devices_) {
        if (d.gamepad) {
            SDL_GameController* pad = d.gamepad;
            const auto held = [pad](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(pad, b) != 0; };
            const int sx = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
            const int sy = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
            const int x = (held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || sx > kDeadZone) -
                          (held(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || sx < -kDeadZone);
            const int y = (held(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || sy > kDeadZone) -
                          (held(SDL_CONTROLLER_BUTTON_DPAD_UP) || sy < -kDeadZone);
            steer(r.x, x < 0 ? -32768 : x * 32767);
            steer(r.y, y < 0 ? -32768 : y * 32767);
            if (held(SDL_CONTROLLER_BUTTON_A)) r.buttons |= 1u;
            start = start || held(SDL_CONTROLLER_BUTTON_START);
        } else {
            SDL_Joystick* j = d.joystick;
            const int axes = SDL_JoystickNumAxes(j);
            if (axes > 0) steer(r.x, SDL_JoystickGetAxis(j, 0));
            if (axes > 1) steer(r.y, SDL_JoystickGetAxis(j, 1));
            const int buttons = std::min(SDL_JoystickNumButtons(j), 32);
            for (int b = 0; b < buttons; ++b)
                if (SDL_JoystickGetButton(j, b)) r.buttons |= 1u << b;
        }
    }
    const bool pressed = start && !startHeld_;
    startHeld_ = start;
    if (pressed && startListener_) startListener_();
    return r;
}

}  // namespace tam
