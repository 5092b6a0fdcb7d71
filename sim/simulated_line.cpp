/*
 * Plays a production line in threads: start copies the options and runs one runFixture thread per
 * fixture, each walking its share of the boards. A board arrives as a BootLoaderUsb with the
 * board's serial number and a blank flash. Once the host has rebooted it, a DutUsb with the
 * board's MAC takes its place until the host has opened and closed it. Every wait goes through
 * pause, which sleeps on m_wake under m_mutex, so the destructor's m_stop wakes all threads at
 * once and they return. The static helpers parse the special boards and build the paths and
 * identities that a host or a plan names.
 */
#include "simulated_line.h"

#include "boot_loader_usb.h"
#include "dut_usb.h"
#include "virtual_hid.h"

#include <QStringList>

#include <algorithm>

namespace sim {

namespace {

// Used only by dutPath, which adds kDutInstanceBase to the fixture for the instance.
constexpr int kDutVendor = 0x046D;
constexpr int kDutProduct = 0xC077;
constexpr int kDutInterface = 1;
/// How often the line looks at its devices: a person's pace, not the host's.
constexpr std::chrono::milliseconds kLook{5};
/// A board the host never comes back to is pulled after this long.
constexpr std::chrono::seconds kGiveUp{60};
// Floor on the wait before each fixture's first board, applied even when options.pause is shorter.
constexpr std::chrono::milliseconds kFirstBoard{300};

} // namespace

// Clears `boards` first, then fills it item by item. An item naming a board already seen sets a
// field of the same entry: `3:verify,3:same-as-1` gives board 3 both the Verify fault and same_as
// 1, and `2:verify,2:rf` leaves RfLimit. Empty items between commas are skipped and spaces around
// parts are trimmed. On failure `boards` keeps the items read before the bad one.
bool SimulatedLine::parseBoards(const QString& text, std::map<int, Board>* boards, QString* error) {
    boards->clear();
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(QLatin1Char(':'));
        bool ok = false;
        const int k = parts.value(0).toInt(&ok);
        if (parts.size() != 2 || !ok || k < 0) {
            *error = QStringLiteral("expected BOARD:KIND, not '%1'").arg(item);
            return false;
        }
        Board& b = (*boards)[k];
        const QString kind = parts.at(1).trimmed();
        if (kind == QLatin1String("verify")) {
            b.fault = Fault::Verify;
        } else if (kind == QLatin1String("rf")) {
            b.fault = Fault::RfLimit;
        } else if (kind == QLatin1String("unplug")) {
            b.fault = Fault::UnplugMidFlash;
        } else if (kind == QLatin1String("no-rf-mode")) {
            b.fault = Fault::NoRfMode;
        } else if (kind.startsWith(QLatin1String("same-as-"))) {
            // mid(8) drops the eight characters of `same-as-`. The original must have a lower
            // number, so `4:same-as-4` and `4:same-as-6` are refused.
            const int j = kind.mid(8).toInt(&ok);
            if (!ok || j < 0 || j >= k) {
                *error = QStringLiteral("'%1': same-as-N needs an earlier board N").arg(item);
                return false;
            }
            b.same_as = j;
        } else {
            *error = QStringLiteral("unknown kind '%1' (verify, rf, unplug, no-rf-mode, same-as-N)").arg(kind);
            return false;
        }
    }
    return true;
}

std::map<int, SimulatedLine::Board> SimulatedLine::defaultBoards() {
    std::map<int, Board> boards;
    boards[2].fault = Fault::Verify;
    boards[5].fault = Fault::RfLimit;
    boards[7].fault = Fault::UnplugMidFlash;
    return boards;
}

// `fixture` is the absolute position first_fixture + f, the instance runFixture gives fixture f's
// boot loader.
QByteArray SimulatedLine::bootLoaderPath(int fixture) {
    return platform::VirtualHidDevice::makePath(0x1209, 0xC081, 0, -1, fixture);
}

// Passed first_fixture + f, this gives instance kDutInstanceBase + first_fixture + f, the one
// runFixture gives its DutUsb.
QByteArray SimulatedLine::dutPath(int fixture) {
    return platform::VirtualHidDevice::makePath(kDutVendor, kDutProduct, kDutInterface, -1, kDutInstanceBase + fixture);
}

// Numbered from 1 and padded to five digits: board 0 is SIM00001, board 41 is SIM00042.
QString SimulatedLine::serialNumber(int board) {
    return QStringLiteral("SIM%1").arg(board + 1, 5, 10, QLatin1Char('0'));
}

// Five fixed bytes plus the board's low byte, after which byte 4 is overwritten by the next byte
// up. Board 300 (0x12C) gives C0 A1 00 00 01 2C.
QByteArray SimulatedLine::mac(int board) {
    QByteArray m = QByteArray::fromHex("C0A1000000");
    m.append(static_cast<char>(board & 0xFF));
    m[4] = static_cast<char>((board >> 8) & 0xFF);
    return m;
}

// The options are copied before any thread starts, because runFixture reads m_options without the
// mutex. Each thread holds a raw pointer to the line, and the destructor's join keeps the line
// alive while they run.
std::unique_ptr<SimulatedLine> SimulatedLine::start(const Options& options) {
    std::unique_ptr<SimulatedLine> line(new SimulatedLine);
    line->m_options = options;
    for (int f = 0; f < options.fixtures; ++f)
        line->m_threads.emplace_back([l = line.get(), f] { l->runFixture(f); });
    return line;
}

SimulatedLine::~SimulatedLine() {
    {
        // m_stop is set under the mutex so that a thread between checking the predicate and going
        // to sleep cannot miss it; notify_all then wakes every pause at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
        t.join();
}

// wait_for with a predicate returns true as soon as m_stop is seen, or gives the predicate's value
// once `d` has passed. A stop already set returns at once without sleeping.
bool SimulatedLine::pause(std::chrono::microseconds d) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, d, [this] { return m_stop; });
}

void SimulatedLine::runFixture(int fixture) {
    using Clock = std::chrono::steady_clock;
    // Fixture f takes boards f, f + fixtures, f + 2·fixtures and so on: with 4 fixtures, fixture 1
    // runs boards 1, 5, 9, and so on.
    for (int k = fixture; k < m_options.boards; k += m_options.fixtures) {
        const auto special = m_options.special.find(k);
        const Board board = special != m_options.special.end() ? special->second : Board();
        // The first board comes once the host has settled after its start, as a shift begins.
        const auto wait = k < m_options.fixtures ? std::max(m_options.pause, kFirstBoard)
                          : board.same_as >= 0   ? m_options.replug
                                                 : m_options.pause;
        // A fixture's first board waits max(pause, kFirstBoard), which is 300 ms with the default
        // 40 ms pause. A repeated board waits replug, and any other board waits pause. A false
        // return means the line is stopping.
        if (!pause(wait))
            return;
        // A repeated board takes its original's number, so its serial number and MAC match: with
        // 9:same-as-7, board 9 shows SIM00008.
        const int identity = board.same_as >= 0 ? board.same_as : k;

        // The board arrives in its boot loader.
        BootLoaderUsb::Options o;
        o.instance = m_options.first_fixture + fixture;
        o.serial_number = serialNumber(identity);
        o.report_interval = m_options.report_interval;
        auto boot_loader = BootLoaderUsb::start(o);
        boot_loader->engine().fillFlash(0xFF);
        // The reboot at the end of a download is answered, then the board leaves its boot loader.
        boot_loader->armTrigger(0x57, 1, BootLoaderUsb::Action::FailSendsThenUnplug, std::chrono::milliseconds(2));
        if (board.fault == Fault::UnplugMidFlash)
            boot_loader->armTrigger(0x62, 12, BootLoaderUsb::Action::Unplug);
        bool corrupted = false;
        bool rebooted = false;
        // Each board gets kGiveUp (60 s) from its arrival. A board the host never finishes with
        // leaves with rebooted false and counts as done.
        const auto give_up = Clock::now() + kGiveUp;
        while (Clock::now() < give_up) {
            if (!pause(kLook))
                return;
            BootLoaderEngine& engine = boot_loader->engine();
            // Done once per board. Bytes 2..5 of the first 0x61 frame are read as a little-endian
            // address, and reads at that address plus 0x21 come back wrong: bytes 00 10 00 00 make
            // it 0x1021.
            if (board.fault == Fault::Verify && !corrupted) {
                const auto configured = engine.frames(0x61);
                if (!configured.empty()) {
                    const QByteArray& c = configured.front();
                    const quint32 addr = quint8(c.at(2)) | quint32(quint8(c.at(3))) << 8 |
                                         quint32(quint8(c.at(4))) << 16 | quint32(quint8(c.at(5))) << 24;
                    engine.corruptReadAt(addr + 0x21);
                    corrupted = true;
                }
            }
            if (!boot_loader->isPlugged()) {
                // rebooted is true only when the engine counted a reboot before the unplug;
                // otherwise the fixture goes straight on to its next board.
                rebooted = engine.rebootCount() > 0;
                break;
            }
            // The host has let go of a board that stays in its boot loader: the operator pulls it.
            if (!engine.frames(0x55).empty() && boot_loader->device()->openCount() == 0 && engine.rebootCount() == 0) {
                // The pause's result is not checked; a stop is caught by the next pause at the top
                // of the loop.
                pause(m_options.handling);
                break;
            }
        }
        // The boot loader is removed before any device under test appears, so a fixture never
        // shows both at once.
        boot_loader.reset();
        // A board that never rebooted counts as done at once. A NoRfMode board that did reboot
        // first waits `handling`, like a board the host has given up on.
        if (!rebooted || board.fault == Fault::NoRfMode) {
            // A board whose test firmware does not start is pulled once the host has given up on it.
            if (rebooted && !pause(m_options.handling))
                return;
            ++m_done;
            continue;
        }

        // Rebooted into the test firmware: the device under test on USB until the host has done with it.
        if (!pause(m_options.boot_time))
            return;
        DutUsb::Options d;
        // This is the same instance as dutPath(first_fixture + fixture), so a plan naming that
        // path finds this device.
        d.instance = kDutInstanceBase + m_options.first_fixture + fixture;
        auto dut = DutUsb::start(d);
        DutIdentity id;
        id.mac = mac(identity);
        dut->engine().setIdentity(id);
        // The receiver peer is fixed at 1600 packets per second with no loss. Boards differ only
        // in RSSI: -90 dBm for RfLimit, -50 dBm for the rest.
        dut->engine().setPeer(1600, 0);
        dut->engine().setRssi(board.fault == Fault::RfLimit ? -90 : -50);
        bool opened = false;
        const auto give_up_dut = Clock::now() + kGiveUp;
        while (Clock::now() < give_up_dut) {
            if (!pause(kLook))
                return;
            // Leaves once the host has opened the device and then closed it; a device that is
            // never opened stays until kGiveUp.
            const bool open = dut->device()->isOpen();
            if (open)
                opened = true;
            else if (opened)
                break;
        }
        // As above, a stop during this pause is noticed at the next board's wait, or the loop
        // simply ends. m_done counts this board either way.
        pause(m_options.handling);
        dut.reset();
        ++m_done;
    }
}

} // namespace sim
