// The pictures and recordings embedded in the program, read from the Qt resource system.
#pragma once

#include <QByteArray>
#include <map>
#include <string>

#include "shell/platform.h"

namespace tam {

class QtResources : public Resources {
public:
    QtResources();
    // The bytes of ":/assets/<fileName>" where the program holds them: the assets are embedded
    // uncompressed, so they are read in place. An entry compressed all the same is unpacked once and
    // kept for the object's lifetime.
    ByteView find(const std::string& fileName) const override;

private:
    mutable std::map<std::string, QByteArray> unpacked_;
};

}  // namespace tam
