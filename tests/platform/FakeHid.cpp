// A stand-in for hidapi, linked into this test program in place of the
// library: one device with the ids in FakeHid.h, whose writes can be held
// inside hid_write as a device that stops taking reports would hold them.
#include "FakeHid.h"

#include <hidapi/hidapi.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

struct hid_device_ {
    int unused = 0;
};

FakeHid& FakeHid::instance() {
    static FakeHid hid;
    return hid;
}

void FakeHid::holdWrites(bool hold) {
    std::lock_guard<std::mutex> guard(lock);
    holding = hold;
    changed.notify_all();
}

int FakeHid::writesEntered() {
    std::lock_guard<std::mutex> guard(lock);
    return entered;
}

std::vector<platform::ReportPort::Report> FakeHid::written() {
    std::lock_guard<std::mutex> guard(lock);
    return reports;
}

void FakeHid::reset() {
    std::lock_guard<std::mutex> guard(lock);
    holding = false;
    entered = 0;
    reports.clear();
    changed.notify_all();
}

extern "C" {

int hid_init(void) {
    return 0;
}

int hid_exit(void) {
    return 0;
}

hid_device_info* hid_enumerate(unsigned short vendorId, unsigned short productId) {
    if (vendorId != FakeHid::kVendorId || productId != FakeHid::kProductId) return nullptr;
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    info->path = strdup("/dev/fake-hid");
    info->vendor_id = vendorId;
    info->product_id = productId;
    return info;
}

void hid_free_enumeration(hid_device_info* devices) {
    while (devices) {
        hid_device_info* next = devices->next;
        std::free(devices->path);
        std::free(devices);
        devices = next;
    }
}

hid_device* hid_open_path(const char*) {
    return new hid_device_;
}

void hid_close(hid_device* device) {
    delete device;
}

// Waits as hidapi does, in poll, which a signal interrupts: hidapi then
// reports -1 as for a device that went away.
int hid_read_timeout(hid_device*, unsigned char*, size_t, int milliseconds) {
    return ::poll(nullptr, 0, std::min(milliseconds, 5)) < 0 ? -1 : 0;
}

int hid_write(hid_device*, const unsigned char* data, size_t length) {
    FakeHid& hid = FakeHid::instance();
    std::unique_lock<std::mutex> lock(hid.lock);
    ++hid.entered;
    hid.changed.notify_all();
    hid.changed.wait(lock, [&] { return !hid.holding; });
    // The first byte is the report number.
    platform::ReportPort::Report report{};
    if (length == report.size() + 1) std::memcpy(report.data(), data + 1, report.size());
    hid.reports.push_back(report);
    return static_cast<int>(length);
}

}  // extern "C"
