#pragma once
// Command-line parsing of the velquist executable.
#include <span>
#include <string>
#include <string_view>

#include "app/http_server.h"
#include "base/result.h"

namespace vq {

struct CliRequest {
    enum class Kind { serve, version, help, desktop };
    Kind kind = Kind::desktop;
    ServeOptions serve;
    bool demo = false;
};

[[nodiscard]] Result<CliRequest> parse_command_line(std::span<const std::string_view> arguments);

std::string usage_text();

}  // namespace vq
