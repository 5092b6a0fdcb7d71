/*
 * Turns VEMO52X_SIM_* environment variables into simulator options and starts the simulated
 * devices they describe. fromEnvironment() validates each variable that is set and stops at the
 * first bad one with an error naming it; variables left unset keep the Options defaults. start()
 * brings up the DUT simulators, the RSSI board and either a simulated production line or separate
 * boot loaders, then creates any requested symlinks to the port paths. The destructor dumps boot
 * loader state when asked, removes the links and tears the devices down in a fixed order.
 */
#include "simulated_devices.h"

#include "virtual_hid.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>

#include <cmath>
#include <utility>

namespace sim {

namespace {

constexpr int kMaxBootLoaders = 16;
constexpr int kMaxReportIntervalUs = 100000;

std::optional<long long> integer(const QString& text) {
    bool ok = false;
    // Base 0 follows C rules: 0x1F is hex, a leading 0 as in 010 is octal (8), anything else
    // decimal.
    const long long v = text.trimmed().toLongLong(&ok, 0); // 0x... as well as decimal
    return ok ? std::optional<long long>(v) : std::nullopt;
}

std::optional<double> number(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Infinity and NaN are rejected along with text that is not a number.
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

bool writeFile(const QString& path, const QByteArray& data) {
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves any earlier file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(data);
    return file.commit();
}

} // namespace

std::optional<SimulatedDevices::Options> SimulatedDevices::fromEnvironment(const QProcessEnvironment& env,
                                                                           QString* error) {
    Options o;
    // Produces the error as "NAME: reason" and the empty result for the caller to return.
    const auto bad = [error](const char* name, const QString& why) -> std::optional<Options> {
        fail(error, QStringLiteral("%1: %2").arg(QLatin1String(name), why));
        return std::nullopt;
    };
    // Parsed before the fault because the fault's index range depends on this count: with 2 boot
    // loaders only 0 and 1 are accepted.
    if (env.contains(QStringLiteral("VEMO52X_SIM_BOOT_LOADERS"))) {
        const auto n = integer(env.value(QStringLiteral("VEMO52X_SIM_BOOT_LOADERS")));
        if (!n || *n < 0 || *n > kMaxBootLoaders)
            return bad("VEMO52X_SIM_BOOT_LOADERS",
                       QStringLiteral("expected a count from 0 to %1").arg(kMaxBootLoaders));
        o.boot_loaders = static_cast<int>(*n);
    }
    if (env.contains(QStringLiteral("VEMO52X_SIM_REPORT_US"))) {
        const auto us = integer(env.value(QStringLiteral("VEMO52X_SIM_REPORT_US")));
        if (!us || *us < 0 || *us > kMaxReportIntervalUs)
            return bad("VEMO52X_SIM_REPORT_US",
                       QStringLiteral("expected microseconds from 0 to %1").arg(kMaxReportIntervalUs));
        o.report_interval_us = static_cast<int>(*us);
    }
    const QString fault = env.value(QStringLiteral("VEMO52X_SIM_FAULT")).trimmed();
    if (!fault.isEmpty()) {
        const int colon = fault.indexOf(QLatin1Char(':'));
        // colon > 0 rejects both a missing colon (index -1) and an empty index such as ":silent".
        const auto index = colon > 0 ? integer(fault.left(colon)) : std::nullopt;
        if (!index || *index < 0 || *index >= o.boot_loaders)
            return bad("VEMO52X_SIM_FAULT",
                       QStringLiteral("expected N:KIND with N a boot loader from 0 to %1").arg(o.boot_loaders - 1));
        Fault f;
        f.index = static_cast<int>(*index);
        QString kind = fault.mid(colon + 1);
        const int at = kind.indexOf(QLatin1Char('@'));
        // "0:refuse-write@0x1000" gives index 0, address 0x1000 and kind "refuse-write"; the
        // address must fit in 32 bits.
        if (at >= 0) {
            const auto addr = integer(kind.mid(at + 1));
            if (!addr || *addr < 0 || *addr > 0xFFFFFFFFLL)
                return bad("VEMO52X_SIM_FAULT", QStringLiteral("bad address in '%1'").arg(fault));
            f.addr = static_cast<quint32>(*addr);
            kind = kind.left(at);
        }
        if (kind == QLatin1String("refuse-write"))
            f.kind = Fault::RefuseWrite;
        else if (kind == QLatin1String("silent") && !f.addr)
            f.kind = Fault::Silent;
        else
            return bad("VEMO52X_SIM_FAULT",
                       QStringLiteral("unknown fault '%1' (refuse-write, refuse-write@ADDR, silent)").arg(kind));
        o.fault = f;
    }
    // Empty values leave the flash dump and both links switched off.
    o.dump_prefix = env.value(QStringLiteral("VEMO52X_SIM_FLASH_DUMP"));
    o.dut_link = env.value(QStringLiteral("VEMO52X_SIM_DUT_LINK"));
    o.board_link = env.value(QStringLiteral("VEMO52X_SIM_BOARD_LINK"));
    const QString board = env.value(QStringLiteral("VEMO52X_SIM_BOARD")).trimmed();
    // Empty and "ideal" both leave the board in its default mode.
    if (board == QLatin1String("realistic"))
        o.board_realistic = true;
    else if (!board.isEmpty() && board != QLatin1String("ideal"))
        return bad("VEMO52X_SIM_BOARD", QStringLiteral("expected ideal or realistic"));
    const QString rx = env.value(QStringLiteral("VEMO52X_SIM_RX")).trimmed();
    if (!rx.isEmpty()) {
        const QStringList parts = rx.split(QLatin1Char(','));
        const auto rate = number(parts.value(0));
        // "200" gives rate 200 with no loss, "200,0.1" loses a tenth, and a third field is
        // rejected.
        const auto loss = parts.size() > 1 ? number(parts.value(1)) : std::optional<double>(0.0);
        if (parts.size() > 2 || !rate || *rate < 0 || !loss || *loss < 0 || *loss > 1)
            return bad("VEMO52X_SIM_RX", QStringLiteral("expected RATE or RATE,LOSS (packets per second, 0..1)"));
        o.rx_rate = *rate;
        o.rx_loss = *loss;
    }
    if (env.contains(QStringLiteral("VEMO52X_SIM_RX_CHANNELS"))) {
        QString why;
        const auto channels =
            DutEngine::parseChannelReceivers(env.value(QStringLiteral("VEMO52X_SIM_RX_CHANNELS")), &why);
        if (!channels)
            return bad("VEMO52X_SIM_RX_CHANNELS", why);
        o.rx_channels = *channels;
    }
    if (env.contains(QStringLiteral("VEMO52X_SIM_RSSI"))) {
        const auto dbm = number(env.value(QStringLiteral("VEMO52X_SIM_RSSI")));
        if (!dbm || *dbm < -127 || *dbm > 20)
            return bad("VEMO52X_SIM_RSSI", QStringLiteral("expected dBm from -127 to 20"));
        o.rssi_dbm = *dbm;
    }
    if (env.contains(QStringLiteral("VEMO52X_SIM_LINE"))) {
        const auto n = integer(env.value(QStringLiteral("VEMO52X_SIM_LINE")));
        if (!n || *n < 1 || *n > 100000)
            return bad("VEMO52X_SIM_LINE", QStringLiteral("expected a count of boards from 1 to 100000"));
        o.line_boards = static_cast<int>(*n);
        // Checked against the boot loader count already parsed and reported under that variable,
        // since each line fixture is a boot loader.
        if (o.boot_loaders < 1)
            return bad("VEMO52X_SIM_BOOT_LOADERS", QStringLiteral("a line needs at least one fixture"));
    }
    if (env.contains(QStringLiteral("VEMO52X_SIM_LINE_BOARDS"))) {
        QString why;
        // parseBoards fills o.line_special directly and explains a failure in why.
        if (!SimulatedLine::parseBoards(env.value(QStringLiteral("VEMO52X_SIM_LINE_BOARDS")), &o.line_special, &why))
            return bad("VEMO52X_SIM_LINE_BOARDS", why);
    }
    return o;
}

std::unique_ptr<SimulatedDevices> SimulatedDevices::start(const Options& options) {
    std::unique_ptr<SimulatedDevices> sims(new SimulatedDevices);
    sims->m_options = options;
    sims->m_dut = startDutSimulators();
    // Either DUT simulator may be missing; each one present gets the same peer, RSSI and channel
    // receiver settings.
    for (DutEngine* engine : {sims->m_dut->serial ? &sims->m_dut->serial->engine() : nullptr,
                              sims->m_dut->usb ? &sims->m_dut->usb->engine() : nullptr}) {
        if (!engine)
            continue;
        engine->setPeer(options.rx_rate, options.rx_loss);
        engine->setRssi(options.rssi_dbm);
        engine->setChannelReceivers(options.rx_channels);
    }
    sims->m_board = startRssiBoardSimulator();
    // The board can be missing when no pseudo-terminal could be made, in which case it is not
    // configured.
    if (sims->m_board)
        sims->m_board->engine().setRealistic(options.board_realistic);
    for (const auto& [link, target] : {std::make_pair(options.dut_link, sims->serialPortPath()),
                                       std::make_pair(options.board_link, sims->boardPortPath())}) {
        // A link is made only when both its name and its target port path are known.
        if (link.isEmpty() || target.isEmpty())
            continue;
        QFile::remove(link); // a link left by an earlier run that was killed
        // The old name is removed first because a link cannot be created over an existing file.
        QFile::link(target, link);
    }
    if (options.line_boards > 0) {
        SimulatedLine::Options line;
        line.boards = options.line_boards;
        line.fixtures = options.boot_loaders;
        line.special = options.line_special;
        line.report_interval = std::chrono::microseconds(options.report_interval_us);
        sims->m_line = SimulatedLine::start(line);
        // Line mode returns here, so no separate boot loaders are started and VEMO52X_SIM_FAULT is
        // not applied.
        return sims;
    }
    for (int i = 0; i < options.boot_loaders; ++i) {
        BootLoaderUsb::Options o;
        o.instance = i;
        o.report_interval = std::chrono::microseconds(options.report_interval_us);
        auto boot_loader = BootLoaderUsb::start(o);
        // A fault affects only the boot loader with its index: silent, refusing writes at one
        // address, or refusing every write.
        if (options.fault && options.fault->index == i) {
            const Fault& f = *options.fault;
            if (f.kind == Fault::Silent)
                boot_loader->engine().setSilent(true);
            else if (f.addr)
                boot_loader->engine().refuseWriteAt(f.addr);
            else
                boot_loader->engine().setWriteStatus(0x72); // every chunk answered as refused
        }
        sims->m_boot_loaders.push_back(std::move(boot_loader));
    }
    return sims;
}

SimulatedDevices::~SimulatedDevices() {
    // Dumped first, while the boot loaders still exist.
    if (!m_options.dump_prefix.isEmpty())
        dump(m_options.dump_prefix);
    m_line.reset();
    m_boot_loaders.clear();
    for (const QString& link : {m_options.dut_link, m_options.board_link})
        if (!link.isEmpty() && QFileInfo(link).isSymLink())
            QFile::remove(link);
    m_board.reset();
    m_dut.reset();
}

bool SimulatedDevices::dump(const QString& prefix) const {
    bool ok = true;
    for (size_t i = 0; i < m_boot_loaders.size(); ++i) {
        BootLoaderUsb& bl = *m_boot_loaders[i];
        const QString base = QStringLiteral("%1-%2").arg(prefix).arg(i);
        // writeFile() is called before && ok, so one failed file does not skip the rest: prefix
        // /tmp/f gives /tmp/f-0.bin and /tmp/f-0.json, then /tmp/f-1.*.
        ok = writeFile(base + QStringLiteral(".bin"), bl.engine().flash()) && ok;
        QJsonObject state;
        state.insert(QStringLiteral("path"), QString::fromUtf8(bl.path()));
        state.insert(QStringLiteral("open_links"), bl.device()->openCount());
        state.insert(QStringLiteral("connected"), bl.engine().isConnected());
        state.insert(QStringLiteral("reboots"), bl.engine().rebootCount());
        state.insert(QStringLiteral("frames"), static_cast<int>(bl.engine().frames().size()));
        state.insert(QStringLiteral("write_frames"), static_cast<int>(bl.engine().frames(0x62).size()));
        ok = writeFile(base + QStringLiteral(".json"), QJsonDocument(state).toJson(QJsonDocument::Compact)) && ok;
    }
    return ok;
}

} // namespace sim
