#pragma once
// A scratch directory for fake sysfs and BlueZ trees. For tests only.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vq::testing {

class ScratchTree {
public:
    ScratchTree() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vq-transport-XXXXXX").string();
        if (::mkdtemp(pattern.data())) root_ = pattern;
    }
    ~ScratchTree() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    ScratchTree(const ScratchTree&) = delete;
    ScratchTree& operator=(const ScratchTree&) = delete;

    const std::filesystem::path& root() const { return root_; }

    void file(std::string_view relative, std::string_view content) const {
        auto path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
    void directory(std::string_view relative) const {
        std::filesystem::create_directories(root_ / relative);
    }
    // A symbolic link at `relative` pointing to `target` (relative to the link's folder).
    void link(std::string_view relative, std::string_view target) const {
        auto path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_symlink(target, path);
    }

private:
    std::filesystem::path root_;
};

}  // namespace vq::testing
