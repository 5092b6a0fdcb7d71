#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

/// A production line played by simulated boards: on each fixture, one board after another is plugged in
/// as the chip's boot loader (with its own USB serial number and a fresh flash). When the host reboots it
/// after a download, the board comes back after a boot time as the device under test on USB (its own MAC)
/// and stays until the host has opened and closed it again; then the operator pulls it. A board the host
/// leaves in its boot loader (a failed download) is pulled once the host has let go of it. Then the next
/// board comes, after a pause.
///
/// Boards are numbered from 0 and dealt to the fixtures in turn (board k on fixture k % fixtures).
/// Fixture f's boot loader is instance f of product 0xC081 (the path of the --simulate boot loader f),
/// its device under test instance kDutInstanceBase + f of the test device's product.
class SimulatedLine {
public:
    enum class Fault {
        None,
        Verify,         ///< a flash cell reads back wrong: the download's verify fails
        RfLimit,        ///< its receiver hears weakly (RSSI -90 dBm): an RSSI limit fails
        UnplugMidFlash, ///< pulled out during the download
        NoRfMode,       ///< its test firmware never starts: after the download it does not come back
    };
    struct Board {
        Fault fault = Fault::None;
        int same_as = -1; ///< >= 0: the same physical board as that one (its serial number and MAC), again
    };
    struct Options {
        int boards = 10;
        int fixtures = 1;
        /// Fixture f sits where fixture first_fixture + f would: a line beside another simulated boot loader
        /// keeps out of its way.
        int first_fixture = 0;
        std::map<int, Board> special; ///< the boards that are not plain good ones
        std::chrono::microseconds report_interval{1000};
        std::chrono::milliseconds boot_time{30}; ///< from the reboot to the device under test's arrival
        std::chrono::milliseconds handling{20};  ///< from the host letting go to the board being pulled
        std::chrono::milliseconds pause{40};     ///< between one board leaving and the next arriving
        /// Before a board comes again: a person puts a board back much more slowly than a fresh one in.
        std::chrono::milliseconds replug{300};
    };
    static constexpr int kDutInstanceBase = 16;

    /// "2:verify,5:rf,7:unplug,9:same-as-7" → the special boards; false with a reason when malformed.
    static bool parseBoards(const QString& text, std::map<int, Board>* boards, QString* error);
    /// The boards of the line when nothing else is asked: one of each fault among ten.
    static std::map<int, Board> defaultBoards();

    static std::unique_ptr<SimulatedLine> start(const Options& options);
    /// Stops the line and pulls every board.
    ~SimulatedLine();
    SimulatedLine(const SimulatedLine&) = delete;
    SimulatedLine& operator=(const SimulatedLine&) = delete;

    static QByteArray bootLoaderPath(int fixture);
    static QByteArray dutPath(int fixture);
    /// Board k's identity (a repeated board has its original's).
    static QString serialNumber(int board);
    static QByteArray mac(int board);

    /// Boards that have left the line.
    int boardsDone() const { return m_done.load(); }

private:
    SimulatedLine() = default;
    void runFixture(int fixture);
    /// Sleeps `d`; false when the line is stopping.
    bool pause(std::chrono::microseconds d);

    Options m_options;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<int> m_done{0};
    std::vector<std::thread> m_threads;
};

} // namespace sim
