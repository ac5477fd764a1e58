// The pictures and recordings embedded in the program, read from the Qt resource system.
#pragma once

#include <QByteArray>
#include <map>
#include <string>
#include <vector>

#include "shell/platform.h"

namespace tam {

class QtResources : public Resources {
public:
    QtResources();
    // The bytes of ":/assets/<fileName>" where the program holds them: the assets are embedded
    // uncompressed, so they are read in place. An entry compressed all the same is unpacked once and
    // kept for the object's lifetime.
    ByteView find(const std::string& fileName) const override;
    // The whole pages of an asset read in place are dropped from the process: they are the
    // program's own read-only data, read again from its file when next touched. Anything else
    // (an unpacked copy, bytes this object did not hand out) is left as it is.
    void release(ByteView bytes) const override;

private:
    mutable std::map<std::string, QByteArray> unpacked_;
    mutable std::vector<ByteView> inPlace_;  // what find handed out in place
};

}  // namespace tam
