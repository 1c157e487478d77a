#pragma once
// The hidapi stand-in of this test program (FakeHid.cpp).
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ReportPort.h"

struct FakeHid {
    static constexpr std::uint16_t kVendorId = 0x1234;
    static constexpr std::uint16_t kProductId = 0x5678;

    static FakeHid& instance();

    // While held, every hid_write waits inside the call.
    void holdWrites(bool hold);
    // Calls that reached hid_write, held or not.
    int writesEntered();
    // The reports hid_write let through, in order.
    std::vector<platform::ReportPort::Report> written();
    void reset();

    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    int entered = 0;
    std::vector<platform::ReportPort::Report> reports;
};
