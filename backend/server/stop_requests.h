#pragma once
// Ctrl+C and the system's requests to end the program, turned into a wait on
// an ordinary thread, so that shutdown runs like any other code. One file per
// system: signals on POSIX, the console control handler on Windows.
namespace vq {

// Call before starting any thread.
void install_stop_requests();
// Returns once a stop was asked for, or wake_stop_waiter() was called.
void wait_for_stop_request();
// From any thread: ends wait_for_stop_request() as a stop request would.
void wake_stop_waiter();

}  // namespace vq
