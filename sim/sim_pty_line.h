#pragma once

#include "dut_line_settings.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sim {

/// The device's end of a pseudo-terminal and the thread that serves it: bytes the program writes go to the
/// device while the line is set as the device expects (a wrong rate or frame format garbles a real line),
/// and whatever the device has due is written back.
class SimPtyLine {
public:
    using Clock = std::chrono::steady_clock;
    /// What the device on the line does; every member is called on the line's thread.
    struct Device {
        std::function<std::optional<Clock::time_point>()> next_due;
        std::function<void(const QByteArray&, Clock::time_point)> receive;
        std::function<std::vector<QByteArray>(Clock::time_point)> take_due;
    };

    SimPtyLine() = default;
    ~SimPtyLine();
    SimPtyLine(const SimPtyLine&) = delete;
    SimPtyLine& operator=(const SimPtyLine&) = delete;

    /// Makes the pseudo-terminal and starts serving `device`; false when no pseudo-terminal could be made.
    bool start(const DutLineSettings& expected, Device device);
    /// Stops serving and hangs up the program's side of the line.
    void unplug();
    bool isPlugged() const { return master_fd_ >= 0; }

    QString portPath() const { return path_; }
    void setExpectedSettings(const DutLineSettings& expected);
    DutLineSettings expectedSettings() const;
    std::optional<DutLineSettings> lineSettings() const;
    /// Linux forces data bits and parity to 8 and none on every change, so there only the rate and the stop
    /// bits can be checked.
    bool checksFrameFormat() const { return frame_visible_; }
    bool lineMatches() const;
    /// Bytes dropped because the line settings did not match.
    QByteArray ignoredBytes() const;

private:
    void run();
    void stopThread();

    Device device_;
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
