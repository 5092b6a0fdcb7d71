/*
 * Tests HidFind's search and lookups against a simulated HID backend. init installs a fresh
 * VirtualHidBackend through platform::setHidBackend, and cleanup removes it. plug() adds virtual
 * devices to that backend, and each test then calls findIdDeviceList and checks the name and path
 * lookups against the records of the plugged devices. The display-name rows fix how
 * deviceDisplayName builds a name from the manufacturer, the product, the release number and the
 * pieces found in the path. The last test clears the backend and adds a device to
 * VirtualHidBackend::shared() instead.
 */
#include "hid_backend.h"
#include "usb_hid_find.h"
#include "virtual_hid.h"

#include <QtTest>

using platform::HidDeviceRecord;
using platform::VirtualHidBackend;
using platform::VirtualHidDevice;

namespace {
// Builds a device record in which only the strings, release and path usually vary; the ids default
// to 0x1234:0x5678 on interface 0, which the display-name rows never change.
HidDeviceRecord record(const QString& manufacturer, const QString& product, std::uint16_t release,
                       const QByteArray& path, std::uint16_t vid = 0x1234, std::uint16_t pid = 0x5678,
                       int interface_number = 0) {
    HidDeviceRecord r;
    r.vendor_id = vid;
    r.product_id = pid;
    r.interface_number = interface_number;
    r.manufacturer_string = manufacturer;
    r.product_string = product;
    r.release_number = release;
    r.path = path;
    return r;
}
} // namespace

class TstUsbHidFind : public QObject {
    Q_OBJECT
private:
    // Replaced in every init, so devices plugged in one data row never reach the next.
    std::shared_ptr<VirtualHidBackend> backend_;
    // Every device plugged in this test, in plug order; the filter rows' expected positions index
    // into it, and holding the pointers lets a test read a record or unplug a device later.
    std::vector<std::shared_ptr<VirtualHidDevice>> devices_;

    std::shared_ptr<VirtualHidDevice> plug(std::uint16_t vid, std::uint16_t pid, int interface_number,
                                           const QString& product = QStringLiteral("Dongle")) {
        // The number of devices plugged so far is passed to makePath, so two devices with equal
        // ids and interface still get different paths; the duplicate case in lookups checks that
        // the paths differ.
        const int instance = static_cast<int>(devices_.size());
        // The -1 sits where the "virtual device path" row passes 1 and gets Col01 in the name.
        auto dev = std::make_shared<VirtualHidDevice>(
            record(QStringLiteral("Acme"), product, 0x0100,
                   VirtualHidDevice::makePath(vid, pid, interface_number, -1, instance), vid, pid, interface_number));
        // Only devices added to the backend are seen by the next findIdDeviceList.
        backend_->add(dev);
        devices_.push_back(dev);
        return dev;
    }
    /// Plugs the four devices the filter cases choose from.
    void plugFour() {
        // Positions 0 to 3 are 1234:C081 on interfaces 0 and 1, 2222:C081 on interface 0 and
        // 1234:0001 on interface 2; the filter rows are chosen against exactly this set.
        plug(0x1234, 0xC081, 0, QStringLiteral("Boot"));
        plug(0x1234, 0xC081, 1, QStringLiteral("Boot"));
        plug(0x2222, 0xC081, 0, QStringLiteral("Other"));
        plug(0x1234, 0x0001, 2, QStringLiteral("Dongle"));
    }

private slots:
    void init();
    void cleanup();
    void displayName_data();
    void displayName();
    void filters_data();
    void filters();
    void invalidFilterKeepsPreviousList_data();
    void invalidFilterKeepsPreviousList();
    void lookups();
    void searchFollowsPlugging();
    void nothingPresent();
    void realBackendAnswersWithoutError();
};

void TstUsbHidFind::init() {
    backend_ = std::make_shared<VirtualHidBackend>();
    platform::setHidBackend(backend_);
}

void TstUsbHidFind::cleanup() {
    // The backend is unset before it is cleared, so HidFind is never left pointing at an emptied
    // backend between tests.
    platform::setHidBackend(nullptr);
    backend_->clear();
    devices_.clear();
}

void TstUsbHidFind::displayName_data() {
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("release");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("name");
    const QByteArray prefix = "\\\\?\\";
    // Pieces are copied from the path as found, with REV from the release number placed after PID:
    // here "HID\VID_1234&PID_5678&REV_0100&MI_01&Col02".
    QTest::newRow("interface and collection")
        << "Acme"
        << "Dongle" << 0x0100 << prefix + "HID#VID_1234&PID_5678&MI_01&Col02#8&1f2e&0&0001#{GUID}"
        << "Acme Dongle (HID\\VID_1234&PID_5678&REV_0100&MI_01&Col02)";
    // The pieces are matched case-sensitively, so a lower-case path yields none of them and only
    // "HID&REV_0100" is left.
    QTest::newRow("lower-case path") << "Acme"
                                     << "Dongle" << 0x0100
                                     << prefix + "hid#vid_1234&pid_5678&mi_01&col02#8&1f2e&0&0001#{guid}"
                                     << "Acme Dongle (HID&REV_0100)";
    QTest::newRow("no interface or collection")
        << "Acme"
        << "Dongle" << 0x0100 << prefix + "HID#VID_1234&PID_5678#7&2a3b&0&0000#{GUID}"
        << "Acme Dongle (HID\\VID_1234&PID_5678&REV_0100)";
    QTest::newRow("release in upper-case hex") << "Acme"
                                               << "Dongle" << 0x0abc << prefix + "HID#VID_1234&PID_5678#x"
                                               << "Acme Dongle (HID\\VID_1234&PID_5678&REV_0ABC)";
    // An empty manufacturer or product gives an empty name, whatever the path holds.
    QTest::newRow("no manufacturer") << ""
                                     << "Dongle" << 0x0100 << prefix + "HID#VID_1234&PID_5678#x"
                                     << "";
    QTest::newRow("no product") << "Acme"
                                << "" << 0x0100 << prefix + "HID#VID_1234&PID_5678#x"
                                << "";
    // A VID piece at position 0 is not found; without VID the backslash is missing too, and the
    // PID and MI pieces are still copied.
    QTest::newRow("VID at the very start is not found")
        << "Acme"
        << "Dongle" << 0x0100 << QByteArray("VID_1234&PID_5678&MI_00") << "Acme Dongle (HID&PID_5678&REV_0100&MI_00)";
    // MI is only looked for after VID, so an MI piece that comes before it is left out.
    QTest::newRow("MI before VID is passed over") << "Acme"
                                                  << "Dongle" << 0x0100 << prefix + "HID#MI_00&VID_1234&PID_5678"
                                                  << "Acme Dongle (HID\\VID_1234&PID_5678&REV_0100)";
    QTest::newRow("missing VID leaves the path for PID") << "Acme"
                                                         << "Dongle" << 0x0100 << prefix + "HID#PID_5678&MI_02#x"
                                                         << "Acme Dongle (HID&PID_5678&REV_0100&MI_02)";
    // A piece cut off at the end of the path is copied as far as it goes.
    QTest::newRow("cut-off piece") << "Acme"
                                   << "Dongle" << 0x0100 << prefix + "HID#VID_12"
                                   << "Acme Dongle (HID\\VID_12&REV_0100)";
    QTest::newRow("hidraw node") << "Acme"
                                 << "Dongle" << 0x0100 << QByteArray("/dev/hidraw0") << "Acme Dongle (HID&REV_0100)";
    QTest::newRow("virtual device path") << "Acme"
                                         << "Boot" << 0x0001 << VirtualHidDevice::makePath(0x1234, 0xC081, 0, 1)
                                         << "Acme Boot (HID\\VID_1234&PID_C081&REV_0001&MI_00&Col01)";
}

void TstUsbHidFind::displayName() {
    QFETCH(QString, manufacturer);
    QFETCH(QString, product);
    QFETCH(int, release);
    QFETCH(QByteArray, path);
    QFETCH(QString, name);
    // The release is carried as int in the data table and narrowed to 16 bits here.
    QCOMPARE(HidFind::deviceDisplayName(record(manufacturer, product, std::uint16_t(release), path)), name);
}

void TstUsbHidFind::filters_data() {
    // The filter values are long long so that out-of-range values can be passed. A vid or pid of 0
    // matches any value, and a negative interface matches any interface.
    QTest::addColumn<long long>("vid");
    QTest::addColumn<long long>("pid");
    QTest::addColumn<long long>("interfaceNumber");
    QTest::addColumn<QList<int>>("expected"); // positions among the four plugged devices
    QTest::newRow("everything") << 0LL << 0LL << -1LL << QList<int>{0, 1, 2, 3};
    QTest::newRow("product C081, any vendor") << 0LL << 0xC081LL << -1LL << QList<int>{0, 1, 2};
    QTest::newRow("vendor 1234") << 0x1234LL << 0LL << -1LL << QList<int>{0, 1, 3};
    QTest::newRow("interface 2") << 0LL << 0LL << 2LL << QList<int>{3};
    QTest::newRow("interface 0") << 0LL << 0LL << 0LL << QList<int>{0, 2};
    QTest::newRow("all three") << 0x1234LL << 0xC081LL << 1LL << QList<int>{1};
    // -7 acts as -1: any negative interface number means no interface filter.
    QTest::newRow("any negative interface") << 0x1234LL << 0xC081LL << -7LL << QList<int>{0, 1};
    QTest::newRow("no match") << 0x9999LL << 0LL << -1LL << QList<int>{};
    // 0xFFFF is still accepted as a filter; it only matches nothing, unlike 65536 in the invalid
    // cases.
    QTest::newRow("bounds are valid") << 0xFFFFLL << 0xFFFFLL << -1LL << QList<int>{};
}

void TstUsbHidFind::filters() {
    QFETCH(long long, vid);
    QFETCH(long long, pid);
    QFETCH(long long, interfaceNumber);
    QFETCH(QList<int>, expected);
    plugFour();
    HidFind find;
    const auto list = find.findIdDeviceList(vid, pid, interfaceNumber);
    // The returned list and the kept list agree in size, and the order follows plug order.
    QCOMPARE(int(list.size()), expected.size());
    QCOMPARE(find.getFindDeviceNum(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(list[i].path, devices_[expected[i]]->record().path);
        QCOMPARE(find.getIndexDevicePath(i), list[i].path);
        QCOMPARE(list[i].name, HidFind::deviceDisplayName(devices_[expected[i]]->record()));
    }
}

void TstUsbHidFind::invalidFilterKeepsPreviousList_data() {
    QTest::addColumn<long long>("vid");
    QTest::addColumn<long long>("pid");
    QTest::newRow("vendor 70000") << 70000LL << 0LL;
    QTest::newRow("vendor 65536") << 65536LL << 0LL;
    QTest::newRow("negative vendor") << -1LL << 0LL;
    QTest::newRow("product 65536") << 0LL << 65536LL;
    QTest::newRow("negative product") << 0LL << -2LL;
}

void TstUsbHidFind::invalidFilterKeepsPreviousList() {
    QFETCH(long long, vid);
    QFETCH(long long, pid);
    plugFour();
    HidFind find;
    // With vid 0 and pid 0xC081, the first search keeps positions 0, 1 and 2.
    QCOMPARE(find.findIdDeviceList(0, 0xC081).size(), std::size_t(3));
    // An out-of-range filter returns an empty list and leaves the previous search's list in place,
    // so the count and the paths still answer from it.
    QVERIFY(find.findIdDeviceList(vid, pid, -1).empty());
    QCOMPARE(find.getFindDeviceNum(), 3);
    QCOMPARE(find.getIndexDevicePath(2), devices_[2]->record().path);
}

void TstUsbHidFind::lookups() {
    plugFour();
    HidFind find;
    // Before any search, the lookups see an empty list.
    QCOMPARE(find.getFindDeviceNum(), 0);
    QVERIFY(find.getDeviceNames().isEmpty());
    find.findIdDeviceList(0, 0, -1);
    const QString boot0 = HidFind::deviceDisplayName(devices_[0]->record());
    const QString other = HidFind::deviceDisplayName(devices_[2]->record());
    QCOMPARE(find.getDeviceNames().size(), 4);
    QCOMPARE(find.getDeviceNames().at(2), other);
    QCOMPARE(find.getIndexDeviceName(0), boot0);
    // Indices outside 0 to count-1, negative ones included, give an empty name or path.
    QCOMPARE(find.getIndexDeviceName(4), QString());
    QCOMPARE(find.getIndexDeviceName(-1), QString());
    QCOMPARE(find.getIndexDevicePath(4), QByteArray());
    // The reverse lookups map a display name back to its position and path; an unknown name gives
    // -1 and an empty path.
    QCOMPARE(find.getNameOfDeviceIndex(other), 2);
    QCOMPARE(find.getNameOfDevicePath(other), devices_[2]->record().path);
    QCOMPARE(find.getNameOfDeviceIndex(QStringLiteral("Nobody")), -1);
    QCOMPARE(find.getNameOfDevicePath(QStringLiteral("Nobody")), QByteArray());

    // Two devices of the same kind on the same interface share a name: lookups find the first.
    plug(0x1234, 0xC081, 0, QStringLiteral("Boot"));
    // This filter matches position 0 and the newly plugged position 4, both called "Acme Boot"
    // with the same interface.
    find.findIdDeviceList(0x1234, 0xC081, 0);
    QCOMPARE(find.getFindDeviceNum(), 2);
    QCOMPARE(find.getIndexDeviceName(0), find.getIndexDeviceName(1));
    QCOMPARE(find.getNameOfDeviceIndex(boot0), 0);
    QCOMPARE(find.getNameOfDevicePath(boot0), devices_[0]->record().path);
    // The second entry is the new device, whose path differs only through its instance number.
    QVERIFY(find.getIndexDevicePath(1) != devices_[0]->record().path);
}

void TstUsbHidFind::searchFollowsPlugging() {
    auto first = plug(0x1234, 0xC081, 0);
    HidFind find;
    // With two arguments, the interface filter takes its default, which here still matches the
    // device on interface 0.
    QCOMPARE(find.findIdDeviceList(0, 0xC081).size(), std::size_t(1));
    auto second = plug(0x1234, 0xC081, 0);
    QCOMPARE(find.getFindDeviceNum(), 1); // lookups do not search again
    QCOMPARE(find.findIdDeviceList(0, 0xC081).size(), std::size_t(2));
    // An unplugged device drops out of the next search only.
    first->unplug();
    const auto list = find.findIdDeviceList(0, 0xC081);
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0].path, second->record().path);
}

void TstUsbHidFind::nothingPresent() {
    HidFind find;
    QVERIFY(find.findIdDeviceList(0, 0, -1).empty());
    QCOMPARE(find.getFindDeviceNum(), 0);
    // Looking up an empty name in an empty list gives -1.
    QCOMPARE(find.getNameOfDeviceIndex(QString()), -1);
}

void TstUsbHidFind::realBackendAnswersWithoutError() {
    // Whatever hardware this machine has (usually none): the search and the lookups stay consistent,
    // and the shared simulated devices are listed next to the real ones.
    platform::setHidBackend(nullptr);
    // Instance 42 keeps this path apart from any device plugged by other tests.
    auto sim = std::make_shared<VirtualHidDevice>(record(QStringLiteral("Sim"), QStringLiteral("Board"), 1,
                                                         VirtualHidDevice::makePath(0x1234, 0xC0DE, 0, -1, 42), 0x1234,
                                                         0xC0DE, 0));
    VirtualHidBackend::shared()->add(sim);
    HidFind find;
    const auto all = find.findIdDeviceList(0, 0, -1);
    // Whatever real devices are present, the kept count matches the returned list and each entry
    // has a path.
    QCOMPARE(find.getFindDeviceNum(), int(all.size()));
    for (const auto& e : all)
        QVERIFY(!e.path.isEmpty());
    // Filtering on 0x1234:0xC0DE selects the simulated board; the test expects exactly one match.
    const auto mine = find.findIdDeviceList(0x1234, 0xC0DE, -1);
    QCOMPARE(mine.size(), std::size_t(1));
    QCOMPARE(mine[0].path, sim->record().path);
    sim->unplug();
    QVERIFY(find.findIdDeviceList(0x1234, 0xC0DE, -1).empty());
}

QTEST_GUILESS_MAIN(TstUsbHidFind)
#include "tst_usb_hid_find.moc"
