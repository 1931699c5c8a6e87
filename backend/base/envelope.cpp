#include "base/envelope.h"

namespace vq {

std::string envelope(std::string_view title, std::string_view details) {
    return to_compact_text(Json{{"error", title}, {"details", details}});
}

std::string envelope(std::string_view title, std::string_view details, const Json& diagnostics) {
    return to_compact_text(
        Json{{"error", title}, {"details", details}, {"diagnostics", diagnostics}});
}

}  // namespace vq
