#pragma once
#include <string_view>

namespace vq {

// Shared by every data route when the session slot is empty.
inline constexpr std::string_view NO_SESSION_TEXT = "No active ELM327 session. Connect first.";

// The watchdog's failure; its first word is what the page looks for.
inline constexpr std::string_view WATCHDOG_TEXT =
    "ECU_RESPONSE_TIMEOUT: No valid ECU response for 10 seconds; session disconnected.";

}  // namespace vq
