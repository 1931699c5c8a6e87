#pragma once
// Tests only: a decoded value written as JSON text ("1726", "12.5",
// "\"0x05\"", "null"), the way the decoding tables give their expectations.
#include <string>
#include <type_traits>
#include <variant>

#include "session/pid_row.h"

namespace vq::testing {

inline std::string value_text(const PidValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                return "null";
            else
                return Json(v).dump();
        },
        value);
}

}  // namespace vq::testing
