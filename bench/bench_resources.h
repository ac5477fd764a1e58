// The game's pictures and recordings for benchmarks (none in a build without them).
#pragma once

#include "shell/platform.h"

#if TAMBERLIN_HAVE_ASSETS
#include "assets/resources.h"
inline const tam::Resources& benchResources() {
    static tam::QtResources resources;
    return resources;
}
#else
inline const tam::Resources& benchResources() {
    struct None : tam::Resources {
        const std::vector<std::uint8_t>* find(const std::string&) const override { return nullptr; }
    };
    static None none;
    return none;
}
#endif
