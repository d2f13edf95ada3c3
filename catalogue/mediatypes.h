#pragma once

#include <array>

namespace zj8 {

// The six standard media types with their grid colours, in the order they are written.
struct StandardType {
    const char* tipo;
    const char* fontColor;
    const char* backColor;
};

inline constexpr std::array<StandardType, 6> kStandardTypes{{
    {"CH", "clblack", "clyellow"},
    {"CP", "clyellow", "clred"},
    {"PT", "clblack", "cllime"},
    {"VH", "clwhite", "clblue"},
    {"CC", "clblack", "clFuchsia"},
    {"ST", "clblack", "clgreen"},
}};

} // namespace zj8
