/*
 * Tests the HID platform layer against in-process virtual devices. VirtualHidBackend lists and
 * opens devices as they are added and forgets them once unplugged. Each open handle receives every
 * input report, while written reports reach the device's handler and a bounded history. Blocking
 * reads run on a ReadAside thread, so the case's own thread can move the device's clock, push
 * input or unplug it. Later cases cover CompositeHidBackend, replacing the process backend,
 * DeviceLock's file naming, exclusion and folder rules, and runtimeDir's choice of a private
 * per-user folder. They use EnvScope to set and restore XDG_RUNTIME_DIR and TMPDIR, and skip rows
 * that need another user's folder unless run as root.
 */
#include "device_lock.h"
#include "hid_backend.h"
#include "runtime_dir.h"
#include "virtual_hid.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {
// Each call makes a new device object with the same vendor, names and release; the cases tell
// devices apart by product id.
std::shared_ptr<VirtualHidDevice> makeDevice(std::uint16_t pid, int instance = 0) {
    return std::make_shared<VirtualHidDevice>(VirtualHidDevice::makeRecord(0x1234, pid, 0, QStringLiteral("Acme"),
                                                                           QStringLiteral("Dongle"), 0x0100, instance));
}

// Passes the array's bytes and size to HidHandle::write and returns its raw result: the byte
// count, a forced value, or -1 on failure.
int writeBytes(HidHandle& h, const QByteArray& bytes) {
    return h.write(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

// Reads one report into a buffer of length bytes and returns only the bytes read, or an empty
// array for 0 or an error. The raw count goes through result, so cases can tell 0 (nothing
// waiting) from -1 (device gone).
QByteArray readReport(HidHandle& h, int timeout_ms, int* result = nullptr, int length = 64) {
    QByteArray buf(length, '\0');
    const int n =
        h.readTimeout(reinterpret_cast<unsigned char*>(buf.data()), static_cast<std::size_t>(length), timeout_ms);
    if (result)
        *result = n;
    return n > 0 ? buf.left(n) : QByteArray();
}

/// A read on a thread of its own. Whatever a case found, the device is unplugged before the thread is joined,
/// which ends a read that still waits.
class ReadAside {
public:
    // The thread starts in the member initializer list. m_thread is declared last, so m_dev,
    // m_returned, m_result and m_report already exist when the lambda may touch them.
    ReadAside(HidHandle& h, VirtualHidDevice& dev, int timeout_ms)
        : m_dev(dev), m_thread([this, &h, timeout_ms] {
              m_report = readReport(h, timeout_ms, &m_result);
              m_returned = true;
          }) {}
    // Unplugging first ends a read with timeout -1 that would otherwise never return, so join
    // cannot hang. In unplugFailsOpenHandles the device is already unplugged when this runs, so
    // unplug is called on it a second time.
    ~ReadAside() {
        m_dev.unplug();
        m_thread.join();
    }
    ReadAside(const ReadAside&) = delete;
    ReadAside& operator=(const ReadAside&) = delete;

    // Atomic so the case's thread can poll it while the reader thread sets it; result() and
    // report() are plain members read only after this turns true.
    bool returned() const { return m_returned; }
    /// What the read returned and its report; valid once it returned.
    int result() const { return m_result; }
    QByteArray report() const { return m_report; }

private:
    VirtualHidDevice& m_dev;
    std::atomic<bool> m_returned{false};
    // 99 is neither -1, 0 nor a byte count, so a read that never stored its result cannot pass a
    // check for any of them.
    int m_result = 99;
    QByteArray m_report;
    std::thread m_thread;
};

/// Sets (or, with nullopt, removes) an environment variable for its lifetime.
class EnvScope {
public:
    // Records whether the variable was set at all, not only its value, so the destructor can unset
    // a variable that did not exist instead of leaving it empty.
    EnvScope(const char* name, const std::optional<QByteArray>& value)
        : name_(name), old_(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt) {
        set(value);
    }
    ~EnvScope() { set(old_); }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    // nullopt unsets the variable. An empty array sets it to the empty string, which the "empty"
    // row of runtimeDirIsTheUsersOwn depends on.
    void set(const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    const char* name_;
    std::optional<QByteArray> old_;
};

// What lstat reports about a path; every field stays false or 0 when nothing is there.
struct Mode {
    bool exists = false;
    bool dir = false;
    bool ours = false;
    int access = 0; // the permission bits
};

// lstat rather than stat, so a symbolic link reports its own type and owner instead of its
// target's.
Mode modeOf(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // Keeps the permission bits together with the set-id and sticky bits, so a private folder
    // reads exactly 0700 and any extra bit fails the comparisons.
    return {true, S_ISDIR(st.st_mode), st.st_uid == ::geteuid(), int(st.st_mode & 07777)};
}

/// A folder that belongs to somebody else: only root can make one.
bool giveAway(const QString& path) {
    // Only root may change a file's owner, so for any other user this returns false and the
    // callers skip the row.
    return ::geteuid() == 0 && ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
}
} // namespace

class TstHidPlatform : public QObject {
    Q_OBJECT
private slots:
    void makePath_data();
    void makePath();
    void enumerationFollowsPlugging();
    void writesReachTheDevice();
    void writeResultCanBeForced();
    void inputGoesToEveryOpenHandle();
    void readWaitsForItsTimeOut();
    void queuesAreBounded();
    void readWakesOnInputFromAnotherThread();
    void unplugFailsOpenHandles();
    void replugDoesNotReviveOldHandles();
    void compositeListsAndOpensAcrossParts();
    void processBackendCanBeReplaced();

    void lockFileStaysInItsFolder_data();
    void lockFileStaysInItsFolder();
    void lockExcludesSecondHolder();
    void locksOfDifferentNamesAreIndependent();
    void runtimeDirIsTheUsersOwn_data();
    void runtimeDirIsTheUsersOwn();
    void lockFolderIsPrivate_data();
    void lockFolderIsPrivate();
};

// The expected path grows an MI part when an interface number is given and a Col part when a
// collection is given; -1 leaves that part out.
void TstHidPlatform::makePath_data() {
    QTest::addColumn<int>("interfaceNumber");
    QTest::addColumn<int>("collection");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("plain") << -1 << -1
                           << QByteArray(
                                  "\\\\?\\HID#VID_1234&PID_C081#9&5f1a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    QTest::newRow("interface")
        << 1 << -1
        << QByteArray("\\\\?\\HID#VID_1234&PID_C081&MI_01#9&5f1a&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    QTest::newRow("collection")
        << 0 << 2
        << QByteArray("\\\\?\\HID#VID_1234&PID_C081&MI_00&Col02#9&5f1a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
}

void TstHidPlatform::makePath() {
    QFETCH(int, interfaceNumber);
    QFETCH(int, collection);
    QFETCH(QByteArray, path);
    QCOMPARE(VirtualHidDevice::makePath(0x1234, 0xC081, interfaceNumber, collection), path);
    // A different last argument must give a different path, so two instances of one product never
    // share a path.
    QVERIFY(VirtualHidDevice::makePath(0x1234, 0xC081, interfaceNumber, collection, 1) != path);
}

void TstHidPlatform::enumerationFollowsPlugging() {
    VirtualHidBackend backend;
    // A new backend lists nothing; the list follows the order in which devices were added.
    QVERIFY(backend.enumerate().empty());
    auto a = makeDevice(0x0001);
    auto b = makeDevice(0x0002);
    backend.add(a);
    backend.add(b);
    auto list = backend.enumerate();
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(list[0].product_id, std::uint16_t(1));
    QCOMPARE(list[1].path, b->record().path);
    QCOMPARE(list[0].manufacturer_string, QStringLiteral("Acme"));
    QCOMPARE(list[0].release_number, std::uint16_t(0x0100));
    // An unplugged device drops out of the list and can no longer be opened by its old path.
    a->unplug();
    list = backend.enumerate();
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0].product_id, std::uint16_t(2));
    QVERIFY(!backend.openPath(a->record().path));
    backend.add(a); // plugged in again, now after b
    list = backend.enumerate();
    QCOMPARE(list.size(), std::size_t(2));
    // Re-adding puts the device at the end, so the order is the order of plugging, not of product
    // id.
    QCOMPARE(list[1].product_id, std::uint16_t(1));
}

void TstHidPlatform::writesReachTheDevice() {
    VirtualHidBackend backend;
    auto dev = makeDevice(0x0001);
    QList<QByteArray> seen;
    dev->setOutputHandler([&](const QByteArray& r) { seen << r; });
    backend.add(dev);
    auto h = backend.openPath(dev->record().path);
    QVERIFY(h);
    QVERIFY(h->setNonBlocking(true));
    // A zero first byte followed by 64 bytes, 65 in all; write returns the full length when no
    // result is forced.
    const QByteArray report = QByteArray(1, '\0') + QByteArray("\x0a\x00\x01", 3) + QByteArray(61, '\0');
    QCOMPARE(writeBytes(*h, report), 65);
    QCOMPARE(seen, QList<QByteArray>{report});
    // Both the output handler and the kept history see exactly the report that was written.
    QCOMPARE(dev->writtenReports(), std::vector<QByteArray>{report});
    // Opening a path that no added device has gives a null handle.
    QVERIFY(!backend.openPath("\\\\?\\HID#VID_0000&PID_0000#nothing"));
}

void TstHidPlatform::writeResultCanBeForced() {
    VirtualHidBackend backend;
    auto dev = makeDevice(0x0001);
    backend.add(dev);
    auto h = backend.openPath(dev->record().path);
    // A forced result replaces the real length. 10 still counts as a write that reached the
    // device; -1 does not, as the history size of 1 shows.
    dev->setWriteResult(10);
    QCOMPARE(writeBytes(*h, QByteArray(65, 'x')), 10);
    dev->setWriteResult(-1);
    QCOMPARE(writeBytes(*h, QByteArray(65, 'x')), -1);
    QCOMPARE(dev->writtenReports().size(), std::size_t(1)); // a failed write never reached the device
    // Called without an argument, it clears the forced result, so writes return their length
    // again.
    dev->setWriteResult();
    QCOMPARE(writeBytes(*h, QByteArray(65, 'x')), 65);
}

void TstHidPlatform::inputGoesToEveryOpenHandle() {
    VirtualHidBackend backend;
    auto dev = makeDevice(0x0001);
    backend.add(dev);
    dev->pushInput("lost"); // nobody listening
    auto h1 = backend.openPath(dev->record().path);
    auto h2 = backend.openPath(dev->record().path);
    // Two opens of one path give two handles on the same device, and openCount counts each.
    QCOMPARE(dev->openCount(), 2);
    QVERIFY(dev->isOpen());
    dev->pushInput(QByteArray(64, '\x5a'));
    QCOMPARE(readReport(*h1, 0), QByteArray(64, '\x5a'));
    QCOMPARE(readReport(*h2, 0), QByteArray(64, '\x5a'));
    // n starts non-zero, so the check proves an empty queue reads as 0 and not as an error.
    int n = 99;
    QCOMPARE(readReport(*h1, 0, &n), QByteArray());
    QCOMPARE(n, 0);
    dev->pushInput(QByteArray(70, 'L')); // longer than asked: cut like hidapi does
    QCOMPARE(readReport(*h1, 0, &n), QByteArray(64, 'L'));
    // Dropping a handle closes it; the device counts as open while any handle still lives.
    h2.reset();
    QCOMPARE(dev->openCount(), 1);
    h1.reset();
    QVERIFY(!dev->isOpen());
}

void TstHidPlatform::queuesAreBounded() {
    VirtualHidBackend backend;
    auto dev = makeDevice(0x0001);
    backend.add(dev);
    auto h = backend.openPath(dev->record().path);
    // With 5 more reports than kInputKept pushed, only the newest kInputKept remain, so the first
    // read gets report 5, not report 0.
    const int extra = 5;
    for (int i = 0; i < int(VirtualHidDevice::kInputKept) + extra; ++i)
        dev->pushInput(QByteArray::number(i));
    QCOMPARE(readReport(*h, 0), QByteArray::number(extra)); // the oldest went first
    // Written reports are bounded the same way: after kWrittenKept + 5 writes, the history runs
    // from report 5 to report kWrittenKept + 4.
    for (int i = 0; i < int(VirtualHidDevice::kWrittenKept) + extra; ++i)
        writeBytes(*h, QByteArray::number(i));
    const auto written = dev->writtenReports();
    QCOMPARE(written.size(), VirtualHidDevice::kWrittenKept);
    QCOMPARE(written.front(), QByteArray::number(extra));
    QCOMPARE(written.back(), QByteArray::number(int(VirtualHidDevice::kWrittenKept) + extra - 1));
}

void TstHidPlatform::readWaitsForItsTimeOut() {
    VirtualHidBackend backend;
    auto dev = makeDevice(0x0001);
    // The device's time moves only when the case moves it, and every look at it is counted.
    std::atomic<int> now_ms{0};
    std::atomic<int> looks{0};
    dev->setClock([&] {
        ++looks;
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms.load()));
    });
    backend.add(dev);
    auto h = backend.openPath(dev->record().path);
    // A 60 ms read on its own thread. waitingReads reaching 1 shows it is already waiting before
    // the case moves the clock.
    ReadAside read(*h, *dev, 60);
    QTRY_COMPARE(dev->waitingReads(), 1);
    // A millisecond short of its time the read still waits: after a look at the time it went back to waiting
    // and looked again.
    now_ms = 59;
    const int before = looks;
    // timeMoved is called on every poll. The wait ends either when the read returned too early or
    // after two more looks at the clock, which shows the read saw 59 and went back to waiting.
    QVERIFY(QTest::qWaitFor([&] {
        dev->timeMoved();
        return read.returned() || looks >= before + 2;
    }));
    QVERIFY(!read.returned());
    // The last millisecond ends it, with nothing read.
    now_ms = 60;
    QVERIFY(QTest::qWaitFor([&] {
        dev->timeMoved();
        return read.returned();
    }));
    // 0 means the time ran out with nothing read, unlike -1, which a gone device gives.
    QCOMPARE(read.result(), 0);
}

void TstHidPlatform::readWakesOnInputFromAnotherThread() {
    VirtualHidBackend backend;
    auto dev = makeDevice(0x0001);
    backend.add(dev);
    auto h = backend.openPath(dev->record().path);
    // A read without a time-out: nothing but the input can end it while the case looks.
    ReadAside read(*h, *dev, -1);
    QTRY_COMPARE(dev->waitingReads(), 1);
    dev->pushInput(QByteArray(64, '\x01')); // from the case's thread, not the reader's
    QTRY_VERIFY(read.returned());
    // The waiting read returns the full 64-byte report that the other thread pushed.
    QCOMPARE(read.result(), 64);
    QCOMPARE(read.report(), QByteArray(64, '\x01'));
}

void TstHidPlatform::unplugFailsOpenHandles() {
    VirtualHidBackend backend;
    auto dev = makeDevice(0x0001);
    backend.add(dev);
    auto h = backend.openPath(dev->record().path);
    // One report is read first, so the handle is known to work before the unplug.
    dev->pushInput(QByteArray(64, 'q'));
    int n = 0;
    readReport(*h, 0, &n);
    QCOMPARE(n, 64);
    {
        // A read without a time-out: nothing but the unplug can end it.
        ReadAside read(*h, *dev, -1);
        QTRY_COMPARE(dev->waitingReads(), 1);
        // The unplug wakes the waiting read with -1; at the end of this block ReadAside's
        // destructor unplugs again and joins.
        dev->unplug();
        QTRY_VERIFY(read.returned());
        QCOMPARE(read.result(), -1);
    }
    // After the unplug, the same handle keeps failing writes and the device is gone from the list.
    QCOMPARE(writeBytes(*h, QByteArray(65, '\0')), -1);
    QVERIFY(!dev->isPlugged());
    QVERIFY(backend.enumerate().empty());
}

void TstHidPlatform::replugDoesNotReviveOldHandles() {
    VirtualHidBackend backend;
    auto dev = makeDevice(0x0001);
    backend.add(dev);
    auto old = backend.openPath(dev->record().path);
    // Unplugging and adding the same object again does not revive the old handle. A new open on
    // the same path works, and input pushed afterwards reaches only the new handle; the old one
    // reads -1.
    dev->unplug();
    backend.add(dev);
    auto fresh = backend.openPath(dev->record().path);
    QVERIFY(fresh);
    QCOMPARE(writeBytes(*old, QByteArray(65, '\0')), -1);
    QCOMPARE(writeBytes(*fresh, QByteArray(65, '\0')), 65);
    dev->pushInput(QByteArray(64, 'r'));
    int n = 0;
    readReport(*old, 0, &n);
    QCOMPARE(n, -1);
    QCOMPARE(readReport(*fresh, 0), QByteArray(64, 'r'));
}

void TstHidPlatform::compositeListsAndOpensAcrossParts() {
    // The composite takes its parts as shared pointers. Its list joins the parts in the order
    // given, and openPath opens the device through the part that holds the path, leaving the other
    // device unopened.
    auto first = std::make_shared<VirtualHidBackend>();
    auto second = std::make_shared<VirtualHidBackend>();
    auto a = makeDevice(0x0001);
    auto b = makeDevice(0x0002);
    first->add(a);
    second->add(b);
    CompositeHidBackend both({first, second});
    const auto list = both.enumerate();
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(list[0].product_id, std::uint16_t(1));
    QCOMPARE(list[1].product_id, std::uint16_t(2));
    auto h = both.openPath(b->record().path);
    QVERIFY(h);
    QCOMPARE(b->openCount(), 1);
    QCOMPARE(a->openCount(), 0);
    // A path that no part holds gives a null handle.
    QVERIFY(!both.openPath("nothing"));
}

void TstHidPlatform::processBackendCanBeReplaced() {
    // The default lists shared virtual devices next to whatever real devices exist.
    auto dev = makeDevice(0x7777);
    // VirtualHidBackend::shared() is process-wide: a device added to it shows up through
    // hidBackend() while no replacement is set.
    VirtualHidBackend::shared()->add(dev);
    auto has = [&](const std::vector<HidDeviceRecord>& list) {
        return std::any_of(list.begin(), list.end(), [&](const auto& r) { return r.path == dev->record().path; });
    };
    QVERIFY(has(hidBackend()->enumerate()));
    auto only = std::make_shared<VirtualHidBackend>();
    // A set backend replaces the default completely, so the shared device is no longer listed.
    setHidBackend(only);
    QCOMPARE(hidBackend().get(), static_cast<HidBackend*>(only.get()));
    QVERIFY(hidBackend()->enumerate().empty());
    // nullptr brings back the default backend, and with it the shared device.
    setHidBackend(nullptr);
    QVERIFY(has(hidBackend()->enumerate()));
    // Unplugging also removes the device from the shared backend's list.
    dev->unplug();
    QVERIFY(!has(hidBackend()->enumerate()));
}

void TstHidPlatform::lockFileStaysInItsFolder_data() {
    QTest::addColumn<QString>("name");
    // Names with separators, parent references, an absolute device path, an empty name and 400
    // characters; each must map to one file directly inside the given folder.
    QTest::newRow("device name") << "hid#vid_1234&pid_5678&mi_00#7&2a3b&0&0000#{guid}";
    QTest::newRow("slashes and dots") << "../../etc/passwd";
    QTest::newRow("linux node") << "/dev/hidraw0";
    QTest::newRow("empty") << "";
    QTest::newRow("long") << QString(400, QLatin1Char('x'));
}

void TstHidPlatform::lockFileStaysInItsFolder() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = DeviceLock::lockFilePath(name, dir.path());
    const QFileInfo info(path);
    // The lock file's folder is exactly the given folder, so no name can climb out of it or reach
    // into a subfolder.
    QCOMPARE(info.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    // The file name stays under 255 characters even for the 400-character name.
    QVERIFY(info.fileName().size() < 255);
    // Only the empty name may map to a bare .lock, so a non-empty name never shares the empty
    // name's file.
    QVERIFY(info.fileName() != ".lock" || name.isEmpty());
    // The computed path must also be where acquire creates the file.
    auto lock = DeviceLock::acquire(name, dir.path());
    QVERIFY(lock);
    QVERIFY(QFile::exists(path));
}

void TstHidPlatform::lockExcludesSecondHolder() {
    QTemporaryDir dir;
    const QString name = QStringLiteral("hid#vid_1234&pid_5678#x");
    auto first = DeviceLock::acquire(name, dir.path());
    QVERIFY(first);
    // A second acquire of the same name in the same folder fails while the first is held;
    // resetting the first releases it for a new holder.
    QVERIFY(!DeviceLock::acquire(name, dir.path()));
    first.reset();
    auto again = DeviceLock::acquire(name, dir.path());
    QVERIFY(again);
    // Without a folder there is nowhere to keep the lock: refused, never made in the working folder.
    QVERIFY(!DeviceLock::acquire(name, QString()));
}

void TstHidPlatform::locksOfDifferentNamesAreIndependent() {
    QTemporaryDir dir;
    // Names that a careless escaping would fold together.
    auto a = DeviceLock::acquire(QStringLiteral("hid/a"), dir.path());
    auto b = DeviceLock::acquire(QStringLiteral("hid%2fa"), dir.path());
    auto c = DeviceLock::acquire(QStringLiteral("hid_a"), dir.path());
    // All three are held at once, which shows that each name maps to a different lock file.
    QVERIFY(a);
    QVERIFY(b);
    QVERIFY(c);
}

void TstHidPlatform::runtimeDirIsTheUsersOwn_data() {
    QTest::addColumn<QString>("session"); // XDG_RUNTIME_DIR: "-" unset, "run" the folder below, "run-relative"
    QTest::addColumn<int>("mode");        // the folder "run"'s mode, 0 for none made
    QTest::addColumn<QString>("others");  // what belongs to another user: "run", "own" (our fallback) or "-"
    QTest::addColumn<QString>("chosen");  // "run", "own" (<tmp>/vemo52xToolBox-runtime-<uid>) or "-" for none
    // Only a session folder that exists, has an absolute path, has mode 0700 and belongs to us is
    // chosen. Every other case falls back to the per-user folder under TMPDIR, and when that one
    // belongs to another user, nothing is chosen.
    QTest::newRow("the session's runtime folder") << "run" << 0700 << "-"
                                                  << "run";
    QTest::newRow("unset (root, a service)") << "-" << 0 << "-"
                                             << "own";
    QTest::newRow("empty") << "" << 0 << "-"
                           << "own";
    QTest::newRow("missing folder") << "run" << 0 << "-"
                                    << "own";
    QTest::newRow("open to others") << "run" << 0755 << "-"
                                    << "own";
    QTest::newRow("relative path") << "run-relative" << 0700 << "-"
                                   << "own";
    QTest::newRow("another user's") << "run" << 0700 << "run"
                                    << "own";
    // With no usable folder at all, runtimeDir returns an empty string, and so does
    // DeviceLock::defaultDir.
    QTest::newRow("unset, our own taken by another user") << "-" << 0 << "own"
                                                          << "-";
}

void TstHidPlatform::runtimeDirIsTheUsersOwn() {
    QFETCH(QString, session);
    QFETCH(int, mode);
    QFETCH(QString, others);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // TMPDIR will point at tmp, so the fallback folder, named with the effective uid, lands inside
    // the temporary folder.
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    const QString run = dir.filePath(QStringLiteral("run"));
    const QString own = tmp + QStringLiteral("/vemo52xToolBox-runtime-%1").arg(::geteuid());
    QVERIFY(QDir().mkpath(tmp));
    if (mode) {
        QVERIFY(QDir().mkpath(run));
        // chmod after mkpath, so the process umask cannot change the mode the row asks for.
        QVERIFY(::chmod(QFile::encodeName(run).constData(), static_cast<mode_t>(mode)) == 0);
    }
    if (others == QLatin1String("own"))
        QVERIFY(QDir().mkpath(own));
    // giveAway fails for anyone but root; such rows cannot be set up and are skipped.
    if (others != QLatin1String("-") && !giveAway(others == QLatin1String("own") ? own : run))
        QSKIP("only root can give a folder to another user");
    std::optional<QByteArray> value;
    if (session == QLatin1String("run"))
        value = QFile::encodeName(run);
    else if (session == QLatin1String("run-relative"))
        value = QFile::encodeName(QDir::current().relativeFilePath(run));
    else if (session != QLatin1String("-"))
        value = session.toUtf8();
    // Both variables are restored when the case returns, including after a failed check.
    const EnvScope xdg("XDG_RUNTIME_DIR", value);
    const EnvScope temp("TMPDIR", QFile::encodeName(tmp));

    const QString expected = chosen == QLatin1String("run") ? run : chosen == QLatin1String("own") ? own : QString();
    QCOMPARE(runtimeDir(), expected);
    // The default lock folder sits inside the chosen runtime folder, and is empty when no runtime
    // folder is chosen.
    QCOMPARE(DeviceLock::defaultDir(),
             expected.isEmpty() ? QString() : expected + QStringLiteral("/vemo52xToolBox-locks"));
    if (expected.isEmpty())
        return;
    // Whether found or made as the fallback, the chosen folder must be a real folder owned by us
    // with mode exactly 0700.
    const Mode m = modeOf(expected);
    QVERIFY(m.dir && m.ours);
    QCOMPARE(m.access, 0700);
    // Made the process's runtime folder, Qt takes it as it is (a folder it refuses, it replaces).
    useRuntimeDir();
    QCOMPARE(qgetenv("XDG_RUNTIME_DIR"), QFile::encodeName(expected));
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), expected);
}

void TstHidPlatform::lockFolderIsPrivate_data() {
    QTest::addColumn<QString>("before"); // what stands at the lock folder's place
    QTest::addColumn<bool>("locked");
    // A lock is taken when the folder is missing, even with its parent missing, or when it is ours
    // but open to others. A symbolic link or another user's folder is refused.
    QTest::newRow("nothing") << "none" << true;
    QTest::newRow("nothing, nor its parent") << "no-parent" << true;
    QTest::newRow("the user's folder, open to others") << "open" << true;
    QTest::newRow("a link to the user's folder") << "link" << false;
    QTest::newRow("another user's folder") << "others" << false;
}

void TstHidPlatform::lockFolderIsPrivate() {
    QFETCH(QString, before);
    QFETCH(bool, locked);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder = dir.filePath(QStringLiteral("locks"));
    if (before == QLatin1String("no-parent")) {
        folder = dir.filePath(QStringLiteral("parent/locks"));
    } else if (before == QLatin1String("open") || before == QLatin1String("others")) {
        QVERIFY(QDir().mkpath(folder));
        // 0777, so a successful lock shows that acquire narrows an open folder of ours to 0700.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        if (before == QLatin1String("others") && !giveAway(folder))
            QSKIP("only root can give a folder to another user");
    } else if (before == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
        // The link's target is a folder of our own, so the refusal comes from the link itself, not
        // from ownership.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), folder));
    }

    const auto lock = DeviceLock::acquire(QStringLiteral("hid#vid_1234&pid_5678#x"), folder);
    QCOMPARE(bool(lock), locked);
    // Taken with lstat, so for the link row this describes the link, not its target.
    const Mode m = modeOf(folder);
    if (locked) {
        QVERIFY(m.dir && m.ours);
        QCOMPARE(m.access, 0700);
        QVERIFY(QFile::exists(DeviceLock::lockFilePath(QStringLiteral("hid#vid_1234&pid_5678#x"), folder)));
    } else {
        // Left as it was found, with no lock file in it.
        QVERIFY(m.exists);
        // For the link row this lists the target's entries; either way no lock file was written.
        QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
    }
}

QTEST_GUILESS_MAIN(TstHidPlatform)
#include "tst_hid_platform.moc"
