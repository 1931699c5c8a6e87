// The user's home outside Windows: USERPROFILE still comes first, so that a
// test or a user can choose the folder as on Windows, then HOME.
#include <cstdlib>

#include "recordings/home_folder.h"

namespace vq {

std::optional<std::string> ProcessEnvironment::variable(std::string_view name) const {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> user_home(const HomeLookup& home) {
    for (std::string_view name : {"USERPROFILE", "HOME"}) {
        // An empty value counts as unset: it would put the folder below the
        // working directory, which is not the user's Downloads folder.
        auto value = home.variable(name);
        if (value && !value->empty()) return std::filesystem::path(*value);
    }
    return std::nullopt;
}

}  // namespace vq
