// The user's home on Windows: USERPROFILE only. Values are UTF-8 inside the
// program; the process environment is UTF-16, so it is read and the path
// made through the wide forms, never the ANSI code page.
#include <cstdlib>

#include "base/windows_text.h"
#include "recordings/home_folder.h"

namespace vq {

std::optional<std::string> ProcessEnvironment::variable(std::string_view name) const {
    const std::wstring wide_name = windows::to_wide(name);
    const wchar_t* value = ::_wgetenv(wide_name.c_str());
    if (value == nullptr) return std::nullopt;
    return windows::to_utf8(value);
}

std::optional<std::filesystem::path> user_home(const HomeLookup& home) {
    // An empty value counts as unset: it would put the folder below the
    // working directory, which is not the user's Downloads folder.
    auto value = home.variable("USERPROFILE");
    if (value && !value->empty()) return windows::path_from_utf8(*value);
    return std::nullopt;
}

}  // namespace vq
