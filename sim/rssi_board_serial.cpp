/*
 * Builds the simulated board by wiring a pseudo-terminal line's device callbacks to the board
 * engine, so the line's thread drives the engine with received bytes and writes out what the
 * engine has due.
 */
#include "rssi_board_serial.h"

namespace sim {

std::unique_ptr<RssiBoardSerial> RssiBoardSerial::start(const DutLineSettings& expected) {
    std::unique_ptr<RssiBoardSerial> board(new RssiBoardSerial);
    RssiBoardEngine& e = board->engine_;
    // The lambdas hold a reference to the engine; this holds because line_ is destroyed first and
    // its thread is stopped in its destructor.
    SimPtyLine::Device device{[&e] { return e.nextDue(); },
                              [&e](const QByteArray& bytes, SimPtyLine::Clock::time_point at) { e.receive(bytes, at); },
                              [&e](SimPtyLine::Clock::time_point now) { return e.takeDue(now); }};
    if (!board->line_.start(expected, std::move(device)))
        return nullptr;
    return board;
}

void RssiBoardSerial::unplug() {
    // The line's thread is joined first, so nothing feeds the engine while it is reset.
    line_.unplug();
    engine_.powerCycle();
}

std::unique_ptr<RssiBoardSerial> startRssiBoardSimulator() {
    return RssiBoardSerial::start();
}

} // namespace sim
