// A parameterised case's name in the test list, from its description.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace tam {

inline std::string caseName(const char* what) {
    std::string name;
    for (const char* p = what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}
template <typename Case>
std::string nameOf(const testing::TestParamInfo<Case>& info) {
    return caseName(info.param.what);
}

}  // namespace tam
