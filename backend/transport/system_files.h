#pragma once
// Reading the small text files that sysfs and BlueZ keep, and putting the
// names of their entries into a stable order.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

// The whole file, or nothing when it cannot be read, is not a regular file
// (a FIFO there must not block the device listing) or is over a megabyte.
std::optional<std::string> read_text_file(const std::filesystem::path& file);

// Orders names as people count: digit runs compare by value, so ttyUSB2
// comes before ttyUSB10.
bool natural_less(std::string_view a, std::string_view b);

}  // namespace vq
