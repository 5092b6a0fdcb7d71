// Several simulated boot loaders flashed at once, each by its own download controller as `vemo52x flash
// --all` does, against one boot loader alone: the aggregate throughput shows whether the downloads really
// run side by side (the link allows one 62-byte frame per two report intervals per device).
//
//     bench_flash_parallel [devices=4] [interval_us=1000] [image_bytes=65536]
#include "boot_loader_usb.h"
#include "device_download.h"
#include "language_ctrl.h"
#include "usb_hid_find.h"
#include "virtual_hid.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = 0;
    int succeeded = 0;
    bool flash_ok = true;
};

/// Flashes `image` at 0 to the first `count` boot loaders at once, their locks in `lock_dir`; the wall time
/// from start to the last result.
Run flash(const std::vector<std::unique_ptr<sim::BootLoaderUsb>>& boot_loaders, int count, const QByteArray& image,
          const Texts& texts, const QString& lock_dir) {
    for (int i = 0; i < count; ++i)
        boot_loaders[i]->engine().fillFlash(0x00); // nothing from an earlier run can pass for written
    HidFind find;
    const auto present = find.findIdDeviceList(0, 0xC081, -1);
    std::vector<std::unique_ptr<DeviceDownload>> downloads;
    QEventLoop loop;
    int left = count;
    Run run;
    for (int i = 0; i < count; ++i) {
        auto d = std::make_unique<DeviceDownload>(present.at(i), texts, lock_dir);
        QObject::connect(d.get(), &DeviceDownload::finished, &loop, [&](int result) {
            run.succeeded += result == dfu::ResultSuccess;
            if (--left == 0)
                loop.quit();
        });
        downloads.push_back(std::move(d));
    }
    const auto start = Clock::now();
    for (auto& d : downloads)
        d->start({{0, image}}, true);
    loop.exec();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    downloads.clear();
    for (int i = 0; i < count; ++i)
        run.flash_ok = run.flash_ok && boot_loaders[i]->engine().flash(0, image.size()) == image;
    return run;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int devices = args.size() > 1 ? args.at(1).toInt() : 4;
    const int interval_us = args.size() > 2 ? args.at(2).toInt() : 1000;
    const int image_bytes = args.size() > 3 ? args.at(3).toInt() : 64 * 1024;
    if (devices < 1 || devices > 16 || interval_us <= 0 || image_bytes <= 0 || image_bytes > 0xFF000) {
        std::fprintf(stderr, "usage: bench_flash_parallel [devices 1..16] [interval_us>0] [image_bytes<=1044480]\n");
        return 2;
    }

    QTemporaryDir locks;
    auto backend = std::make_shared<platform::VirtualHidBackend>();
    platform::setHidBackend(backend);
    std::vector<std::unique_ptr<sim::BootLoaderUsb>> boot_loaders;
    for (int i = 0; i < devices; ++i) {
        sim::BootLoaderUsb::Options o;
        o.backend = backend;
        o.instance = i;
        o.report_interval = std::chrono::microseconds(interval_us);
        boot_loaders.push_back(sim::BootLoaderUsb::start(o));
    }
    LanguageControl texts;
    texts.load();
    texts.setMode(1);
    QByteArray image(image_bytes, '\0');
    for (int i = 0; i < image_bytes; ++i)
        image[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);

    const double moved = 2.0 * image_bytes; // written and read back
    const Run one = flash(boot_loaders, 1, image, texts, locks.path());
    const Run all = flash(boot_loaders, devices, image, texts, locks.path());
    const double rate_one = moved / one.seconds;
    const double rate_all = devices * moved / all.seconds;
    std::printf("image %d bytes written and verified, report interval %d us\n", image_bytes, interval_us);
    std::printf("1 device   %7.3f s  %9.0f B/s  %s\n", one.seconds, rate_one,
                one.succeeded == 1 && one.flash_ok ? "ok" : "FAILED");
    std::printf("%d devices  %7.3f s  %9.0f B/s aggregate  %s\n", devices, all.seconds, rate_all,
                all.succeeded == devices && all.flash_ok ? "ok" : "FAILED");
    std::printf("speed-up %.2fx (ideal %dx)\n", rate_all / rate_one, devices);
    return one.succeeded == 1 && all.succeeded == devices && one.flash_ok && all.flash_ok ? 0 : 1;
}
