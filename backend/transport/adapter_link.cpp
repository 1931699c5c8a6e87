/*
 * Passes time-outs and writes on to the link's stream, and reports a link without a stream as a
 * device failure instead of dereferencing null.
 */
#include "transport/adapter_link.h"

namespace vq {

Status set_read_timeout(AdapterLink& link, Millis timeout) {
    if (!link.stream) return fail(FailureKind::device, "link is closed");
    return link.stream->set_timeout(timeout);
}

Status write_all(AdapterLink& link, std::string_view bytes) {
    if (!link.stream) return fail(FailureKind::device, "link is closed");
    return link.stream->write_all(bytes);
}

}  // namespace vq
