#pragma once

#include "dut_engine.h"
#include "dut_line_settings.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace sim {

/// The device under test on the far side of a pseudo-terminal. The program opens portPath() like any
/// serial port; the device answers only while the line is set as it expects (a wrong rate or frame
/// format garbles a real line), and keeps what it ignored for the tests.
class DutSerial {
public:
    /// Null when no pseudo-terminal could be made.
    static std::unique_ptr<DutSerial> start(const DutLineSettings& expected = {});
    ~DutSerial();
    DutSerial(const DutSerial&) = delete;
    DutSerial& operator=(const DutSerial&) = delete;

    /// The path the program opens, such as /dev/pts/3.
    QString portPath() const { return path_; }
    DutEngine& engine() { return engine_; }

    void setExpectedSettings(const DutLineSettings& expected);
    DutLineSettings expectedSettings() const;
    /// The settings the program's side of the line is set to now.
    std::optional<DutLineSettings> lineSettings() const;
    /// Whether data bits and parity can be seen on this platform's pseudo-terminals. Linux forces them to
    /// 8 and none on every change, so there only the rate and the stop bits are checked.
    bool checksFrameFormat() const { return frame_visible_; }
    /// Whether the line is set as the device expects (as far as it can be seen).
    bool lineMatches() const;
    /// Bytes dropped because the line settings did not match.
    QByteArray ignoredBytes() const;

    /// Pulls the cable: the device stops and the program's side of the line hangs up.
    void unplug();
    bool isPlugged() const { return master_fd_ >= 0; }

private:
    DutSerial() : engine_(DutLink::Serial) {}
    void run();
    void stopThread();

    DutEngine engine_;
    QString path_;
    int master_fd_ = -1;
    int slave_fd_ = -1; // held so the line stays up while the program has it closed
    int wake_fds_[2] = {-1, -1};
    bool frame_visible_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    mutable std::mutex mutex_;
    DutLineSettings expected_;
    QByteArray ignored_;
};

} // namespace sim
