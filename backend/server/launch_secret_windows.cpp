// The system's preferred random source.
#include <windows.h>
#include <bcrypt.h>

#include "server/launch_secret.h"

namespace vq {

// One call does the work, with no loop for partial fills; any status but zero becomes a failure
// and the bytes are dropped.
Result<std::string> random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    const NTSTATUS status =
        BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), ULONG(count),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) return fail(FailureKind::storage, "BCryptGenRandom failed");
    return bytes;
}

}  // namespace vq
