// The pictures and recordings embedded in the program, read from the Qt resource system.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform.h"

namespace tam {

class QtResources : public Resources {
public:
    QtResources();
    // The bytes of ":/assets/<fileName>", read once and kept for the object's lifetime.
    ByteView find(const std::string& fileName) const override;

private:
    mutable std::map<std::string, std::unique_ptr<std::vector<std::uint8_t>>> files_;
};

}  // namespace tam
