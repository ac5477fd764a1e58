// What Qt would abort on, asked first: whether the platform it will pick can open its display.
#pragma once

#include <string>

namespace tam {

// Empty when the window can open; else one line naming the display that cannot be opened.
std::string displayProblem();
// Ends the probe's own connection; once Qt has opened its display.
void releaseDisplayProbe();

}  // namespace tam
