#include "transport/serial_open_failure.h"

#include <cerrno>

#include "transport/bluetooth_wording.h"
#include "transport/posix_io.h"

namespace vq {

namespace {

constexpr std::string_view DIALOUT_ADVICE =
    " Add your user to the dialout group: sudo usermod -aG dialout $USER, then log in again.";
// The rfcomm tty exists only while the adapter is paired and bound; without
// the binding a later open fails with "No such file or directory".
constexpr std::string_view RFCOMM_ADVICE =
    " Keep the adapter paired in the system Bluetooth settings and its port bound"
    " (sudo rfcomm bind 0 <adapter address>).";

bool is_permission_error(int error_number) {
    return error_number == EACCES || error_number == EPERM;
}

}  // namespace

std::string serial_open_failure_text(std::string_view port, int error_number) {
    std::string text = posix::errno_text(error_number);
    if (!is_permission_error(error_number)) return text;
    text += ".";
    text += DIALOUT_ADVICE;
    if (port.starts_with(BLUETOOTH_SERIAL_PORT_PREFIX)) text += RFCOMM_ADVICE;
    return text;
}

}  // namespace vq
