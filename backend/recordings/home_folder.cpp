/*
 * Builds the recordings path from the home that user_home finds through the given lookup, without
 * checking that the folder exists.
 */
#include "recordings/home_folder.h"

namespace vq {

const HomeLookup& process_environment() {
    static const ProcessEnvironment environment;
    return environment;
}

Result<std::filesystem::path> recordings_folder(const HomeLookup& home) {
    auto folder = user_home(home);
    if (!folder) return fail(FailureKind::storage, "Could not locate the user home directory");
    return *folder / "Downloads";
}

}  // namespace vq
