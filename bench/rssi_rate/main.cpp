// Scans a second that reach the collection's owner, against the simulated board's own pace.
//   bench_rssi_rate [seconds per case]

#include "language_ctrl.h"
#include "rf_rssi_collection_ctrl.h"
#include "rssi_board_serial.h"
#include "serial_port_ctrl.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {
// Counts each scan and the values it carries. The counts grow while runCase sleeps without an
// event loop, so they are updated on another thread, and both counters are atomic for that reason.
class CountingOwner : public RfRssiCollectionOwner {
public:
    CountingOwner() {
        language.load();
        language.setMode(1);
    }
    const Texts& texts() const override { return language; }
    void requestMessage(const MessageRequest&) override {}
    void setCollectionUpdated(int, const QVector<int>& values) override {
        scans += 1;
        values_ += values.size();
    }
    void setCollectionReted(const RfRssiCollectionEnd&) override {}

    LanguageControl language;
    std::atomic<long> scans{0};
    std::atomic<long> values_{0};
};

// Opens the controller on a fresh simulated board, starts the given channel range, then counts for
// `seconds` the scans that reach the owner and the reports that the board sent.
void runCase(const char* name, int start, int end, int scan_time, double seconds) {
    auto board = sim::RssiBoardSerial::start();
    if (!board) {
        std::printf("no pseudo-terminal\n");
        return;
    }
    SerialPortCtrl link;
    CountingOwner owner;
    RfRssiCollectionControl ctrl(owner, link);
    if (!ctrl.openLink({board->portPath(), 115200, 0, 8, 1.0})) {
        std::printf("cannot open %s\n", qPrintable(board->portPath()));
        return;
    }
    ctrl.start(start, end, scan_time);
    // Measure after the first scan, so the start exchange does not count.
    while (owner.scans.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The baselines are taken only after the first scan has arrived.
    const long scans0 = owner.scans.load();
    const int sent0 = board->engine().reportsSent();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long scans = owner.scans.load() - scans0;
    const int sent = board->engine().reportsSent() - sent0;
    // Pace is scans per second from the board's period; for example, a 0.04 s period gives 25 /s.
    const double pace = 1.0 / board->engine().scanPeriod();
    ctrl.stop();
    // "of pace" is the owner's rate over the pace and "of sent" is scans over reports; it prints 0
    // when the board sent nothing.
    std::printf("%-28s %9.1f %11.1f %11.1f %9.3f %9.3f\n", name, pace, sent / elapsed, scans / elapsed,
                scans / elapsed / pace, sent ? double(scans) / sent : 0.0);
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    std::printf("%-28s %9s %11s %11s %9s %9s\n", "case", "pace/s", "board/s", "owner/s", "of pace", "of sent");
    runCase("0..39, 1 ms (40 ms a scan)", 0, 39, 1, seconds);
    runCase("0..39, default (1 ms)", 0, 39, 0, seconds);
    runCase("12 alone, 1 ms (fastest)", 12, 12, 1, seconds);
    runCase("0..39, 20 ms (0.8 s a scan)", 0, 39, 20, seconds);
    return 0;
}
