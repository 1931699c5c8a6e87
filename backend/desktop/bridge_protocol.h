#pragma once
// What crosses between the injected bridge script and the window, as JSON
// text on two script message channels:
//
//   velquistInvoke (answered):  {"args":{...},"command":"api_get","token":"..."}
//       answer:  {"ok":true,"value":<result>}  or  {"failure":{"kind":...},"ok":false}
//                (app/command_bridge.h, command_reply_text)
//   velquistWindow (one way):   {"gesture":"start-drag"|"toggle-maximize","token":"..."}
//
// The token is a secret of the process that only the script injected into
// the program's own top-level page knows; a frame of any other origin can
// post to the channels but cannot name it, so its calls are refused.
#include <string>
#include <string_view>

#include "app/json_answer.h"
#include "base/json.h"
#include "base/result.h"

namespace vq::desktop {

inline constexpr std::string_view INVOKE_CHANNEL = "velquistInvoke";
inline constexpr std::string_view WINDOW_CHANNEL = "velquistWindow";

// The bridge's refusal of a call that does not come from the program's page.
inline constexpr std::string_view FOREIGN_CALL_FAILURE =
    "Velquist bridge: refused a call from outside the program's page";

// 128 random bits as 32 lower-case hexadecimal digits.
std::string new_bridge_token();

struct BridgeCall {
    std::string command;
    Json arguments;  // checked by the command table, not here
};

// Fails with FOREIGN_CALL_FAILURE for a wrong or missing token, or with a
// text saying what is malformed.
[[nodiscard]] Result<BridgeCall> read_bridge_call(std::string_view message, std::string_view token);

enum class WindowGesture { start_drag, toggle_maximize };

[[nodiscard]] Result<WindowGesture> read_window_gesture(std::string_view message,
                                                        std::string_view token);

}  // namespace vq::desktop
