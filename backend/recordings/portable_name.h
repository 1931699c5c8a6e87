#pragma once
// A recording is moved between machines, so its name must open on every
// system and read as what it is: names Windows reserves or changes (CON.csv,
// COM1.csv, a trailing dot or space, characters it forbids) are refused on
// every platform, and so are the Unicode controls that turn text around on
// screen ("obd-live-data-\u202Egnp.exe.csv" shows as "...exe.png").
#include <string_view>

namespace vq {

// True for a single file name (no folder) that every system stores as given
// and every file manager shows as stored. `name` is UTF-8.
bool is_portable_file_name(std::string_view name);

}  // namespace vq
