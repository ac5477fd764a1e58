// Stand-ins for parts a build may lack: no embedded resources, no sound device, no joystick.
#pragma once

#include "shell/platform.h"

namespace tam {

class NoResources : public Resources {
public:
    const std::vector<std::uint8_t>* find(const std::string&) const override { return nullptr; }
};

// A sound device that could not be opened: the game runs silently.
class NoSound : public SoundBackend {
public:
    bool opened() const override { return false; }
    std::unique_ptr<Voice> makeVoice(const std::vector<std::uint8_t>&) override { return nullptr; }
    void setFocused(bool) {}
};

class NoJoystick {
public:
    JoystickRead read() { return {}; }
};

}  // namespace tam
