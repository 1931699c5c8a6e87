#pragma once
// Where recordings live: the "Downloads" folder in the user's home.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq {

// Environment variables behind a seam, so that tests choose the user's home
// without changing the process environment.
class HomeLookup {
public:
    virtual ~HomeLookup() = default;
    // The variable's value; nothing when it is not set.
    virtual std::optional<std::string> variable(std::string_view name) const = 0;
};

// Reads the environment of this process.
class ProcessEnvironment final : public HomeLookup {
public:
    std::optional<std::string> variable(std::string_view name) const override;
};

const HomeLookup& process_environment();

// The user's home: USERPROFILE on Windows; elsewhere USERPROFILE when set,
// else HOME (home_folder_<system>.cpp). Nothing when none is set.
[[nodiscard]] std::optional<std::filesystem::path> user_home(const HomeLookup& home);

// <home>/Downloads. Fails with "Could not locate the user home directory".
[[nodiscard]] Result<std::filesystem::path> recordings_folder(const HomeLookup& home);

}  // namespace vq
