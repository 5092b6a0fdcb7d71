/*
 * Starts the serial and USB devices; a failed pseudo-terminal leaves only serial null.
 */
#include "dut_simulators.h"

namespace sim {

std::unique_ptr<DutSimulators> startDutSimulators() {
    auto sims = std::make_unique<DutSimulators>();
    sims->serial = DutSerial::start();
    sims->usb = DutUsb::start();
    return sims;
}

} // namespace sim
