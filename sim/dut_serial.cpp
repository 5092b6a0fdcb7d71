/*
 * Creates a serial device under test whose pseudo-terminal line drives the owned engine through
 * three hooks: the next due time, received bytes with their arrival time, and the frames due.
 */
#include "dut_serial.h"

namespace sim {

std::unique_ptr<DutSerial> DutSerial::start(const DutLineSettings& expected) {
    std::unique_ptr<DutSerial> dut(new DutSerial);
    DutEngine& e = dut->engine_;
    SimPtyLine::Device device{[&e] { return e.nextDue(); },
                              [&e](const QByteArray& bytes, SimPtyLine::Clock::time_point at) { e.receive(bytes, at); },
                              [&e](SimPtyLine::Clock::time_point now) { return e.takeDue(now); }};
    // When the line cannot start, the half-built device is destroyed and null returned.
    if (!dut->line_.start(expected, std::move(device)))
        return nullptr;
    return dut;
}

} // namespace sim
