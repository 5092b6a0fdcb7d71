/*
 * Tests a HID link class against a virtual HID backend instead of real hardware. Before each test
 * slot, init installs a fresh backend and a fresh lock folder; cleanup removes both afterwards.
 * Each test plugs virtual devices at chosen paths, opens links on them, and checks four things:
 * the reports the links write, the input they read back, how they notice an unplug, and how the
 * per-device lock keeps two links apart. The same executable also serves as a child process: main
 * hands "--hold-hid-device" runs to holdDeviceChild, so exclusiveBetweenProcesses can hold a lock
 * from another process.
 */
#include "device_lock.h"
#include "hid_backend.h"
#include "usb_hid.h"
#include "virtual_hid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <unistd.h>

using platform::VirtualHidBackend;
using platform::VirtualHidDevice;

namespace {

// A Windows-style instance path with a HID segment and no collection marker; it serves as the
// plain, non-collection device in most tests.
const QByteArray kWindowsHidPath = "\\\\?\\HID#VID_1234&PID_5678&MI_00#7&2a3b&0&0000#{GUID}";

// Every virtual device gets the same descriptor fields, so tests tell devices apart by their path
// alone.
std::shared_ptr<VirtualHidDevice> deviceAt(const QByteArray& path) {
    platform::HidDeviceRecord r;
    r.vendor_id = 0x1234;
    r.product_id = 0x5678;
    r.interface_number = 0;
    r.manufacturer_string = QStringLiteral("Acme");
    r.product_string = QStringLiteral("Dongle");
    r.release_number = 0x0100;
    r.path = path;
    return std::make_shared<VirtualHidDevice>(r);
}

// Child mode: hold the device at the hex-encoded path open until killed.
int holdDeviceChild(const QString& lock_dir, const QByteArray& hex_path) {
    // A fresh process has no backend set, so the child installs its own and plugs the device
    // before opening it.
    auto backend = std::make_shared<VirtualHidBackend>();
    platform::setHidBackend(backend);
    // The parent passes the path hex-encoded, so its bytes reach the child unchanged through the
    // command line.
    const QByteArray path = QByteArray::fromHex(hex_path);
    backend->add(deviceAt(path));
    HidDevice link(lock_dir);
    const bool held = link.open(path);
    // The reply goes straight to the descriptor with ::write, so the parent's waitForReadyRead
    // sees it without any stdio buffer flush.
    const QByteArray msg = held ? "held\n" : "refused\n";
    ::write(STDOUT_FILENO, msg.constData(), static_cast<size_t>(msg.size()));
    if (!held)
        return 1;
    // The child never returns while it holds the device, so its lock stays taken until the parent
    // kills it.
    for (;;)
        ::pause();
}

} // namespace

// A fresh lock folder and backend are made for each slot, so locks and devices from one test never
// reach the next.
class TstUsbHid : public QObject {
    Q_OBJECT
private:
    // The folder where links create their device lock files; resetting it removes the folder
    // together with any lock files left inside.
    std::unique_ptr<QTemporaryDir> lock_dir_;
    std::shared_ptr<VirtualHidBackend> backend_;

    QString lockDir() const { return lock_dir_->path(); }

    // Registers the device with the backend now in use, so it needs init to have run; the returned
    // pointer lets a test inspect writes or push input.
    std::shared_ptr<VirtualHidDevice> plug(const QByteArray& path) {
        auto dev = deviceAt(path);
        backend_->add(dev);
        return dev;
    }

private slots:
    void init();
    void cleanup();

    void mutexName_data();
    void mutexName();
    void multiCollection_data();
    void multiCollection();
    void sendPackWritesTheReport_data();
    void sendPackWritesTheReport();
    void sendPackDataKinds();
    void sendPackFailures();
    void closedLinkTouchesNothing();
    void readPackWantsExactly64_data();
    void readPackWantsExactly64();
    void readPackTimesOut();
    void exchangeWithAnAnsweringDevice();
    void unplugIsNoticedByCheckIsDisconnect();
    void checkIsDisconnectOnPresentDevice();
    void clearReadBufferDropsWaitingReports();
    void openFailures();
    void reopenSamePath();
    void exclusiveBetweenLinks_data();
    void exclusiveBetweenLinks();
    void exclusiveBetweenProcesses();
    void locksLiveInTheLinksFolder();
    void transfersFromSeveralThreads();
};

// Installs the backend that links opened during this test will use.
void TstUsbHid::init() {
    lock_dir_ = std::make_unique<QTemporaryDir>();
    backend_ = std::make_shared<VirtualHidBackend>();
    platform::setHidBackend(backend_);
}

// Unsets the global backend before emptying it and dropping the lock folder.
void TstUsbHid::cleanup() {
    platform::setHidBackend(nullptr);
    backend_->clear();
    lock_dir_.reset();
}

// The expected names follow one rule: take the part from the first "hid" in any case, lowercase it
// and drop backslashes. When there is no "hid", the whole path is used the same way, so
// "\\?\USB#VID_1" becomes "?usb#vid_1" and "x\HID\hid" becomes "hidhid".
void TstUsbHid::mutexName_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("windows instance path") << kWindowsHidPath << "hid#vid_1234&pid_5678&mi_00#7&2a3b&0&0000#{guid}";
    QTest::newRow("hidraw node") << QByteArray("/dev/hidraw3") << "hidraw3";
    QTest::newRow("no hid") << QByteArray("\\\\?\\USB#VID_1") << "?usb#vid_1";
    QTest::newRow("hid twice") << QByteArray("x\\HID\\hid") << "hidhid";
}

void TstUsbHid::mutexName() {
    QFETCH(QByteArray, path);
    QFETCH(QString, name);
    // value_or turns an empty result into a visible mismatch instead of an empty optional reaching
    // the comparison.
    QCOMPARE(HidDevice::mutexName(path).value_or(QStringLiteral("<none>")), name);
}

// A collection marker such as Col01 or col02 inside the path counts in either case; a leading
// "Col" with no marker after it does not.
void TstUsbHid::multiCollection_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("multi");
    QTest::newRow("plain") << kWindowsHidPath << false;
    QTest::newRow("Col01") << VirtualHidDevice::makePath(0x1234, 0x5678, 0, 1) << true;
    QTest::newRow("lower col") << QByteArray("\\\\?\\hid#vid_1234&pid_5678&col02#x") << true;
    QTest::newRow("col at the start only") << QByteArray("Col#HID#VID_1234") << false;
    QTest::newRow("hidraw") << QByteArray("/dev/hidraw0") << false;
}

void TstUsbHid::multiCollection() {
    QFETCH(QByteArray, path);
    QFETCH(bool, multi);
    QCOMPARE(HidDevice::isMultiCollectionPath(path), multi);
}

// A written report always carries 64 data bytes, zero-padded or cut at 64. Plain paths get an
// extra leading zero byte (65 in all), while collection paths are written as they are. For
// example, the 3-byte command on a plain path becomes 1 + 3 + 61 = 65 bytes, and empty data
// becomes 65 zeros.
void TstUsbHid::sendPackWritesTheReport_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("written");
    const QByteArray cmd = QByteArray::fromHex("0a0001");
    const QByteArray col = VirtualHidDevice::makePath(0x1234, 0x5678, 0, 1);
    QByteArray seventy;
    for (int i = 0; i < 70; ++i)
        seventy.append(char(i + 1));
    QTest::newRow("plain path") << kWindowsHidPath << cmd << QByteArray(1, '\0') + cmd + QByteArray(61, '\0');
    QTest::newRow("col01 path") << col << cmd << cmd + QByteArray(61, '\0');
    QTest::newRow("70 bytes, plain") << kWindowsHidPath << seventy << QByteArray(1, '\0') + seventy.left(64);
    QTest::newRow("70 bytes, col") << col << seventy << seventy.left(64);
    QTest::newRow("exactly 64") << col << seventy.left(64) << seventy.left(64);
    QTest::newRow("empty") << kWindowsHidPath << QByteArray() << QByteArray(65, '\0');
}

void TstUsbHid::sendPackWritesTheReport() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, written);
    auto dev = plug(path);
    HidDevice link(lockDir());
    QVERIFY(link.open(path));
    QVERIFY(link.sendPack(data));
    // One sendPack call must produce exactly one report.
    QCOMPARE(dev->writtenReports(), std::vector<QByteArray>{written});
}

// Integer lists, QString and C strings are all accepted; the QString goes out as its UTF-8 bytes,
// so the two-byte character shows up as c3 a9 after the zero id byte.
void TstUsbHid::sendPackDataKinds() {
    auto dev = plug(kWindowsHidPath);
    HidDevice link(lockDir());
    QVERIFY(link.open(kWindowsHidPath));
    QVERIFY(link.sendPack(std::vector<int>{0x0a, 0x35}));
    QVERIFY(link.sendPack(QString::fromUtf8("\xc3\xa9")));
    QVERIFY(link.sendPack("ab"));
    const auto w = dev->writtenReports();
    QCOMPARE(w.size(), std::size_t(3));
    QCOMPARE(w[0].left(4), QByteArray::fromHex("000a3500"));
    QCOMPARE(w[1].left(4), QByteArray::fromHex("00c3a900"));
    QCOMPARE(w[2].left(4), QByteArray::fromHex("00616200"));
}

void TstUsbHid::sendPackFailures() {
    auto dev = plug(kWindowsHidPath);
    HidDevice link(lockDir());
    QVERIFY(link.open(kWindowsHidPath));
    // 256 does not fit in a byte, so the whole send is refused before anything is written.
    QVERIFY(!link.sendPack(std::vector<int>{0x0a, 256}));
    QVERIFY(dev->writtenReports().empty());
    dev->setWriteResult(64); // one byte short of 65
    QVERIFY(!link.sendPack(QByteArray("x")));
    // A failed write reported as -1 is also a failed send.
    dev->setWriteResult(-1);
    QVERIFY(!link.sendPack(QByteArray("x")));
    // The default argument restores normal write results, so the next send succeeds again.
    dev->setWriteResult();
    QVERIFY(link.sendPack(QByteArray("x")));
    dev->unplug();
    QVERIFY(!link.sendPack(QByteArray("x")));
    QVERIFY(link.isOpen()); // only checkIsDisconnect closes on that account
}

// On a link that was never opened, every call either fails or does nothing, and checkIsDisconnect
// reports true. openCount stays 0 because no handle was ever taken.
void TstUsbHid::closedLinkTouchesNothing() {
    auto dev = plug(kWindowsHidPath);
    HidDevice link(lockDir());
    QVERIFY(!link.isOpen());
    QVERIFY(!link.sendPack(QByteArray("x")));
    QVERIFY(link.readPack(10).isGone());
    QVERIFY(link.checkIsDisconnect());
    link.clearReadBuffer();
    link.close();
    QVERIFY(dev->writtenReports().empty());
    QCOMPARE(dev->openCount(), 0);
    // After open and close, the handle is released (openCount back to 0) and later sends write
    // nothing.
    QVERIFY(link.open(kWindowsHidPath));
    link.close();
    QVERIFY(!link.sendPack(QByteArray("x")));
    QVERIFY(dev->writtenReports().empty());
    QCOMPARE(dev->openCount(), 0);
}

void TstUsbHid::readPackWantsExactly64_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("ok");
    QTest::newRow("64") << 64 << true;
    QTest::newRow("63") << 63 << false;
    QTest::newRow("1") << 1 << false;
}

// Report bytes start at 0x80, so a 64-byte report that comes back whole can be compared byte for
// byte.
void TstUsbHid::readPackWantsExactly64() {
    QFETCH(int, size);
    QFETCH(bool, ok);
    auto dev = plug(kWindowsHidPath);
    HidDevice link(lockDir());
    QVERIFY(link.open(kWindowsHidPath));
    QByteArray report;
    for (int i = 0; i < size; ++i)
        report.append(char(0x80 + i));
    dev->pushInput(report);
    const auto got = link.readPack(50);
    QCOMPARE(got.isOk(), ok);
    // A short report is not a whole one, but the device is still there.
    QCOMPARE(got.kind, ok ? HidRead::Kind::Ok : HidRead::Kind::Timeout);
    if (ok)
        QCOMPARE(*got, report);
}

void TstUsbHid::readPackTimesOut() {
    plug(kWindowsHidPath);
    HidDevice link(lockDir());
    QVERIFY(link.open(kWindowsHidPath));
    QElapsedTimer t;
    t.start();
    // With no argument, readPack is expected to wait at least 95 ms; the 20 ms call below is
    // checked against 18 ms. Both checks are lower bounds only.
    QCOMPARE(link.readPack().kind, HidRead::Kind::Timeout);
    qint64 elapsed = t.elapsed();
    QVERIFY2(elapsed >= 95, QByteArray::number(elapsed).constData());
    t.restart();
    QCOMPARE(link.readPack(20).kind, HidRead::Kind::Timeout);
    elapsed = t.elapsed();
    QVERIFY2(elapsed >= 18, QByteArray::number(elapsed).constData());
}

void TstUsbHid::exchangeWithAnAnsweringDevice() {
    // A device that answers each report with its data bytes reversed, from its own thread, later.
    auto dev = plug(kWindowsHidPath);
    std::vector<std::thread> answers;
    // The answering threads hold only a weak pointer, so they push nothing once the device is
    // gone.
    std::weak_ptr<VirtualHidDevice> weak = dev;
    // The handler runs on each written report and mid(1) strips the id byte. Writing 00 01 02 + 62
    // zeros yields 01 02 + 62 zeros, which reversed is 62 zeros then 02 01, giving the 64-byte
    // reply checked below.
    dev->setOutputHandler([&answers, weak](const QByteArray& report) {
        QByteArray data = report.mid(1);
        std::reverse(data.begin(), data.end());
        answers.emplace_back([weak, data] {
            // The answer arrives 20 ms late, so readPack has to wait for it rather than find it
            // already there.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (auto d = weak.lock())
                d->pushInput(data);
        });
    });
    HidDevice link(lockDir());
    QVERIFY(link.open(kWindowsHidPath));
    QVERIFY(link.sendPack(QByteArray::fromHex("0102")));
    const auto reply = link.readPack(10000);
    // Threads are joined before the checks, so none outlives the answers vector it was started
    // from.
    for (auto& a : answers)
        a.join();
    QVERIFY(reply);
    QCOMPARE(reply->right(2), QByteArray::fromHex("0201"));
    QCOMPARE(reply->size(), 64);
}

void TstUsbHid::unplugIsNoticedByCheckIsDisconnect() {
    const QByteArray path = kWindowsHidPath;
    auto dev = plug(path);
    HidDevice link(lockDir());
    QVERIFY(link.open(path));
    dev->unplug();
    // The read tells the device has gone; only checkIsDisconnect closes the link.
    QVERIFY(link.readPack(10).isGone());
    QVERIFY(link.isOpen());
    QVERIFY(link.checkIsDisconnect());
    QVERIFY(!link.isOpen());
    // openCount 0 shows the check also closed the device handle.
    QCOMPARE(dev->openCount(), 0);
    // The device lock went with the link.
    QVERIFY(platform::DeviceLock::acquire(*HidDevice::mutexName(path), lockDir()));
}

void TstUsbHid::checkIsDisconnectOnPresentDevice() {
    auto dev = plug(kWindowsHidPath);
    HidDevice link(lockDir());
    QVERIFY(link.open(kWindowsHidPath));
    // On a present device the check returns false and leaves the link open.
    QVERIFY(!link.checkIsDisconnect());
    QVERIFY(link.isOpen());
    dev->pushInput(QByteArray(64, 'a')); // arrives during the check: consumed and dropped
    QVERIFY(!link.checkIsDisconnect());
    // The report pushed above was used up by the check, so nothing is left to read.
    QVERIFY(!link.readPack(10));
}

void TstUsbHid::clearReadBufferDropsWaitingReports() {
    auto dev = plug(kWindowsHidPath);
    HidDevice link(lockDir());
    QVERIFY(link.open(kWindowsHidPath));
    for (int i = 0; i < 3; ++i)
        dev->pushInput(QByteArray(64, char('1' + i)));
    link.clearReadBuffer();
    QCOMPARE(link.readPack(10).kind, HidRead::Kind::Timeout);
    // Input that arrives after the clear is delivered normally.
    dev->pushInput(QByteArray(64, 'n'));
    QCOMPARE(link.readPack(10).data, QByteArray(64, 'n'));
}

void TstUsbHid::openFailures() {
    HidDevice link(lockDir());
    QVERIFY(!link.open(kWindowsHidPath)); // nothing plugged
    QVERIFY(!link.isOpen());
    // A failed open must not leave the device lock behind.
    auto probe = platform::DeviceLock::acquire(*HidDevice::mutexName(kWindowsHidPath), lockDir());
    // Taking the lock here proves the failed open left none behind; reset releases it again.
    QVERIFY(probe);
    probe.reset();
    const QByteArray invalid("\\\\?\\HID#\xff\xfe", 10);
    plug(invalid);
    QVERIFY(!link.open(invalid)); // not valid text
    // An empty path is refused as well.
    QVERIFY(!link.open(QByteArray()));
}

void TstUsbHid::reopenSamePath() {
    auto dev = plug(kWindowsHidPath);
    HidDevice link(lockDir());
    QVERIFY(link.open(kWindowsHidPath));
    QVERIFY(link.open(kWindowsHidPath)); // closes first, so its own lock does not stand in the way
    // The count stays 1, which shows the first handle was closed before the second was taken.
    QCOMPARE(dev->openCount(), 1);
    QCOMPARE(link.path(), kWindowsHidPath);
    QVERIFY(!link.hidMulti());
    const QByteArray col = VirtualHidDevice::makePath(0x1234, 0x5678, 0, 1);
    plug(col);
    QVERIFY(link.open(col));
    // hidMulti follows the path that is open now, and opening the collection path closes the
    // previous device.
    QVERIFY(link.hidMulti());
    QCOMPARE(dev->openCount(), 0);
}

// Paths that differ only in letter case or in the prefix before HID map to the same lock name, so
// they exclude each other. A different interface (MI_01) gets its own name.
void TstUsbHid::exclusiveBetweenLinks_data() {
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("excluded");
    QTest::newRow("same path") << kWindowsHidPath << true;
    QTest::newRow("other letter case") << kWindowsHidPath.toLower() << true;
    QTest::newRow("other prefix before hid")
        << QByteArray("\\\\.\\HID#VID_1234&PID_5678&MI_00#7&2a3b&0&0000#{GUID}") << true;
    QTest::newRow("other device") << QByteArray("\\\\?\\HID#VID_1234&PID_5678&MI_01#7&2a3b&0&0001#{GUID}") << false;
}

void TstUsbHid::exclusiveBetweenLinks() {
    QFETCH(QByteArray, second);
    QFETCH(bool, excluded);
    plug(kWindowsHidPath);
    // The second path is plugged only when it differs, so the same path is never plugged twice.
    if (second != kWindowsHidPath)
        plug(second);
    HidDevice a(lockDir());
    HidDevice b(lockDir());
    QVERIFY(a.open(kWindowsHidPath));
    // While a holds its lock, b fails to open exactly when the two lock names match.
    QCOMPARE(b.open(second), !excluded);
    a.close();
    // Once a has closed, b always gets the device, and then a is the one shut out.
    QVERIFY(b.open(second));
    QCOMPARE(a.open(kWindowsHidPath), !excluded);
}

void TstUsbHid::exclusiveBetweenProcesses() {
    plug(kWindowsHidPath);
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    // These arguments match main's child-mode check: argc of 4, the flag, the lock folder and the
    // hex-encoded path.
    child.setArguments({QStringLiteral("--hold-hid-device"), lockDir(), QString::fromLatin1(kWindowsHidPath.toHex())});
    child.start();
    QVERIFY(child.waitForStarted(30000));
    QVERIFY(child.waitForReadyRead(30000)); // a fresh process: its start may take long on a busy machine
    // "held" means the child now owns the device lock.
    QCOMPARE(child.readAllStandardOutput(), QByteArray("held\n"));
    HidDevice link(lockDir());
    QVERIFY(!link.open(kWindowsHidPath));
    // A path that differs only in letter case is refused too, because it maps to the same lock
    // name.
    QVERIFY(!link.open(kWindowsHidPath.toLower()));
    child.kill(); // no chance to clean up: the system must drop the lock
    QVERIFY(child.waitForFinished(30000));
    QVERIFY(link.open(kWindowsHidPath));
}

void TstUsbHid::locksLiveInTheLinksFolder() {
    plug(kWindowsHidPath);
    // A lock taken directly under the same name and folder blocks the link just as another link
    // would.
    const auto held = platform::DeviceLock::acquire(*HidDevice::mutexName(kWindowsHidPath), lockDir());
    QVERIFY(held);
    HidDevice same_folder(lockDir());
    QVERIFY(!same_folder.open(kWindowsHidPath));
    // Programs that keep their locks elsewhere do not see this one.
    QTemporaryDir other;
    HidDevice other_folder(other.path());
    QVERIFY(other_folder.open(kWindowsHidPath));
    // The other link puts its lock file in its own folder, at the path lockFilePath gives for that
    // name.
    QVERIFY(
        QFileInfo::exists(platform::DeviceLock::lockFilePath(*HidDevice::mutexName(kWindowsHidPath), other.path())));
}

void TstUsbHid::transfersFromSeveralThreads() {
    // An echoing device; one thread exchanges while another polls for the unplug, as the RF test's
    // auto-open loop does.
    auto dev = plug(kWindowsHidPath);
    std::weak_ptr<VirtualHidDevice> weak = dev;
    // The echo strips the id byte, so each send returns 64 bytes.
    dev->setOutputHandler([weak](const QByteArray& report) {
        if (auto d = weak.lock())
            d->pushInput(report.mid(1));
    });
    HidDevice link(lockDir());
    QVERIFY(link.open(kWindowsHidPath));
    std::atomic<bool> stop{false};
    std::atomic<int> sends{0};
    // The poller ends its loop once checkIsDisconnect reports the unplug, which also closes the
    // link.
    std::thread poller([&] {
        while (!stop)
            if (link.checkIsDisconnect())
                break;
    });
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            if (link.sendPack(QByteArray(1, char(i))))
                ++sends;
            // The read result is ignored because concurrent checkIsDisconnect calls can use up the
            // echoed report, just as in checkIsDisconnectOnPresentDevice; only sends are counted.
            link.readPack(5);
        }
    });
    worker.join();
    // All 200 sends must succeed even while the poller runs.
    QCOMPARE(sends.load(), 200);
    QVERIFY(link.isOpen());
    // Unplugging makes the poller's next check return true and close the link, which ends its
    // thread.
    dev->unplug();
    poller.join();
    QVERIFY(!link.isOpen());
    stop = true;
}

int main(int argc, char** argv) {
    // Child mode is checked before any QCoreApplication or QtTest setup, so the child only holds
    // the device.
    if (argc == 4 && QByteArray(argv[1]) == "--hold-hid-device")
        return holdDeviceChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]));
    QCoreApplication app(argc, argv);
    TstUsbHid test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_usb_hid.moc"
