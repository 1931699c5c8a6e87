// Descriptors of the C runtime: a Win32 handle is wrapped into one with
// _open_osfhandle, and closing the descriptor closes the handle.
#include <io.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace vq {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = fd;
}

int UniqueFd::close() {
    const int fd = release();
    if (fd < 0) return 0;
    return ::_close(fd) == 0 ? 0 : errno;
}

}  // namespace vq
