// The user's home on Windows: USERPROFILE only. Values are UTF-8 inside the
// program; the process environment is UTF-16, so it is read and the path
// made through the wide forms, never the ANSI code page.
#include <cstdlib>
#include <filesystem>

#include "recordings/home_folder.h"

namespace vq {

namespace {

std::string to_utf8(const std::wstring& wide) {
    const std::u8string bytes = std::filesystem::path(wide).u8string();
    return std::string(bytes.begin(), bytes.end());
}

std::filesystem::path from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

std::optional<std::string> ProcessEnvironment::variable(std::string_view name) const {
    const std::wstring wide_name = from_utf8(std::string(name)).wstring();
    const wchar_t* value = ::_wgetenv(wide_name.c_str());
    if (value == nullptr) return std::nullopt;
    return to_utf8(value);
}

std::optional<std::filesystem::path> user_home(const HomeLookup& home) {
    // An empty value counts as unset: it would put the folder below the
    // working directory, which is not the user's Downloads folder.
    auto value = home.variable("USERPROFILE");
    if (value && !value->empty()) return from_utf8(*value);
    return std::nullopt;
}

}  // namespace vq
