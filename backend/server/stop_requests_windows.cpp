// Ctrl+C, Ctrl+Break and the console closing reach the console control
// handler, on a thread of the system's own.
#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "server/stop_requests.h"

namespace vq {
namespace {

std::mutex stop_mutex;
std::condition_variable stop_asked;
bool stop_requested = false;

void request_stop() {
    {
        std::lock_guard lock(stop_mutex);
        stop_requested = true;
    }
    stop_asked.notify_all();
}

BOOL WINAPI on_console_control(DWORD) {
    request_stop();
    return TRUE;
}

}  // namespace

void install_stop_requests() {
    ::SetConsoleCtrlHandler(on_console_control, TRUE);
}

void wait_for_stop_request() {
    std::unique_lock lock(stop_mutex);
    stop_asked.wait(lock, [] { return stop_requested; });
}

void wake_stop_waiter() {
    request_stop();
}

}  // namespace vq
