#pragma once

#include "platform/capturedevices/BusUSB.hpp"

#include <libudev.h>

#include <memory>

namespace orvanto {

struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};

using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevUnref>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevUnref>;
using UdevMonitorPtr = std::unique_ptr<udev_monitor, UdevUnref>;

// A "usb_device" record's "idVendor", "idProduct" (hex) and "product".
DispositivoSulBus descrizioneUSB(udev_device* dispositivo);

} // namespace orvanto
