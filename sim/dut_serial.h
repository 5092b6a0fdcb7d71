#pragma once

#include "dut_engine.h"
#include "dut_line_settings.h"
#include "sim_pty_line.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace sim {

/// The device under test on the far side of a pseudo-terminal. The program opens portPath() like any
/// serial port; the device answers only while the line is set as it expects (a wrong rate or frame
/// format garbles a real line), and keeps what it ignored for the tests.
class DutSerial {
public:
    /// Null when no pseudo-terminal could be made.
    static std::unique_ptr<DutSerial> start(const DutLineSettings& expected = {});
    ~DutSerial() = default;
    DutSerial(const DutSerial&) = delete;
    DutSerial& operator=(const DutSerial&) = delete;

    /// The path the program opens, such as /dev/pts/3.
    QString portPath() const { return line_.portPath(); }
    DutEngine& engine() { return engine_; }

    void setExpectedSettings(const DutLineSettings& expected) { line_.setExpectedSettings(expected); }
    DutLineSettings expectedSettings() const { return line_.expectedSettings(); }
    /// The settings the program's side of the line is set to now.
    std::optional<DutLineSettings> lineSettings() const { return line_.lineSettings(); }
    /// Whether data bits and parity can be seen on this platform's pseudo-terminals.
    bool checksFrameFormat() const { return line_.checksFrameFormat(); }
    /// Whether the line is set as the device expects (as far as it can be seen).
    bool lineMatches() const { return line_.lineMatches(); }
    /// Bytes dropped because the line settings did not match.
    QByteArray ignoredBytes() const { return line_.ignoredBytes(); }

    /// Pulls the cable: the device stops and the program's side of the line hangs up.
    void unplug() { line_.unplug(); }
    bool isPlugged() const { return line_.isPlugged(); }

private:
    DutSerial() : engine_(DutLink::Serial) {}

    DutEngine engine_;
    SimPtyLine line_; // after the engine: its thread serves the engine, so it stops first
};

} // namespace sim
