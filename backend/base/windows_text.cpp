/*
 * Converts text between UTF-8 and UTF-16 through the Win32 calls, asking first for the length and
 * then filling a string of that size. Paths and system error messages build on this or on the
 * standard library.
 */
#include "base/windows_text.h"

#include <windows.h>

#include <system_error>

#include "base/text.h"

namespace vq::windows {

std::string to_utf8(std::wstring_view wide) {
    // The system call treats a length of zero as an error.
    if (wide.empty()) return {};
    // The explicit length means the view needs no terminator and none is counted.
    const int size = int(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(std::size_t(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

std::wstring to_wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = int(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(std::size_t(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(to_wide(utf8));
}

std::string error_text(std::uint32_t code) {
    return std::string(text::trim(std::system_category().message(int(code))));
}

}  // namespace vq::windows
