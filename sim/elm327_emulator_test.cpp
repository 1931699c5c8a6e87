#include "sim/elm327_emulator.h"

#include <gtest/gtest.h>

#include "sim/sim.h"
#include "sim/sim_test_support.h"

namespace vq::sim {
namespace {

using test_support::talk;

struct Exchange {
    const char* send;
    const char* expect;
};

class Elm327Test : public ::testing::Test {
  protected:
    void open(SimConfig config = {}) {
        auto handle = open_in_process_elm327(clock_, config);
        ASSERT_TRUE(handle) << handle.error();
        handle_ = std::move(*handle);
    }
    std::string say(std::string_view bytes) { return talk(*handle_.stream, clock_, bytes); }
    void run_table(const std::vector<Exchange>& table) {
        for (const auto& [send, expect] : table) EXPECT_EQ(say(send), expect) << "after " << send;
    }

    FakeClock clock_;
    SimHandle handle_;
};

TEST_F(Elm327Test, ResetAndSettingsAnswerAsTheChipDoes) {
    open();
    run_table({
        {"ATZ\r", "ATZ\r\r\rELM327 v1.5\r\r>"},
        {"AT E0\r", "AT E0\rOK\r\r>"},
        {"ATI\r", "ELM327 v1.5\r\r>"},
        {"at@1\r", "OBDII to RS232 Interpreter\r\r>"},
        {"ATRV\r", "14.2V\r\r>"},
        {"ATDP\r", "AUTO\r\r>"},
        {"ATDPN\r", "A0\r\r>"},
        {"AT XYZ\r", "?\r\r>"},
        {"ATSH 7E\r", "?\r\r>"},
        {"01 0G\r", "?\r\r>"},
        {"ATL1\r", "OK\r\n\r\n>"},
        {"ATL0\r", "OK\r\r>"},
        {"\x7F\x7F\r", "?\r\r>"},
        {"ATE1\r", "OK\r\r>"},
        {"a t s 0\r", "a t s 0\rOK\r\r>"},
        {"ATD\r", "ATD\rOK\r\r>"},
    });
}

}  // namespace
}  // namespace vq::sim
