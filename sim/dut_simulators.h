#pragma once

#include "dut_serial.h"
#include "dut_usb.h"

#include <memory>

namespace sim {

/// The device under test on a pseudo-terminal and as a virtual USB device, for the program's --simulate
/// option. Destroying it stops both.
class DutSimulators {
public:
    /// Empty when the pseudo-terminal could not be made.
    QString serialPortPath() const { return serial ? serial->portPath() : QString(); }
    QByteArray usbPath() const { return usb ? usb->path() : QByteArray(); }

    std::unique_ptr<DutSerial> serial;
    std::unique_ptr<DutUsb> usb;
};

/// Starts both devices with their default settings (115200 8N1; vendor 0x046D, product 0xC077,
/// interface 1, on the process-wide virtual HID backend).
std::unique_ptr<DutSimulators> startDutSimulators();

} // namespace sim
