#pragma once
// A file compiled into the program (see cmake/embed.cmake).
#include <string_view>

namespace vq {

struct EmbeddedFile {
    std::string_view path;  // relative to the folder it was embedded from, "/" separated
    std::string_view data;
};

}  // namespace vq
