// A sheet that shows every picture of the game: each with its name, size and patterns outlined,
// and two scenes put together from them, as the play and title screens would show them.
#pragma once

#include <QImage>

#include "shell/platform.h"

namespace tam {

void drawContactSheet(const Resources& resources, QImage& sheet);

}  // namespace tam
