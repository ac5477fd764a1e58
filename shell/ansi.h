// The game keeps its texts and names as bytes of the Western code page (Windows-1252); the hosts
// convert them to UTF-8 where they are drawn or shown, and typed text back.
#pragma once

#include <string>
#include <string_view>

namespace tam {

// Every byte has a character: the five bytes 1252 leaves undefined become the C1 controls of the
// same number.
std::string ansiToUtf8(std::string_view ansi);
// A character 1252 cannot hold, and each malformed piece of UTF-8, becomes "?".
std::string utf8ToAnsi(std::string_view utf8);

}  // namespace tam
