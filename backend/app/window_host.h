#pragma once
// What the window commands need of the desktop shell. The headless `serve`
// runtime has no window, so every window command answers "Window not found".
#include <string_view>

#include "base/result.h"

namespace vq {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual bool has_window(std::string_view label) const = 0;
    [[nodiscard]] virtual Status minimize(std::string_view label) = 0;
    [[nodiscard]] virtual Result<bool> is_maximized(std::string_view label) const = 0;
    [[nodiscard]] virtual Status maximize(std::string_view label) = 0;
    [[nodiscard]] virtual Status unmaximize(std::string_view label) = 0;
    [[nodiscard]] virtual Status close(std::string_view label) = 0;
};

// The host of a runtime without windows.
class NoWindowHost final : public WindowHost {
public:
    bool has_window(std::string_view) const override { return false; }
    Status minimize(std::string_view) override {
        return fail(FailureKind::not_found, "Window not found");
    }
    Result<bool> is_maximized(std::string_view) const override {
        return fail(FailureKind::not_found, "Window not found");
    }
    Status maximize(std::string_view) override {
        return fail(FailureKind::not_found, "Window not found");
    }
    Status unmaximize(std::string_view) override {
        return fail(FailureKind::not_found, "Window not found");
    }
    Status close(std::string_view) override {
        return fail(FailureKind::not_found, "Window not found");
    }
};

}  // namespace vq
