// The one error type of the game: it carries the text shown in the error box.
#pragma once

#include <stdexcept>
#include <string>

namespace tam {

class GameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An array index outside its bounds.
[[noreturn]] inline void raiseRangeError() { throw GameError("Range check error"); }

}  // namespace tam
