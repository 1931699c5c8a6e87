#include "recordings/home_folder.h"

#include <cstdlib>

namespace vq {

std::optional<std::string> ProcessEnvironment::variable(std::string_view name) const {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

const HomeLookup& process_environment() {
    static const ProcessEnvironment environment;
    return environment;
}

Result<std::filesystem::path> recordings_folder(const HomeLookup& home) {
    // An empty value counts as unset: it would put the folder below the
    // working directory, which is not the user's Downloads folder.
    auto user_profile = home.variable("USERPROFILE");
    if (user_profile && !user_profile->empty())
        return std::filesystem::path(*user_profile) / "Downloads";
#ifndef _WIN32
    auto posix_home = home.variable("HOME");
    if (posix_home && !posix_home->empty()) return std::filesystem::path(*posix_home) / "Downloads";
#endif
    return fail(FailureKind::storage, "Could not locate the user home directory");
}

}  // namespace vq
