#include "platform/HidReportPort.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

#include "FakeHid.h"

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

namespace {

// The steady clock, but the next waits can be replaced by scripted ones,
// which run with the caller's lock held.
class ScriptedClock : public platform::Clock {
public:
    using Wait = std::function<bool(std::unique_lock<std::mutex>&, std::condition_variable&,
                                    const std::function<bool()>&)>;

    Duration now() override { return platform::steadyClock().now(); }
    void sleepFor(Duration duration) override { platform::steadyClock().sleepFor(duration); }
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                 const std::function<bool()>& ready) override {
        Wait wait;
        {
            std::lock_guard<std::mutex> guard(_scriptLock);
            if (!_script.empty()) {
                wait = std::move(_script.front());
                _script.pop_front();
            }
        }
        return wait ? wait(lock, cv, ready)
                    : platform::steadyClock().waitFor(lock, cv, timeout, ready);
    }
    void script(Wait wait) {
        std::lock_guard<std::mutex> guard(_scriptLock);
        _script.push_back(std::move(wait));
    }

private:
    std::mutex _scriptLock;
    std::deque<Wait> _script;
};

ReportPort::Report reportOf(std::uint8_t tag) {
    ReportPort::Report report{};
    report[0] = tag;
    return report;
}

}  // namespace

// A write that the device has not taken when its time is up is withdrawn:
// reported as timed out, it must not reach the device later.
TEST(HidReportPort, TimedOutWriteNeverReachesTheDeviceLater) {
    FakeHid& hid = FakeHid::instance();
    hid.reset();
    hid.holdWrites(true);
    ScriptedClock clock;
    platform::HidReportPort port(FakeHid::kVendorId, FakeHid::kProductId, 0x0081, clock);
    ASSERT_TRUE(port.isOpen());

    // The first write hangs in the device.
    int first = -1;
    std::thread writer([&] { first = port.writeReport(reportOf(1), 60000); });
    for (int i = 0; i < 10000 && hid.writesEntered() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(hid.writesEntered(), 1);

    // The second write gets the writer just as its time runs out: the hung
    // write completes during its first wait, and nothing is left for the
    // second.
    clock.script([&](auto& lock, auto& cv, const auto& ready) {
        hid.holdWrites(false);
        cv.wait(lock, ready);
        return true;
    });
    clock.script([](auto&, auto&, const auto& ready) { return ready(); });
    EXPECT_EQ(port.writeReport(reportOf(2), 1000), ReportPort::kTimedOut);
    writer.join();
    EXPECT_EQ(first, ReportPort::kOk);

    EXPECT_EQ(port.writeReport(reportOf(3), 60000), ReportPort::kOk);
    const std::vector<ReportPort::Report> written = hid.written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0][0], 1);
    EXPECT_EQ(written[1][0], 3);
}

namespace {

std::atomic<int> signalsTaken{0};

void takeSignal(int) {
    ++signalsTaken;
}

}  // namespace

// A signal meant for the program lands on the port's threads when no other
// thread takes it; it must not end the connection as a device gone away.
TEST(HidReportPort, SignalsDoNotEndTheConnection) {
    FakeHid::instance().reset();
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = takeSignal;  // no SA_RESTART: an interrupted wait fails
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    sigset_t usr1;
    sigset_t mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    {
        platform::HidReportPort port(FakeHid::kVendorId, FakeHid::kProductId, 0x0081);
        ASSERT_TRUE(port.isOpen());
        // From here on only the port's threads could take the signal.
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &mask), 0);
        for (int i = 0; i < 10; ++i) {
            ::kill(::getpid(), SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(port.isOpen());
        EXPECT_EQ(port.writeReport(reportOf(1), 1000), ReportPort::kOk);
    }
    // A signal still pending is taken here.
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGUSR1, &previous, nullptr);
}
