/*
 * Reads device events from a udev monitor socket without blocking and turns them into a list of
 * arrivals and removals. The factory hands out a watch only once the monitor is filtered and
 * receiving, so poll needs no check of its own state.
 */
#include "app/HidWatch.h"

#include <libudev.h>
#include <poll.h>

#include <cstring>

namespace app {

namespace {

class UdevHidWatch : public HidWatch {
public:
    // Takes over the caller's references to both objects; the destructor drops them.
    UdevHidWatch(udev* context, udev_monitor* monitor) : _udev(context), _monitor(monitor) {}
    ~UdevHidWatch() override {
        udev_monitor_unref(_monitor);
        udev_unref(_udev);
    }

    std::vector<HidChange> poll() override {
        std::vector<HidChange> changes;
        pollfd ready{udev_monitor_get_fd(_monitor), POLLIN, 0};
        // The zero timeout makes each check return at once, and the loop runs until the socket has
        // no more to read.
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            udev_device* device = udev_monitor_receive_device(_monitor);
            // Without a device the pass ends, and the changes gathered so far are still returned.
            if (!device) break;
            // Only a device that came or went counts, not a driver bound
            // or a property changed.
            if (const char* action = udev_device_get_action(device)) {
                if (std::strcmp(action, "add") == 0) changes.push_back(HidChange::Arrived);
                if (std::strcmp(action, "remove") == 0) changes.push_back(HidChange::Removed);
            }
            udev_device_unref(device);
        }
        return changes;
    }

private:
    udev* _udev;
    udev_monitor* _monitor;
};

}  // namespace

std::unique_ptr<HidWatch> makeUdevHidWatch() {
    udev* context = udev_new();
    if (!context) return nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    // The filter is set before receiving is enabled, so it holds from the first event.
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hid", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        // No watch owns the two objects yet, so a failure has to release them here.
        if (monitor) udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevHidWatch>(context, monitor);
}

}  // namespace app
