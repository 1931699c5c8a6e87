// COM ports through the Windows communications calls, to the contract of
// serial_port.h: raw 8N1, no flow control, DTR and RTS as the driver has
// them. Windows opens a COM port for one handle only, so a second open fails
// by itself.
#include <windows.h>

#include <algorithm>
#include <memory>

#include "base/windows_text.h"
#include "transport/adapter_link.h"
#include "transport/serial_port.h"

namespace vq {

namespace {

using windows::error_text;

std::string last_error_text() {
    return error_text(::GetLastError());
}

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// "COM10" and above open only through the device namespace; it serves the
// lower numbers too.
std::wstring device_path(const std::string& name) {
    if (name.starts_with("\\\\.\\")) return windows::to_wide(name);
    return L"\\\\.\\" + windows::to_wide(name);
}

Status configure_line(HANDLE port, std::uint32_t baud) {
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!::GetCommState(port, &settings)) return fail(FailureKind::device, last_error_text());
    settings.BaudRate = baud;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDsrSensitivity = FALSE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fAbortOnError = FALSE;
    // fDtrControl and fRtsControl stay as the driver has them.
    if (!::SetCommState(port, &settings)) return fail(FailureKind::device, last_error_text());
    return {};
}

// A read returns as soon as one byte is there and waits at most `timeout`
// for it (the documented MAXDWORD, MAXDWORD, constant combination); a zero
// time-out returns at once with what is there. Writes give up after
// `timeout` (a zero constant would mean "never").
Status set_port_timeouts(HANDLE port, Millis timeout) {
    const DWORD ms = DWORD(std::clamp<Millis::rep>(timeout.count(), 0, MAXDWORD - 1));
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = ms == 0 ? 0 : MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = ms;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = std::max<DWORD>(ms, 1);
    if (!::SetCommTimeouts(port, &timeouts)) return fail(FailureKind::device, last_error_text());
    return {};
}

class WindowsSerialPort final : public ByteStream {
public:
    explicit WindowsSerialPort(UniqueHandle port) : port_(std::move(port)) {}

    ReadResult read(char* buffer, std::size_t capacity) override {
        ReadResult result;
        if (capacity == 0) return error("empty read buffer");
        DWORD got = 0;
        const DWORD size = DWORD(std::min<std::size_t>(capacity, MAXDWORD));
        if (!::ReadFile(port_.get(), buffer, size, &got, nullptr)) return error(last_error_text());
        if (got == 0) return result;  // the time-out passed with nothing
        result.outcome = ReadOutcome::data;
        result.count = got;
        return result;
    }

    Status write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD size = DWORD(std::min<std::size_t>(bytes.size(), MAXDWORD));
            if (!::WriteFile(port_.get(), bytes.data(), size, &written, nullptr))
                return fail(FailureKind::device, last_error_text());
            // The write time-out bounds each call, so a port that keeps
            // taking bytes slowly is written to the end.
            if (written == 0)
                return fail(FailureKind::device,
                            "write timed out after " + std::to_string(timeout_.count()) + " ms");
            bytes.remove_prefix(written);
        }
        return {};
    }

    Status flush() override {
        if (!::FlushFileBuffers(port_.get())) return fail(FailureKind::device, last_error_text());
        return {};
    }

    Status set_timeout(Millis timeout) override {
        if (timeout < Millis(0)) return fail(FailureKind::device, "negative time-out");
        if (auto set = set_port_timeouts(port_.get(), timeout); !set) return set;
        timeout_ = timeout;
        return {};
    }

    Millis timeout() const override { return timeout_; }

private:
    static ReadResult error(std::string text) {
        ReadResult result;
        result.outcome = ReadOutcome::error;
        result.error = std::move(text);
        return result;
    }

    UniqueHandle port_;
    Millis timeout_ = LINK_READ_TIMEOUT;
};

}  // namespace

Result<std::unique_ptr<ByteStream>> open_serial_port(const std::string& name, std::uint32_t baud,
                                                     Clock&) {
    if (baud == 0) return fail(FailureKind::device, "invalid baud rate 0");
    UniqueHandle port(::CreateFileW(device_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (port.get() == INVALID_HANDLE_VALUE) return fail(FailureKind::device, last_error_text());
    if (auto configured = configure_line(port.get(), baud); !configured)
        return std::unexpected(configured.error());
    if (auto set = set_port_timeouts(port.get(), LINK_READ_TIMEOUT); !set)
        return std::unexpected(set.error());
    return std::make_unique<WindowsSerialPort>(std::move(port));
}

}  // namespace vq
