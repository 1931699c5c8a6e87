#pragma once
// Texts between the program and the Win32 calls, for the Windows platform
// files (*_windows.cpp) only: UTF-8 inside the program, UTF-16 to the system,
// and the system's own description of an error code.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vq::windows {

// Unpaired surrogates become U+FFFD rather than failing.
std::string to_utf8(std::wstring_view wide);
std::wstring to_wide(std::string_view utf8);
std::filesystem::path path_from_utf8(std::string_view utf8);

// The system's message for a GetLastError(), WSAGetLastError() or
// registry code, without its line end.
std::string error_text(std::uint32_t code);

}  // namespace vq::windows
