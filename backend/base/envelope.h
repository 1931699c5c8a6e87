#pragma once
// The error envelope: a failure text that is the compact JSON of an object
// with `details`, `error` and, for connect failures, `diagnostics`.
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/json.h"

namespace vq {

std::string envelope(std::string_view title, std::string_view details);
std::string envelope(std::string_view title, std::string_view details, const Json& diagnostics);

// The envelope of a failure that carries a title: its text as `details`,
// its connect diagnostics, if any, as `diagnostics`.
std::string envelope(const Failure& failure);

// What a failed connect tried, as the envelope's `diagnostics` carries it.
Json diagnostics_json(const ConnectDiagnostics& record);

}  // namespace vq
