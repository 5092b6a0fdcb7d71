// Download and verify a 508 KiB image to the simulated boot loader and compare the transfer rate with
// the link's bound: one 62-byte frame per two report intervals (the request's slot and the answer's).
//
//     bench_dfu_throughput [interval_us=1000] [image_bytes=520192]
#include "boot_loader_usb.h"
#include "dfu_download_ctrl.h"
#include "dfu_log_ctrl.h"
#include "language_ctrl.h"
#include "usb_hid_find.h"
#include "virtual_hid.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Collects the download controller's callbacks for the benchmark. Each progress reset to 0 opens a
// Phase, and later reports stretch it. main sits in wait() with no event loop running, so the
// result has to reach it through the mutex and condition variable.
class Owner : public dfu::DfuOwner, public LogSink {
public:
    // One timed transfer. begin is the reset to 0, end is the latest report, and bytes is the
    // position that report gave.
    struct Phase {
        Clock::time_point begin;
        Clock::time_point end;
        qint64 bytes = 0;
    };

    // m_log is given this object as its sink, so every log line comes back to append, which drops
    // it.
    explicit Owner(const Texts& texts) : m_texts(texts), m_log(*this, texts) {}
    void append(const QString&, bool) override {}
    // Reports that come before any reset are ignored. A download then verify resets twice, which
    // gives the two phases that main prints as write and verify.
    void setProgressView(qint64 total, qint64 position) override {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (position == 0) {
            phases.push_back({now, now, 0}); // a reset opens the write or the verify of an image
        } else if (!phases.empty()) {
            phases.back().end = now;
            phases.back().bytes = position;
        }
        (void)total;
    }
    // result starts at -1, so storing any value of 0 or more releases wait().
    void setResult(int r) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        result = r;
        m_cv.notify_all();
    }
    dfu::LogControl& log_ctrl() override { return m_log; }
    const Texts& texts() const override { return m_texts; }
    // The predicate covers spurious wake-ups and a result stored before the wait began.
    int wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return result >= 0; });
        return result;
    }

    std::vector<Phase> phases;
    int result = -1;

private:
    const Texts& m_texts;
    dfu::LogControl m_log;
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // toInt gives 0 for text that is not a number, and the check below rejects 0.
    const int interval_us = args.size() > 1 ? args.at(1).toInt() : 1000;
    const int image_bytes = args.size() > 2 ? args.at(2).toInt() : 508 * 1024;
    // 0xFF000 is the 1044480 bytes named in the usage text.
    if (interval_us <= 0 || image_bytes <= 0 || image_bytes > 0xFF000) {
        std::fprintf(stderr, "usage: bench_dfu_throughput [interval_us>0] [image_bytes<=1044480]\n");
        return 2;
    }

    QTemporaryDir locks;
    auto backend = std::make_shared<platform::VirtualHidBackend>();
    // The virtual backend has to be in place before the boot loader starts and before HidFind
    // searches, so the simulated device is the one found.
    platform::setHidBackend(backend);
    sim::BootLoaderUsb::Options options;
    options.backend = backend;
    options.report_interval = std::chrono::microseconds(interval_us);
    auto boot_loader = sim::BootLoaderUsb::start(options);

    LanguageControl language;
    language.load();
    language.setMode(1);
    // This pattern changes from byte to byte and from one 256-byte block to the next: i = 1 gives
    // 131, i = 256 gives 1. A misplaced frame therefore shows in the flash comparison.
    QByteArray image(image_bytes, '\0');
    for (int i = 0; i < image_bytes; ++i)
        image[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);

    HidFind find;
    const auto devices = find.findIdDeviceList(0, 0xC081, -1);
    if (devices.empty()) {
        std::fprintf(stderr, "simulated boot loader not found\n");
        return 1;
    }

    Owner owner(language);
    DfuControl ctrl(owner, nullptr, locks.path());
    // Timing starts before connecting, so the total includes connect, erase and reboot as well as
    // the two transfers.
    const auto start = Clock::now();
    ctrl.start({{0, image}}, devices.front(), dfu::ModeDownloadVerify);
    const int result = owner.wait();
    const double total_s = seconds(Clock::now() - start);
    ctrl.waitForIdle(1000);

    // Reads the simulated flash directly, so a reported success with wrong bytes still fails the
    // run.
    const bool flash_ok = boot_loader->engine().flash(0, image_bytes) == image;
    const double interval_s = interval_us / 1e6;
    // At the default 1000 us, 62 / 0.002 s gives a bound of 31000 B/s.
    const double bound = 62.0 / (2 * interval_s);
    std::printf("image %d bytes, report interval %d us, result %d, flash %s\n", image_bytes, interval_us, result,
                flash_ok ? "matches" : "DIFFERS");
    std::printf("link bound: %.0f B/s (62 bytes per two report intervals)\n", bound);
    const char* names[] = {"write", "verify"};
    // Only the first two phases are printed, and fewer if the progress never reset twice.
    for (size_t i = 0; i < owner.phases.size() && i < 2; ++i) {
        const auto& p = owner.phases[i];
        const double s = seconds(p.end - p.begin);
        const double rate = p.bytes / s;
        std::printf("%-7s %8.3f s  %9.0f B/s  ratio %.3f\n", names[i], s, rate, rate / bound);
    }
    // Every byte is counted twice, once written and once read back: 520192 bytes in 40 s gives 2 ×
    // 520192 / 40 ≈ 26010 B/s.
    const double overall = 2.0 * image_bytes / total_s;
    std::printf("overall %8.3f s  %9.0f B/s  ratio %.3f (write + verify, connect, erase, reboot included)\n", total_s,
                overall, overall / bound);
    return result == dfu::ResultSuccess && flash_ok ? 0 : 1;
}
