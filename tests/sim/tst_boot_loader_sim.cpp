// The simulated boot loader: its answers to every frame, its flash, its faults and its USB timing.
#include "boot_loader_usb.h"
#include "manual_clock.h"
#include "test_text.h"
#include "virtual_hid.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using sim::BootLoaderEngine;
using sim::BootLoaderUsb;
using sim::ManualClock;

namespace {
// Pads a frame with zeros to the 64-byte report size that both the engine and the host exchange,
// so callers keep frames within 64 bytes.
QByteArray pad(const QByteArray& b) {
    return b + QByteArray(64 - b.size(), '\0');
}
// Gives bytes start, start+1, … with each value kept to 8 bits, so every chunk of an image differs
// from its neighbours and a misplaced chunk shows up in a comparison.
QByteArray counting(int n, int start = 0) {
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(static_cast<char>((start + i) & 0xFF));
    return b;
}
// Little-endian, low byte first: le32(0x2000) gives 00 20 00 00.
QByteArray le32(quint32 v) {
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return b;
}
// Keeps the low two bytes of the 32-bit encoding, so le16(125) gives 7D 00.
QByteArray le16(quint16 v) {
    return le32(v).left(2);
}

// Feeds one padded frame straight into the engine with no USB timing; an empty array stands for
// "not answered", so tests can compare silence with QCOMPARE like any other answer.
QByteArray ask(BootLoaderEngine& e, const QByteArray& frame) {
    const auto r = e.receive(pad(frame));
    return r.answer ? r.report : QByteArray();
}
// Erase frame: the address as four little-endian bytes, then a 16-bit sector count.
QByteArray erase(quint32 addr, quint16 n) {
    return hex("1A64") + le32(addr) + le16(n);
}
// Configure frame: start address and image size, both 32-bit; writeTakesWhatIsExpected shows this
// size limits how much the following 1A62 chunks may program.
QByteArray configure(quint32 addr, quint32 size) {
    return hex("1A61") + le32(addr) + le32(size);
}
// Read frame: address, then a 16-bit length; readAnswers shows lengths 1 to 62 are served and 0 or
// 63 are refused.
QByteArray read(quint32 addr, quint16 n) {
    return hex("1A60") + le32(addr) + le16(n);
}

/// The host's end of the device, as the link opens it.
struct Host {
    // Null when openPath finds no such device; tests check it with QVERIFY(host.handle) before
    // sending.
    std::unique_ptr<platform::HidHandle> handle;
    Host(platform::HidBackend& backend, const QByteArray& path) : handle(backend.openPath(path)) {}
    // Prepends a zero report ID, so a whole write is 65 bytes; tests expect 65 for a taken write
    // and -1 for a refused one.
    int send(const QByteArray& frame) {
        const QByteArray out = QByteArray(1, '\0') + pad(frame);
        return handle->write(reinterpret_cast<const unsigned char*>(out.constData()), out.size());
    }
    // n is the raw readTimeout result; a timeout and a failed read both give an empty array, and
    // `result` lets the unplug test tell them apart (-1 after the device is gone).
    QByteArray get(int timeout_ms, int* result = nullptr) {
        unsigned char buf[64];
        const int n = handle->readTimeout(buf, sizeof buf, timeout_ms);
        if (result)
            *result = n;
        return n > 0 ? QByteArray(reinterpret_cast<const char*>(buf), n) : QByteArray();
    }
};
} // namespace

class TstBootLoaderSim : public QObject {
    Q_OBJECT
private slots:
    void onlyConnectBeforeConnect();
    void eraseCoversWholeSectors_data();
    void eraseCoversWholeSectors();
    void writeTakesWhatIsExpected();
    void programmingOnlyClearsBits();
    void writeWithoutConfigureIsRefused();
    void readAnswers_data();
    void readAnswers();
    void faults();
    void rebootIsNotAnswered();

    void usbAnswersOneIntervalLater_data();
    void usbAnswersOneIntervalLater();
    void usbReportSlots();
    void usbSlowErase();
    void usbTriggers();
    void usbTriggerHoldCountsFromTheAnswer();

private:
    /// A boot loader on a backend of its own, driven by `clock` (null: real time).
    std::unique_ptr<BootLoaderUsb> startUsb(std::shared_ptr<platform::VirtualHidBackend>& backend,
                                            std::chrono::microseconds interval,
                                            std::shared_ptr<ManualClock> clock = nullptr);
};

// Replaces `backend` with a fresh VirtualHidBackend, so each test enumerates only its own device;
// the reference parameter hands it back for enumerate and Host.
std::unique_ptr<BootLoaderUsb> TstBootLoaderSim::startUsb(std::shared_ptr<platform::VirtualHidBackend>& backend,
                                                          std::chrono::microseconds interval,
                                                          std::shared_ptr<ManualClock> clock) {
    backend = std::make_shared<platform::VirtualHidBackend>();
    BootLoaderUsb::Options options;
    options.backend = backend;
    options.report_interval = interval;
    options.clock = std::move(clock);
    return BootLoaderUsb::start(options);
}

// Before 1A55 an erase gets 1AE4; after it, erase and 1A56 are echoed and 1A63 gets 1AE3. frames()
// counts all six frames, including the 0A55 frame that is ignored.
void TstBootLoaderSim::onlyConnectBeforeConnect() {
    BootLoaderEngine e;
    QCOMPARE(ask(e, erase(0, 1)), pad(hex("1AE4")));
    QCOMPARE(ask(e, hex("1A55")), pad(hex("1A55")));
    QVERIFY(e.isConnected());
    QCOMPARE(ask(e, erase(0, 1)), pad(erase(0, 1)));
    QCOMPARE(ask(e, hex("1A56")), pad(hex("1A56")));
    QCOMPARE(ask(e, hex("1A63")), pad(hex("1AE3")));
    QCOMPARE(ask(e, hex("0A55")), QByteArray()); // not a boot-loader frame: ignored
    QCOMPARE(e.frames().size(), size_t(6));
}

void TstBootLoaderSim::eraseCoversWholeSectors_data() {
    QTest::addColumn<quint32>("addr");
    QTest::addColumn<int>("count");
    QTest::addColumn<quint32>("first");
    QTest::addColumn<quint32>("end");
    // Worked rows: 0xA800 rounds down to 0xA000, and two 0x1000-byte sectors end at 0xC000; the
    // last row ends at 0x100000, the flash size, so the byte-after check below is skipped.
    QTest::newRow("aligned, two sectors") << quint32(0xA000) << 2 << quint32(0xA000) << quint32(0xC000);
    QTest::newRow("mid-sector start rounds down") << quint32(0xA800) << 2 << quint32(0xA000) << quint32(0xC000);
    QTest::newRow("last sector of the flash") << quint32(0xFF000) << 1 << quint32(0xFF000) << quint32(0x100000);
}

void TstBootLoaderSim::eraseCoversWholeSectors() {
    QFETCH(quint32, addr);
    QFETCH(int, count);
    QFETCH(quint32, first);
    QFETCH(quint32, end);
    BootLoaderEngine e;
    // A 0x00 fill makes the 0xFF of erased bytes stand out, and lets the bytes just before and
    // after the range prove they were left alone.
    e.fillFlash(0x00);
    ask(e, hex("1A55"));
    QCOMPARE(ask(e, erase(addr, quint16(count))), pad(erase(addr, quint16(count))));
    const QByteArray flash = e.flash();
    QCOMPARE(flash.mid(int(first), int(end - first)), QByteArray(int(end - first), char(0xFF)));
    if (first > 0)
        QCOMPARE(flash.at(int(first) - 1), '\0');
    if (end < quint32(flash.size()))
        QCOMPARE(flash.at(int(end)), '\0');
}

void TstBootLoaderSim::writeTakesWhatIsExpected() {
    BootLoaderEngine e;
    ask(e, hex("1A55"));
    const QByteArray image = counting(125, 1);
    // 125 bytes arrive as 62 + 62 + 1; 1A70 acknowledges a chunk while more is expected.
    QCOMPARE(ask(e, configure(0x2000, 125)), pad(configure(0x2000, 125)));
    // The frame has no length: the device takes what it still expects, at most 62.
    QCOMPARE(ask(e, hex("1A62") + image.mid(0, 62)), pad(hex("1A70") + image.mid(0, 62)));
    QCOMPARE(ask(e, hex("1A62") + image.mid(62, 62)), pad(hex("1A70") + image.mid(62, 62)));
    // The last frame is zero-padded, but only the one byte still expected is programmed, and the
    // status turns to 1A71 because the image is complete.
    QCOMPARE(ask(e, hex("1A62") + image.mid(124)), pad(hex("1A71") + image.mid(124)));
    QCOMPARE(e.flash(0x2000, 125), image);
    // A fresh engine's flash reads 0xFF, so this byte just past the image proves the padding was
    // not written.
    QCOMPARE(e.flash(0x2000 + 125, 1), hex("FF"));
    // The image is complete: a further chunk is refused.
    QCOMPARE(ask(e, hex("1A62AA")).left(2), hex("1A72"));
}

void TstBootLoaderSim::programmingOnlyClearsBits() {
    BootLoaderEngine e;
    e.fillFlash(0xF0);
    ask(e, hex("1A55"));
    ask(e, configure(0x10, 2));
    ask(e, hex("1A62 0F FF"));
    // Programming ANDs into the flash: 0xF0 & 0x0F = 0x00 and 0xF0 & 0xFF = 0xF0.
    QCOMPARE(e.flash(0x10, 2), hex("00F0"));
}

void TstBootLoaderSim::writeWithoutConfigureIsRefused() {
    BootLoaderEngine e;
    ask(e, hex("1A55"));
    // Without a configure the chunk is refused with 1A72, and its data is still echoed after the
    // status.
    const QByteArray r = ask(e, hex("1A62 010203"));
    QCOMPARE(r.left(5), hex("1A72 010203"));
    // 0xFFFFF + 2 runs past the 0x100000-byte flash; a zero size is refused the same way.
    QCOMPARE(ask(e, configure(0xFFFFF, 2)), pad(hex("1AE1"))); // beyond the flash
    QCOMPARE(ask(e, configure(0x1000, 0)), pad(hex("1AE1")));
}

void TstBootLoaderSim::readAnswers_data() {
    QTest::addColumn<quint32>("addr");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("served");
    QTest::newRow("62 bytes") << quint32(0x3000) << 62 << true;
    QTest::newRow("1 byte") << quint32(0x3001) << 1 << true;
    QTest::newRow("0 bytes") << quint32(0x3000) << 0 << false;
    // 63 bytes of data would not fit beside the two-byte header in a 64-byte answer.
    QTest::newRow("63 bytes") << quint32(0x3000) << 63 << false;
    // 0xFFFF0 + 62 runs past the end of the flash.
    QTest::newRow("past the end") << quint32(0xFFFF0) << 62 << false;
}

void TstBootLoaderSim::readAnswers() {
    QFETCH(quint32, addr);
    QFETCH(int, length);
    QFETCH(bool, served);
    BootLoaderEngine e;
    ask(e, hex("1A55"));
    // Programs 100 counting bytes at 0x3000, so the served rows read distinct data; e.flash()
    // gives the expected bytes either way.
    ask(e, configure(0x3000, 100));
    const QByteArray data = counting(100, 9);
    ask(e, hex("1A62") + data.left(62));
    ask(e, hex("1A62") + data.mid(62));
    const QByteArray r = ask(e, read(addr, quint16(length)));
    if (served)
        QCOMPARE(r, pad(hex("1A60") + e.flash(addr, length)));
    else
        QCOMPARE(r, pad(hex("1AE0")));
}

void TstBootLoaderSim::faults() {
    BootLoaderEngine e;
    ask(e, hex("1A55"));
    ask(e, configure(0, 200));
    // The chunk covering offset 70 (bytes 62 to 123) is refused, and setWriteStatus sets the
    // status that the first chunk answers with, 1A7E here.
    e.refuseWriteAt(70);
    e.setWriteStatus(0x7E);
    const QByteArray data = counting(200);
    QCOMPARE(ask(e, hex("1A62") + data.left(62)).left(2), hex("1A7E"));
    QCOMPARE(ask(e, hex("1A62") + data.mid(62, 62)), pad(hex("1A72") + data.mid(62, 62)));
    QCOMPARE(e.flash(62, 62), QByteArray(62, char(0xFF))); // a refused chunk is not programmed

    // Bit 0 of byte 5 is flipped in the read answer only; the check of e.flash(0, 10) below shows
    // the stored flash is unchanged.
    e.corruptReadAt(5);
    const QByteArray r = ask(e, read(0, 10));
    QCOMPARE(r.mid(2, 10), data.left(5) + QByteArray(1, char(data.at(5) ^ 0x01)) + data.mid(6, 4));
    QCOMPARE(e.flash(0, 10), data.left(10));

    e.setSilent(true);
    // A silent engine answers nothing, not even a connect.
    QCOMPARE(ask(e, hex("1A55")), QByteArray());
}

void TstBootLoaderSim::rebootIsNotAnswered() {
    BootLoaderEngine e;
    // The 1A57 reboot frame carries a mode byte and is never answered. Before a connect it is not
    // counted; after one it is counted, its mode is recorded and the connection drops.
    QCOMPARE(ask(e, hex("1A5701")), QByteArray());
    QCOMPARE(e.rebootCount(), 0); // not connected: ignored
    ask(e, hex("1A55"));
    QCOMPARE(ask(e, hex("1A5702")), QByteArray());
    QCOMPARE(e.rebootCount(), 1);
    QCOMPARE(e.lastRebootMode(), 2);
    QVERIFY(!e.isConnected());
}

void TstBootLoaderSim::usbAnswersOneIntervalLater_data() {
    QTest::addColumn<int>("interval_us");
    QTest::newRow("no interval") << 0;
    QTest::newRow("2 ms") << 2000;
}

void TstBootLoaderSim::usbAnswersOneIntervalLater() {
    QFETCH(int, interval_us);
    std::shared_ptr<platform::VirtualHidBackend> backend;
    auto bl = startUsb(backend, std::chrono::microseconds(interval_us));
    QCOMPARE(backend->enumerate().size(), size_t(1));
    // One device is enumerated, with product id 0xC081.
    QCOMPARE(backend->enumerate().at(0).product_id, quint16(0xC081));
    Host host(*backend, bl->path());
    QVERIFY(host.handle);

    const int exchanges = 20;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < exchanges; ++i) {
        QCOMPARE(host.send(hex("1A55")), 65);
        QCOMPARE(host.get(5000), pad(hex("1A55")));
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    // On real time each exchange costs the write's interval slot and the answer's: two intervals at least.
    // Exact slots: usbReportSlots.
    QVERIFY2(ms >= (2 * exchanges - 1) * interval_us / 1000.0, qPrintable(QString::number(ms)));
}

void TstBootLoaderSim::usbReportSlots() {
    // On the device's own clock: a write taken at the next 2 ms boundary, its answer one interval later.
    auto clock = std::make_shared<ManualClock>();
    std::shared_ptr<platform::VirtualHidBackend> backend;
    auto bl = startUsb(backend, 2ms, clock);
    Host host(*backend, bl->path());
    // A write sent now is not taken until the 2000 µs boundary.
    clock->advance(500us); // half an interval into the first slot

    std::atomic<int> written{0};
    // send blocks until the device takes the write, so it runs on its own thread while this thread
    // moves the clock.
    std::thread writer([&] { written = host.send(hex("1A55")); });
    // 500 + 1499 = 1999 µs, one short of the boundary.
    clock->advance(1499us);
    QCOMPARE(written.load(), 0); // not before the boundary
    clock->advance(1us);
    // QTRY because the writer thread needs time to return once the boundary is reached.
    QTRY_COMPARE(written.load(), 65);
    writer.join();

    // The answer is due at 2000 + 2000 = 4000 µs; the clock now stands at 3999.
    clock->advance(1999us);
    // The 50 ms wait is real time; the manual clock does not move during it.
    QCOMPARE(host.get(50), QByteArray()); // one interval after the boundary, not sooner
    clock->advance(1us);
    QCOMPARE(host.get(5000), pad(hex("1A55")));

    // A write right on a boundary is taken at once.
    QCOMPARE(host.send(hex("1A55")), 65);
    // The answer is due one interval later, at 6000 µs.
    clock->advance(2ms);
    QCOMPARE(host.get(5000), pad(hex("1A55")));
}

void TstBootLoaderSim::usbSlowErase() {
    auto clock = std::make_shared<ManualClock>();
    std::shared_ptr<platform::VirtualHidBackend> backend;
    // A zero interval leaves the erase time as the only delay.
    auto bl = startUsb(backend, 0us, clock);
    // At 30 per sector, three sectors take 90 ms; 89 ms is one short.
    bl->engine().setEraseTimePerSector(30);
    Host host(*backend, bl->path());
    host.send(hex("1A55"));
    QCOMPARE(host.get(5000), pad(hex("1A55")));
    host.send(erase(0x1000, 3));
    clock->advance(89ms);
    QCOMPARE(host.get(50), QByteArray()); // three sectors: still erasing after 89 ms
    clock->advance(1ms);
    QCOMPARE(host.get(5000), pad(erase(0x1000, 3)));
}

void TstBootLoaderSim::usbTriggers() {
    auto clock = std::make_shared<ManualClock>();
    std::shared_ptr<platform::VirtualHidBackend> backend;
    auto bl = startUsb(backend, 0us, clock);
    {
        Host host(*backend, bl->path());
        // Count 2: the second matching frame fires the trigger, and sends fail for 30 ms after its
        // answer.
        bl->armTrigger(0x55, 2, BootLoaderUsb::Action::FailSendsForAWhile, 30ms);
        host.send(hex("1A55"));
        QCOMPARE(host.get(5000), pad(hex("1A55")));
        host.send(hex("1A55")); // the trigger frame is still answered
        QCOMPARE(host.get(5000), pad(hex("1A55")));
        QCOMPARE(host.send(hex("1A55")), -1);
        clock->advance(29ms);
        QCOMPARE(host.send(hex("1A55")), -1);
        clock->advance(1ms);
        // QTRY because the device has to notice the clock passing 30 ms before sends are taken
        // again.
        QTRY_COMPARE(host.send(hex("1A55")), 65);
        QVERIFY(bl->isPlugged());
    }
    {
        Host host(*backend, bl->path());
        // Unplug: the trigger frame is taken, but the device goes before its answer can be read,
        // so the read fails with -1.
        bl->armTrigger(0x55, 1, BootLoaderUsb::Action::Unplug);
        QCOMPARE(host.send(hex("1A55")), 65);
        int result = 0;
        QCOMPARE(host.get(100, &result), QByteArray());
        QCOMPARE(result, -1);
        QVERIFY(!bl->isPlugged());
        QVERIFY(backend->enumerate().empty());
    }
    // After plugging in again the engine starts out unconnected.
    bl->plug();
    QVERIFY(!bl->engine().isConnected());
    Host host(*backend, bl->path());
    // Sends fail at once after the answer, and the device unplugs 10 ms later.
    bl->armTrigger(0x55, 1, BootLoaderUsb::Action::FailSendsThenUnplug, 10ms);
    host.send(hex("1A55"));
    QCOMPARE(host.get(5000), pad(hex("1A55")));
    QCOMPARE(host.send(hex("1A55")), -1);
    QVERIFY(bl->isPlugged());
    clock->advance(10ms);
    QTRY_VERIFY(!bl->isPlugged());
}

void TstBootLoaderSim::usbTriggerHoldCountsFromTheAnswer() {
    // With a 5 ms interval the answer is ready 5 ms after the frame is taken; a 2 ms hold starts there,
    // so the device is not pulled before its answer could be read.
    auto clock = std::make_shared<ManualClock>();
    std::shared_ptr<platform::VirtualHidBackend> backend;
    auto bl = startUsb(backend, 5ms, clock);
    Host host(*backend, bl->path());
    bl->armTrigger(0x55, 1, BootLoaderUsb::Action::FailSendsThenUnplug, 2ms);
    QCOMPARE(host.send(hex("1A55")), 65); // right on a boundary: taken at once
    // 4 ms: the answer is not ready yet, and the hold has not started.
    clock->advance(4ms);
    QVERIFY(bl->isPlugged());
    clock->advance(1ms);
    QCOMPARE(host.get(5000), pad(hex("1A55")));
    // 6 ms: one ms into the 2 ms hold, so still plugged.
    clock->advance(1ms);
    QVERIFY(bl->isPlugged());
    clock->advance(1ms);
    // 7 ms = 5 ms to the answer + 2 ms hold.
    QTRY_VERIFY(!bl->isPlugged());
}

QTEST_GUILESS_MAIN(TstBootLoaderSim)
#include "tst_boot_loader_sim.moc"
