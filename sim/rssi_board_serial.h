#pragma once

#include "dut_line_settings.h"
#include "rssi_board_engine.h"
#include "sim_pty_line.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace sim {

/// The RSSI receiver board on the far side of a pseudo-terminal. The program opens portPath() like any
/// serial port; the board answers only while the line is set as it expects (a wrong rate garbles a real
/// line). Reports that find the line full are dropped, as on a line without flow control.
class RssiBoardSerial {
public:
    /// Null when no pseudo-terminal could be made.
    static std::unique_ptr<RssiBoardSerial> start(const DutLineSettings& expected = {});
    ~RssiBoardSerial() = default;
    RssiBoardSerial(const RssiBoardSerial&) = delete;
    RssiBoardSerial& operator=(const RssiBoardSerial&) = delete;

    /// The path the program opens, such as /dev/pts/3.
    QString portPath() const { return line_.portPath(); }
    RssiBoardEngine& engine() { return engine_; }

    void setExpectedSettings(const DutLineSettings& expected) { line_.setExpectedSettings(expected); }
    /// The settings the program's side of the line is set to now.
    std::optional<DutLineSettings> lineSettings() const { return line_.lineSettings(); }
    bool lineMatches() const { return line_.lineMatches(); }

    /// Pulls the cable: the board stops and the program's side of the line hangs up.
    void unplug();
    bool isPlugged() const { return line_.isPlugged(); }

private:
    RssiBoardSerial() = default;

    RssiBoardEngine engine_;
    SimPtyLine line_; // after the engine: its thread serves the engine, so it stops first
};

/// The board for the program's --simulate option (115200 8N1).
std::unique_ptr<RssiBoardSerial> startRssiBoardSimulator();

} // namespace sim
