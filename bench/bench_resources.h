// The game's pictures and recordings for benchmarks.
#pragma once

#include "assets/resources.h"

inline const tam::Resources& benchResources() {
    static tam::QtResources resources;
    return resources;
}
