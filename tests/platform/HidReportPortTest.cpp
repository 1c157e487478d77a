#include <gtest/gtest.h>

#include "platform/HidReportPort.h"

using platform::ReportPort;

// Ids no device has: nothing is opened and every transfer fails at once.
TEST(HidReportPort, WithoutTheDeviceEveryTransferFailsAtOnce) {
    platform::VirtualClock clock;
    platform::HidReportPort port(0xfffe, 0xfffe, 0x0081, clock);
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(port.path().empty());
    ReportPort::Report report{};
    EXPECT_EQ(port.writeReport(report, 1000), ReportPort::kNotStarted);
    EXPECT_EQ(port.readReport(report, 1000), ReportPort::kNotStarted);
    EXPECT_EQ(port.startStream(10, 4), ReportPort::kNotStarted);
    std::uint8_t block[64];
    EXPECT_EQ(port.readBlock(block, 1000), ReportPort::kNotStarted);
    port.stopStream();
    port.discardReports();
}
