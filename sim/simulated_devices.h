#pragma once

#include "boot_loader_usb.h"
#include "dut_simulators.h"
#include "rssi_board_serial.h"
#include "simulated_line.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace sim {

/// The simulated devices of a program's --simulate option, shaped by environment variables so that a test
/// running the program as a process can steer them:
///
/// | variable | meaning | default |
/// |---|---|---|
/// | VEMO52X_SIM_BOOT_LOADERS | number of boot loaders, 0..16 | 1 |
/// | VEMO52X_SIM_REPORT_US | their USB report interval in microseconds, 0..100000 | 1000 |
/// | VEMO52X_SIM_FAULT | `N:refuse-write` (boot loader N refuses every write chunk), `N:refuse-write@ADDR` (only the
/// chunk holding ADDR), `N:silent` (it never answers) | none | | VEMO52X_SIM_FLASH_DUMP | path prefix: at exit boot
/// loader N writes its flash to PREFIX-N.bin and its state (path, open links, connected, reboots, frames received) to
/// PREFIX-N.json | none | | VEMO52X_SIM_RX | the device under test's receiver peer: `RATE` or `RATE,LOSS` (packets per
/// second, fraction lost 0..1) | 1600,0 | | VEMO52X_SIM_RX_CHANNELS | channels whose receiver differs, `2426:0.4,
/// 2480:0.1:-80` (MHz:LOSS[:RSSI]; without an RSSI the channel's is weakened by its loss) | none | | VEMO52X_SIM_RSSI |
/// the RSSI the device under test reports, in dBm | -50 | | VEMO52X_SIM_LINE | a production line of this many boards on
/// VEMO52X_SIM_BOOT_LOADERS fixtures (SimulatedLine) instead of fixed boot loaders | none | | VEMO52X_SIM_LINE_BOARDS |
/// the line's special boards, `2:verify,5:rf, 7:unplug,9:same-as-7` | `2:verify,5:rf,7:unplug` | | VEMO52X_SIM_DUT_LINK
/// | a path made a symbolic link to the device under test's pseudo-terminal while it runs, so a test can name the port
/// before the program starts | none |
///
/// Boot loader N is instance N of product 0xC081, so its path is the same in every run.
class SimulatedDevices {
public:
    struct Fault {
        enum Kind { RefuseWrite, Silent };
        int index = 0;
        Kind kind = RefuseWrite;
        std::optional<quint32> addr; ///< RefuseWrite: only the chunk that holds it
    };
    struct Options {
        int boot_loaders = 1;
        int report_interval_us = 1000;
        std::optional<Fault> fault;
        QString dump_prefix;
        double rx_rate = 1600.0;
        double rx_loss = 0.0;
        double rssi_dbm = -50.0;
        /// Channels whose receiver fares otherwise (VEMO52X_SIM_RX_CHANNELS, `MHZ:LOSS[:RSSI]`, comma-separated).
        std::map<int, DutChannelReceiver> rx_channels;
        QString dut_link;
        QString board_link;
        /// The RSSI receiver board behaves as real boards do at the edges (RssiBoardEngine::setRealistic).
        bool board_realistic = false;
        /// > 0: a production line of this many boards on `boot_loaders` fixtures instead of fixed boot loaders.
        int line_boards = 0;
        std::map<int, SimulatedLine::Board> line_special = SimulatedLine::defaultBoards();
    };

    /// The options the variables ask for; nothing, with `error` naming the variable and what is wrong,
    /// when one is malformed.
    static std::optional<Options> fromEnvironment(const QProcessEnvironment& env, QString* error);

    /// Starts the device under test (pseudo-terminal and USB), the RSSI receiver board and the boot loaders on the
    /// process-wide virtual HID backend.
    static std::unique_ptr<SimulatedDevices> start(const Options& options);
    /// Writes the flash dumps (when asked for) and unplugs every device.
    ~SimulatedDevices();
    SimulatedDevices(const SimulatedDevices&) = delete;
    SimulatedDevices& operator=(const SimulatedDevices&) = delete;

    /// The device under test's pseudo-terminal; empty when none could be made.
    QString serialPortPath() const { return m_dut ? m_dut->serialPortPath() : QString(); }
    QByteArray usbPath() const { return m_dut ? m_dut->usbPath() : QByteArray(); }
    /// The RSSI receiver board's pseudo-terminal; empty when none could be made.
    QString boardPortPath() const { return m_board ? m_board->portPath() : QString(); }
    const std::vector<std::unique_ptr<BootLoaderUsb>>& bootLoaders() const { return m_boot_loaders; }

    /// Writes PREFIX-N.bin and PREFIX-N.json for every boot loader; false when a file could not be written.
    bool dump(const QString& prefix) const;

private:
    SimulatedDevices() = default;

    Options m_options;
    std::unique_ptr<DutSimulators> m_dut;
    std::unique_ptr<RssiBoardSerial> m_board;
    std::vector<std::unique_ptr<BootLoaderUsb>> m_boot_loaders;
    std::unique_ptr<SimulatedLine> m_line;
};

} // namespace sim
