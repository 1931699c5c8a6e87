/*
 * Creates the bridge token and turns message text into a typed call or gesture. Both readers go
 * through read_signed_message, so the token is checked before a command or gesture is looked at. A
 * call's arguments are passed on unchecked, as null when the message has none.
 */
#include "desktop/bridge_protocol.h"

#include <random>

#include "base/text.h"

namespace vq::desktop {
namespace {

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Collects the differing bits of all bytes instead of stopping at the first: 'b' against 'c'
    // leaves 1, and later equal bytes cannot clear it.
    for (std::size_t i = 0; i < a.size(); ++i) difference |= (unsigned char)(a[i] ^ b[i]);
    return difference == 0;
}

// The message as an object that carries the right token.
Result<Json> read_signed_message(std::string_view message, std::string_view token) {
    // With exceptions switched off, malformed text comes back as a discarded value, which is
    // tested next.
    Json parsed = Json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return fail(FailureKind::bad_request, "Velquist bridge: a message is not a JSON object");
    const auto sent_token = parsed.find("token");
    // An empty expected token refuses every message; otherwise an empty sent token would match it.
    if (token.empty() || sent_token == parsed.end() || !sent_token->is_string() ||
        !same_secret(sent_token->get_ref<const std::string&>(), token))
        return fail(FailureKind::denied, std::string(FOREIGN_CALL_FAILURE));
    return parsed;
}

}  // namespace

std::string new_bridge_token() {
    std::random_device entropy;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t word = entropy();
        // Lowest byte first: 0x11223344 gives 44, 33, 22, 11. Four words make 16 bytes, hence 32
        // digits.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(std::uint8_t(word >> shift));
    }
    return text::to_lower(text::hex_bytes(bytes));
}

Result<BridgeCall> read_bridge_call(std::string_view message, std::string_view token) {
    auto parsed = read_signed_message(message, token);
    if (!parsed) return std::unexpected(parsed.error());
    const auto command = parsed->find("command");
    if (command == parsed->end() || !command->is_string())
        return fail(FailureKind::bad_request, "Velquist bridge: a call names no command");
    const auto arguments = parsed->find("args");
    return BridgeCall{command->get<std::string>(),
                      arguments == parsed->end() ? Json(nullptr) : *arguments};
}

Result<WindowGesture> read_window_gesture(std::string_view message, std::string_view token) {
    auto parsed = read_signed_message(message, token);
    if (!parsed) return std::unexpected(parsed.error());
    const auto gesture = parsed->find("gesture");
    // A gesture that is not a string compares unequal and ends in the failure below.
    if (gesture != parsed->end() && *gesture == "start-drag") return WindowGesture::start_drag;
    if (gesture != parsed->end() && *gesture == "toggle-maximize")
        return WindowGesture::toggle_maximize;
    return fail(FailureKind::bad_request, "Velquist bridge: unknown window gesture");
}

}  // namespace vq::desktop
