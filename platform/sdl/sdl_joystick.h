// Every gamepad and joystick plugged in, through SDL's game controller and joystick subsystems alone
// (no video, no event queue).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/platform.h"

struct _SDL_Joystick;
struct _SDL_GameController;

namespace tam {

// $XDG_CONFIG_HOME/tamberlin/gamecontrollerdb.txt, or HOME/.config/tamberlin/... when XDG_CONFIG_HOME
// is unset, empty or relative; empty when neither is known.
std::string gamepadMappingFile(const char* xdgConfigHome, const char* home);
std::string gamepadMappingFile();

class SdlJoystick {
public:
    // SDL's own mappings, then those of `mappingFile` when it is there, then SDL_GAMECONTROLLERCONFIG's
    // again, so that the environment has the last word for a run.
    explicit SdlJoystick(const std::string& mappingFile = {});
    ~SdlJoystick();
    SdlJoystick(const SdlJoystick&) = delete;
    SdlJoystick& operator=(const SdlJoystick&) = delete;

    // The state now, of every device together. A device SDL has a mapping for is a gamepad: its
    // d-pad and its left stick pushed past kStickDeadZonePercent read as the axes pushed all the
    // way, its A (Cross) as button 1. Any other keeps the raw rules: X and Y axes and buttons 1 to
    // 32 as they are. Devices are opened as they are plugged in and let go when unplugged; without
    // any, present is false, and a device plugged in is looked for at the first read and then every
    // kLookEvery reads.
    JoystickRead read();
    static constexpr int kLookEvery = 30;
    static constexpr int kStickDeadZonePercent = 25;

    // Called from read() once for each press of Start on any gamepad (held on two, it is one press).
    void setStartListener(std::function<void()> listener) { startListener_ = std::move(listener); }

    // Devices open: all of them, and those read as gamepads.
    std::size_t deviceCount() const { return devices_.size(); }
    std::size_t gamepadCount() const;

private:
    struct Device {
        std::int32_t id;
        _SDL_Joystick* joystick;
        _SDL_GameController* gamepad;  // null: the raw rules
    };
    void lookForDevices();

    bool subsystem_ = false;
    int readsSinceLook_ = kLookEvery - 1;  // the first read looks
    std::vector<Device> devices_;
    bool startHeld_ = false;
    std::function<void()> startListener_;
};

}  // namespace tam
