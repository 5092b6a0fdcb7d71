#pragma once

#include "dut_line_settings.h"
#include "rssi_board_engine.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace sim {

/// The RSSI receiver board on the far side of a pseudo-terminal. The program opens portPath() like any
/// serial port; the board answers only while the line is set as it expects (a wrong rate garbles a real
/// line). Reports that find the line full are dropped, as on a line without flow control.
class RssiBoardSerial {
public:
    /// Null when no pseudo-terminal could be made.
    static std::unique_ptr<RssiBoardSerial> start(const DutLineSettings& expected = {});
    ~RssiBoardSerial();
    RssiBoardSerial(const RssiBoardSerial&) = delete;
    RssiBoardSerial& operator=(const RssiBoardSerial&) = delete;

    /// The path the program opens, such as /dev/pts/3.
    QString portPath() const { return path_; }
    RssiBoardEngine& engine() { return engine_; }

    void setExpectedSettings(const DutLineSettings& expected);
    /// The settings the program's side of the line is set to now.
    std::optional<DutLineSettings> lineSettings() const;
    bool lineMatches() const;

    /// Pulls the cable: the board stops and the program's side of the line hangs up.
    void unplug();
    bool isPlugged() const { return master_fd_ >= 0; }

private:
    RssiBoardSerial() = default;
    void run();
    void stopThread();

    RssiBoardEngine engine_;
    QString path_;
    int master_fd_ = -1;
    int slave_fd_ = -1; // held so the line stays up while the program has it closed
    int wake_fds_[2] = {-1, -1};
    bool frame_visible_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    mutable std::mutex mutex_;
    DutLineSettings expected_;
};

/// The board for the program's --simulate option (115200 8N1).
std::unique_ptr<RssiBoardSerial> startRssiBoardSimulator();

} // namespace sim
