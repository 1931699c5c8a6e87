#include "app/service_catalogue.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

TEST(ServiceCatalogue, ListsTheTenServicesInOrderWithTheirExactTexts) {
    EXPECT_EQ(
        service_catalogue().dump(),
        R"([{"description":"Live PIDs, monitor status, fuel trim, RPM, speed, temperatures","id":"01","name":"Current powertrain data"},)"
        R"({"description":"Snapshot captured when the stored DTC set","id":"02","name":"Freeze frame data"},)"
        R"({"description":"Emission-related confirmed DTCs","id":"03","name":"Stored diagnostic trouble codes"},)"
        R"({"description":"Command for DTC and monitor reset","id":"04","name":"Clear/reset emission data"},)"
        R"({"description":"Legacy non-CAN oxygen sensor monitor values","id":"05","name":"Oxygen sensor monitoring"},)"
        R"({"description":"Non-continuous monitor test results","id":"06","name":"On-board monitoring tests"},)"
        R"({"description":"DTCs detected during current or last drive cycle","id":"07","name":"Pending diagnostic trouble codes"},)"
        R"({"description":"Bi-directional request surface","id":"08","name":"Control operation"},)"
        R"({"description":"VIN, calibration IDs, CVN, ECU name","id":"09","name":"Vehicle information"},)"
        R"({"description":"Permanent emission-related DTCs","id":"0A","name":"Permanent diagnostic trouble codes"}])");
}

TEST(ServiceCatalogue, EachCallIsAFreshCopy) {
    Json first = service_catalogue();
    first[0]["name"] = "changed";
    first.erase(9);
    const Json second = service_catalogue();
    EXPECT_EQ(second.size(), 10u);
    EXPECT_EQ(second[0]["name"], "Current powertrain data");
}

}  // namespace
}  // namespace vq
