// COM ports under Wine: COM8 is a pseudo-terminal that Wine maps to a COM
// port, with the Linux simulator's ELM327 on the other end
// (tests/windows/serial_peers.sh). The Linux twin (serial_port_test.cpp)
// plays the adapter itself on the pty's other side. A port that vanishes
// mid-session is not checked here: when the pty's other side closes, Wine's
// reads only time out, where Windows fails them for a device that is gone.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "base/windows_text.h"
#include "transport/serial_port.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t ADAPTER_BAUD = 38400;

// Everything up to the adapter's prompt, or what came within three seconds
// (a reset takes the adapter a while) or before an error.
std::string answer_of(ByteStream& port, std::string_view command) {
    if (!port.write_all(command)) return "write failed";
    std::string got;
    char buffer[256];
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!got.ends_with('>') && std::chrono::steady_clock::now() < deadline) {
        const ReadResult read = port.read(buffer, sizeof buffer);
        if (read.outcome == ReadOutcome::timed_out) continue;
        if (read.outcome == ReadOutcome::error || read.count == 0) break;
        got.append(buffer, read.count);
    }
    return got;
}

TEST(WindowsSerialPort, TalksToTheAdapterBothWaysAndTimesOutWhenItIsSilent) {
    auto port = open_serial_port("COM8", ADAPTER_BAUD);
    ASSERT_TRUE(port) << port.error().text;
    EXPECT_NE(answer_of(**port, "ATZ\r").find("ELM327"), std::string::npos);
    EXPECT_NE(answer_of(**port, "ATRV\r").find('V'), std::string::npos);

    char byte;
    const auto start = std::chrono::steady_clock::now();
    const ReadResult silent = (*port)->read(&byte, 1);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(silent.outcome, ReadOutcome::timed_out);
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 2s);

    ASSERT_TRUE((*port)->set_timeout(50ms));
    EXPECT_EQ((*port)->timeout(), 50ms);
    EXPECT_EQ((*port)->read(&byte, 1).outcome, ReadOutcome::timed_out);
}

TEST(WindowsSerialPort, WritesEveryByteOfALongCommandRun) {
    auto port = open_serial_port("COM8", ADAPTER_BAUD);
    ASSERT_TRUE(port) << port.error().text;
    std::string commands;
    for (int i = 0; i < 200; ++i) commands += "ATI\r";
    ASSERT_TRUE((*port)->write_all(commands));
    std::string got;
    char buffer[4096];
    for (int prompts = 0; prompts < 200;) {
        const ReadResult read = (*port)->read(buffer, sizeof buffer);
        ASSERT_EQ(read.outcome, ReadOutcome::data) << prompts << " answers: " << read.error;
        got.append(buffer, read.count);
        prompts = int(std::ranges::count(got, '>'));
    }
}

// Windows itself refuses a second open of a COM port; Wine does not, so that
// is not checked here.
TEST(WindowsSerialPort, IsLeftAt38400EightNoneOneWithoutFlowControl) {
    {
        auto port = open_serial_port("COM8", ADAPTER_BAUD);
        ASSERT_TRUE(port) << port.error().text;
    }
    const HANDLE raw = ::CreateFileW(L"\\\\.\\COM8", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(raw, INVALID_HANDLE_VALUE);
    DCB settings{};
    settings.DCBlength = sizeof settings;
    EXPECT_TRUE(::GetCommState(raw, &settings));
    ::CloseHandle(raw);
    EXPECT_EQ(settings.BaudRate, ADAPTER_BAUD);
    EXPECT_EQ(settings.ByteSize, 8);
    EXPECT_EQ(settings.Parity, NOPARITY);
    EXPECT_EQ(settings.StopBits, ONESTOPBIT);
    EXPECT_FALSE(settings.fOutxCtsFlow);
    EXPECT_FALSE(settings.fOutX);
}

TEST(WindowsSerialPort, APortThatIsNotThereFailsWithTheSystemsReason) {
    auto missing = open_serial_port("COM20", ADAPTER_BAUD);
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().text.empty());
}

}  // namespace
}  // namespace vq
