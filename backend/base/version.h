/*
 * Holds the program's version as one constant for all includers.
 */
#pragma once
#include <string_view>

namespace vq {

inline constexpr std::string_view PROGRAM_VERSION = "0.1.72";

}  // namespace vq
