// The RF test transports: the serial transport against a pseudo-terminal the test drives, the USB
// transport's device-information exchange and its two ways of opening against simulated devices.

#include "rf_test_env.h"
#include "rf_test_serial_ctrl.h"
#include "rf_test_usb_ctrl.h"

#include "dut_usb.h"
#include "fun.h"
#include "pty_peer.h"

#include <QColor>
#include <QtTest>

namespace {

// Builds the exact HTML the transports are expected to put in an error box: the language string
// for `key` passed through Function::getHtmlStr with the colour 200,0,0 and the argument 4.
// Comparing against it fails if either the wording or the markup differs.
QString redText(const Texts& texts, const char* key) {
    return Function::getHtmlStr(texts.str(key), QColor(200, 0, 0), 4);
}

// Starts a simulated USB device on the given virtual HID bus with the environment's kVid and kPid,
// the same pair init() stores in the owner, so the owner's searches find it. `instance` tells
// apart two devices of one kind. Two devices plugged with the default `product` carry the same
// name, which autoOpenSameNames relies on.
std::unique_ptr<sim::DutUsb> plugDut(const std::shared_ptr<platform::VirtualHidBackend>& bus, int instance,
                                     const QString& product = QStringLiteral("vemo52x Test Device")) {
    sim::DutUsb::Options o;
    o.vendor_id = RfTestEnv::kVid;
    o.product_id = RfTestEnv::kPid;
    o.instance = instance;
    o.product = product;
    o.backend = bus;
    return sim::DutUsb::start(o);
}

} // namespace

// One RfTestEnv serves the whole run. Each slot gets a fresh FakeOwner, and the recorded boxes and
// plugged devices are cleared before every slot.
class TstRfTransports : public QObject {
    Q_OBJECT

    std::unique_ptr<RfTestEnv> env;
    // Holds the settings the transports read (set) and records what they report back: device
    // calls, version views, link problems and find calls. It is rebuilt in init() so no slot sees
    // another's records.
    std::unique_ptr<FakeOwner> owner;

private slots:
    void initTestCase() { env = std::make_unique<RfTestEnv>(); }
    void cleanupTestCase() { env.reset(); }
    // Clearing the services drops the boxes recorded by the previous slot. Clearing the bus
    // unplugs its devices, so a search here only finds what this slot plugs in.
    void init() {
        env->services.clear();
        env->bus->clear();
        owner = env->makeOwner();
        // The same vid/pid that plugDut uses; with another pair, no search would find the
        // simulated devices.
        owner->set("vid", RfTestEnv::kVid);
        owner->set("pid", RfTestEnv::kPid);
    }
    void cleanup() { owner.reset(); }

    // ---- serial ----

    void serialOpenSendRead() {
        // The test's end of a pseudo-terminal. Its path is the port name the serial transport
        // opens, and the test reads and writes the other side of the line through it.
        PtyPeer peer;
        QVERIFY(peer.isValid());
        owner->set("port", peer.path());
        owner->set("baud", 9600);
        // SerialControl takes its port and baud from the owner, so both are set before it is
        // built.
        SerialControl serial(*owner);
        QVERIFY(serial.open());
        QVERIFY(serial.isOpen());
        // The peer reads the line's speed back, proving the configured 9600 was applied to the
        // terminal and not only stored.
        QCOMPARE(peer.baud(), 9600); // the face's settings reached the line
        // A successful open raises no box.
        QVERIFY(env->services.boxes().empty());

        // Serial sends the packet as is: the peer receives exactly the four bytes, with no prefix
        // or padding.
        QVERIFY(serial.send(QByteArray::fromHex("01030C00")));
        QCOMPARE(peer.read(4), QByteArray::fromHex("01030C00"));

        // Exactly the asked size, unchanged; the rest stays for the next read.
        QVERIFY(peer.writeArrived(QByteArray::fromHex("040E0401030C00AABB")));
        // Nine bytes are waiting and seven are asked for. The read returns the first seven, and
        // the following read(2) gets the remaining AA BB, so nothing past the asked size is
        // dropped.
        const RfReply reply = serial.read(7);
        QVERIFY(reply.isOk());
        QCOMPARE(reply.event, QByteArray::fromHex("040E0401030C00"));
        // On serial the bytes on the wire and the event are the same; compare usbFraming, where
        // `wire` keeps a prefix that `event` lacks.
        QCOMPARE(reply.wire, reply.event);
        QCOMPARE(serial.read(2).event, QByteArray::fromHex("AABB"));

        // Too few bytes within the time-out: nothing, after the whole time-out.
        peer.write(QByteArray::fromHex("040E04"));
        // Only three of the seven bytes come, and the time-out is 0.1 s. The read must report
        // Timeout with an empty `wire`, not the partial bytes. The 90 ms lower bound checks that
        // it waited out the time-out.
        QElapsedTimer t;
        t.start();
        const RfReply late = serial.read(7, 0.1);
        QCOMPARE(late.kind, RfReply::Kind::Timeout);
        QCOMPARE(late.wire, QByteArray());
        QVERIFY(t.elapsed() >= 90);

        // Unchanged packets, and the device's no-reply mode applies to this link.
        QCOMPARE(serial.wireForm(QByteArray::fromHex("01030C00")), QByteArray::fromHex("01030C00"));
        // True here, in contrast to the USB transport's false in usbFraming.
        QVERIFY(serial.honoursNoReply());

        serial.close();
        QVERIFY(!serial.isOpen());
        // Once closed, send reports failure, and read reports Gone instead of Timeout, so callers
        // can tell a closed link from a silent device.
        QVERIFY(!serial.send(QByteArray::fromHex("01")));
        QCOMPARE(serial.read(1, 0.05).kind, RfReply::Kind::Gone);
    }

    void serialHangUp() {
        PtyPeer peer;
        owner->set("port", peer.path());
        SerialControl serial(*owner);
        QVERIFY(serial.open());
        // The far side of the line goes away while the port is open. The read must not succeed and
        // must return no bytes; which failure kind it reports is left open here.
        peer.closeMaster();
        const RfReply r = serial.read(7, 0.1);
        QVERIFY(!r.isOk());
        QCOMPARE(r.wire, QByteArray());
    }

    // Three refused opens: a path that does not exist, a name the system does not accept, and no
    // name at all. An empty `problem` means no link problem is recorded and the box text must
    // equal the red sr_openf text exactly.
    void serialOpenFailure_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("says");    // what the box says
        QTest::addColumn<QString>("problem"); // what the status line and the log say; empty: nothing
        QTest::newRow("absent port") << "/dev/vemo-no-such-port"
                                     << "Failed to open the serial port, the serial port is occupied"
                                     << "";
        QTest::newRow("refused name") << "ttyUSB"
                                      << "'ttyUSB' is not a serial port name this system accepts; no port was opened"
                                      << "'ttyUSB' is not a serial port name this system accepts; no port was opened.";
        QTest::newRow("no name yet") << ""
                                     << "'' is not a serial port name"
                                     << "'' is not a serial port name this system accepts; no port was opened.";
    }
    void serialOpenFailure() {
        QFETCH(QString, port);
        QFETCH(QString, says);
        QFETCH(QString, problem);
        // A port that did open before must not be opened in place of a refused name.
        PtyPeer before;
        owner->set("port", before.path());
        {
            SerialControl first(*owner);
            QVERIFY(first.open());
            first.close();
        }
        owner->set("port", port);
        SerialControl serial(*owner);
        QVERIFY(!serial.open());
        QVERIFY(!serial.isOpen());
        // Exactly one box per failed open, titled "Open". `says` is checked with contains on the
        // plain text, so the box may add words around it.
        const auto boxes = env->services.boxes();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Open"));
        QVERIFY2(htmlToText(boxes[0].text).contains(says), qPrintable(boxes[0].text));
        if (problem.isEmpty())
            QCOMPARE(boxes[0].text, redText(env->language, "sr_openf"));
        QCOMPARE(boxes[0].mode, 0);
        QCOMPARE(boxes[0].icon, 3);
        // Only the rows with a refused name leave a problem for the status line and log; an absent
        // port reports through the box alone.
        QCOMPARE(owner->linkProblems(), problem.isEmpty() ? QStringList() : QStringList{problem});
    }

    // ---- USB: device information ----

    void infoTexts_data() {
        // versionText joins the four fields with '-', in upper-case hex zero-padded to 2, 2, 4 and
        // 8 digits. For example {1, 2, 0x0103, 5} gives "01-02-0103-00000005". addressText writes
        // six bytes as space-separated upper-case pairs.
        QTest::addColumn<QList<uint>>("fields");
        QTest::addColumn<QString>("text");
        QTest::newRow("small") << QList<uint>{1, 2, 0x0103, 5} << "01-02-0103-00000005";
        QTest::newRow("wide") << QList<uint>{0xAB, 0xCD, 0xBEEF, 0x1234ABCD} << "AB-CD-BEEF-1234ABCD";
    }
    void infoTexts() {
        QFETCH(QList<uint>, fields);
        QFETCH(QString, text);
        UsbDeviceInfo info;
        for (int i = 0; i < 4; ++i)
            info.version[i] = fields[i];
        QCOMPARE(info.versionText(), text);
        QCOMPARE(UsbDeviceInfo::addressText(QByteArray::fromHex("C0A100123456")), QStringLiteral("C0 A1 00 12 34 56"));
    }

    // The simulator is given a known identity, then getDeviceInfo runs its exchange. The test
    // checks both the decoded fields and the exact requests the device received.
    void deviceInfoExchange() {
        auto dut = plugDut(env->bus, 0);
        sim::DutIdentity id;
        id.version1 = 0x11;
        id.version2 = 0x22;
        id.version3 = 0x3344;
        id.version4 = 0x55667788;
        id.mac = QByteArray::fromHex("0102030405A6");
        id.pair_mac = QByteArray::fromHex("F1F2F3F4F5F6");
        dut->engine().setIdentity(id);
        // The HID device is opened directly instead of through UsbControl::open, so the frames
        // recorded are those of getDeviceInfo alone.
        QVERIFY(owner->usb_dev.open(dut->path()));
        UsbControl usb(*owner);
        const UsbInfoResult r = usb.getDeviceInfo();
        QVERIFY(r.ok);
        QCOMPARE(r.info.version[0], 0x11u);
        QCOMPARE(r.info.version[3], 0x55667788u);
        QCOMPARE(r.info.versionText(), QStringLiteral("11-22-3344-55667788"));
        QCOMPARE(r.info.macText(), QStringLiteral("01 02 03 04 05 A6"));
        QCOMPARE(r.info.pairMacText(), QStringLiteral("F1 F2 F3 F4 F5 F6"));
        // The three requests, each alone in its report.
        const auto frames = dut->engine().receivedFrames();
        // Three requests in a fixed order. Each is sent in its own report, zero-padded to 64
        // bytes.
        QCOMPARE(frames.size(), size_t(3));
        QCOMPARE(frames[0], QByteArray::fromHex("0A0001").leftJustified(64, '\0'));
        QCOMPARE(frames[1], QByteArray::fromHex("0A35").leftJustified(64, '\0'));
        QCOMPARE(frames[2], QByteArray::fromHex("0A36").leftJustified(64, '\0'));
    }

    // A device that fails the exchange is refused with the failing step's code and closed at once.
    void openExchangeFailure_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("query");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("version 0A 00 02") << int(sim::DutInfoFault::WrongHeader) << int(sim::DutInfoQuery::Version) << 0
                                          << "Failed to read the device version number!";
        QTest::newRow("version silent") << int(sim::DutInfoFault::NoReply) << int(sim::DutInfoQuery::Version) << 0
                                        << "Failed to read the device version number!";
        QTest::newRow("MAC silent") << int(sim::DutInfoFault::NoReply) << int(sim::DutInfoQuery::Mac) << 1
                                    << "Failed to read device MAC address!";
        QTest::newRow("pair MAC wrong") << int(sim::DutInfoFault::WrongHeader) << int(sim::DutInfoQuery::PairMac) << 2
                                        << "Failed to read device pair MAC address!";
    }
    void openExchangeFailure() {
        QFETCH(int, kind);
        QFETCH(int, query);
        QFETCH(int, code);
        QFETCH(QString, message);
        auto dut = plugDut(env->bus, 0);
        // One reply of the exchange is spoiled. findUsbDevices fills the owner's list so the
        // manual open has a device to try.
        dut->engine().setInfoFault({sim::DutInfoFault::Kind(kind), sim::DutInfoQuery(query)});
        owner->findUsbDevices();
        UsbControl usb(*owner);

        QVERIFY(!usb.open());
        QVERIFY(!usb.isOpen());
        // The failing device is not left held open by the transport.
        QCOMPARE(dut->device()->openCount(), 0);
        const auto boxes = env->services.boxes();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Open USB"));
        QCOMPARE(htmlToText(boxes[0].text), message);
        // The box text is the red form of the language string UsbControl::errorKey gives for the
        // step's code, so code and message stay paired.
        QCOMPARE(boxes[0].text, redText(env->language, UsbControl::errorKey(code)));
        QCOMPARE(boxes[0].icon, 3);
        QCOMPARE(boxes[0].mode, 0);
        // No device information is shown for a device that failed its exchange.
        QVERIFY(owner->versionViews().empty());

        // The automatic open gives the same code, without a box.
        env->services.clear();
        // With a report asked for (true), a failing device still raises no box and is not reported
        // as selected; only the code comes back.
        const UsbOpenResult r = usb.findAndOpenUsbDevice(true);
        QVERIFY(!r.ok);
        QCOMPARE(r.code, code);
        QVERIFY(env->services.boxes().empty());
        QVERIFY(owner->deviceCalls().empty());

        // Nothing kept it: another link opens it.
        HidDevice other;
        // Another handle can open the same path, which shows the transport released the device
        // after the failure.
        QVERIFY(other.open(dut->path()));
    }

    // With nothing plugged, the manual open shows its box. The automatic open stays silent and
    // returns -1, a value apart from the exchange codes 0 to 2.
    void noDevice() {
        UsbControl usb(*owner);
        QVERIFY(!usb.open());
        const auto boxes = env->services.boxes();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(htmlToText(boxes[0].text),
                 QStringLiteral("Failed to open, USB device is occupied or does not exist!"));
        env->services.clear();
        const UsbOpenResult r = usb.findAndOpenUsbDevice();
        QVERIFY(!r.ok);
        QCOMPARE(r.code, -1);
        QVERIFY(env->services.boxes().empty());
    }

    // ---- USB: manual open ----

    void storedDeviceFirst() {
        // Two boards with different names. The stored "usb" setting names the second one, so the
        // open goes straight to it.
        auto first = plugDut(env->bus, 0, "Board A");
        auto second = plugDut(env->bus, 1, "Board B");
        const QStringList names = RfTestOwner::names(owner->findUsbDevices());
        QCOMPARE(names.size(), 2);
        owner->set("usb", names[1]);
        UsbControl usb(*owner);
        QVERIFY(usb.open());
        QCOMPARE(owner->usb_dev.path(), second->path());
        // The first board received no frames, so it was never tried before the stored one.
        QCOMPARE(first->engine().receivedFrames().size(), size_t(0)); // never tried
        QVERIFY(owner->deviceCalls().empty());                        // the selection was right
        QCOMPARE(owner->versionViews().size(), size_t(1));
        // These are the simulator's identity values, since no identity is set in this test, shown
        // once for the device that opened.
        QCOMPARE(owner->versionViews()[0],
                 (QStringList{"01-02-0103-00000005", "C0 A1 00 12 34 56", "C0 A1 00 65 43 21"}));
        QVERIFY(env->services.boxes().empty());
    }

    // The stored device is held by another handle, so the open falls back to the first free
    // device. The owner is told which device opened: the whole name list, position 0 and open set.
    void storedDeviceOccupied() {
        auto first = plugDut(env->bus, 0, "Board A");
        auto second = plugDut(env->bus, 1, "Board B");
        const QStringList names = RfTestOwner::names(owner->findUsbDevices());
        owner->set("usb", names[1]);
        HidDevice other_program;
        QVERIFY(other_program.open(second->path()));
        UsbControl usb(*owner);
        QVERIFY(usb.open());
        QCOMPARE(owner->usb_dev.path(), first->path());
        const auto calls = owner->deviceCalls();
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0].names, names);
        QCOMPARE(calls[0].position, 0);
        QVERIFY(calls[0].open);
    }

    // The owner's list is searched before anything is plugged, so it is empty when the open
    // starts. The open has to search again and opens the only device, at position 0 of a one-name
    // list.
    void secondPassOnFreshList() {
        // The face's list is stale: it was made before the device was plugged in.
        owner->findUsbDevices();
        auto dut = plugDut(env->bus, 0);
        UsbControl usb(*owner);
        QVERIFY(usb.open());
        QCOMPARE(owner->usb_dev.path(), dut->path());
        const auto calls = owner->deviceCalls();
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0].names.size(), 1);
        QCOMPARE(calls[0].position, 0);
    }

    // The code of the last device that opened wins; one that did not open leaves the code alone.
    void lastOpenedCodeWins() {
        auto first = plugDut(env->bus, 0, "Board A");
        auto second = plugDut(env->bus, 1, "Board B");
        first->engine().setInfoFault({sim::DutInfoFault::NoReply, sim::DutInfoQuery::Mac});
        HidDevice other_program;
        QVERIFY(other_program.open(second->path()));
        owner->findUsbDevices();
        UsbControl usb(*owner);
        QVERIFY(!usb.open());
        const auto boxes = env->services.boxes();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(htmlToText(boxes[0].text), QStringLiteral("Failed to read device MAC address!"));
        // Both passes tried, then one more search.
        QCOMPARE(owner->findCalls(), 1 + 2);
    }

    // ---- USB: automatic open ----

    void autoOpenSameNames() {
        // Two devices with the same product name, the first held elsewhere. The automatic open
        // reports position 1 of a list whose names are equal, so the device is identified by its
        // place in the list, not by its name.
        auto first = plugDut(env->bus, 0);
        auto second = plugDut(env->bus, 1);
        HidDevice other_program;
        QVERIFY(other_program.open(first->path()));
        UsbControl usb(*owner);
        const UsbOpenResult r = usb.findAndOpenUsbDevice(true);
        QVERIFY(r.ok);
        QCOMPARE(owner->usb_dev.path(), second->path());
        const auto calls = owner->deviceCalls();
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0].names.size(), 2);
        QCOMPARE(calls[0].names[0], calls[0].names[1]); // same kind, same name
        QCOMPARE(calls[0].position, 1);
        QVERIFY(calls[0].open);

        // clearRecords drops the first report and closing usb_dev frees the device, so the second
        // automatic open starts from a clean record. With false it must report nothing.
        owner->clearRecords();
        owner->usb_dev.close();
        QVERIFY(usb.findAndOpenUsbDevice(false).ok);
        QVERIFY(owner->deviceCalls().empty()); // no report asked for
    }

    void autoOpenLastFailure() {
        auto first = plugDut(env->bus, 0);
        auto second = plugDut(env->bus, 1);
        // The first device fails at the pair MAC step (code 2) and the second is held elsewhere.
        // Unlike the manual open, the automatic open returns -1 because the last device it tried
        // did not open.
        first->engine().setInfoFault({sim::DutInfoFault::WrongHeader, sim::DutInfoQuery::PairMac});
        HidDevice other_program;
        QVERIFY(other_program.open(second->path()));
        const UsbOpenResult r = UsbControl(*owner).findAndOpenUsbDevice(true);
        QVERIFY(!r.ok);
        QCOMPARE(r.code, -1); // the last device did not open
    }

    // The automatic open opens each device by the path found with it: a search of the shared finder in
    // between (the face refreshing its list) that moves the devices to other positions changes nothing.
    void autoOpenByFoundPath() {
        auto first = plugDut(env->bus, 0, "Board A");
        auto second = plugDut(env->bus, 1, "Board B");
        HidDevice other_program;
        QVERIFY(other_program.open(first->path()));
        // Runs after the transport's search. It clears itself first so it acts only once, then
        // unplugs the first device and searches the shared finder again, leaving the second device
        // alone at position 0.
        owner->after_find = [&] {
            // The occupied first device goes; the shared list now holds the second alone, at position 0.
            owner->after_find = nullptr;
            first->unplug();
            owner->usb_find.findIdDeviceList(RfTestEnv::kVid, RfTestEnv::kPid, -1);
        };
        UsbControl usb(*owner);
        const UsbOpenResult r = usb.findAndOpenUsbDevice(true);
        QVERIFY(r.ok);
        QCOMPARE(owner->usb_dev.path(), second->path());
        const auto calls = owner->deviceCalls();
        QCOMPARE(calls.size(), size_t(1));
        // The report still gives the two-name list and position 1, the list the open went by, even
        // though the shared list has changed since.
        QCOMPARE(calls[0].names.size(), 2); // the list the open went by
        QCOMPARE(calls[0].position, 1);
        QCOMPARE(owner->versionViews().size(), size_t(1));
    }

    // HCI packets travel behind 0A 30 in one report; replies come back without the prefix in `event`.
    void usbFraming() {
        auto dut = plugDut(env->bus, 0);
        UsbControl usb(*owner);
        QVERIFY(usb.findAndOpenUsbDevice().ok);
        // Drops the frames of the open's information exchange, so only the test packet is counted
        // below.
        dut->engine().clearReceived();
        QVERIFY(!usb.honoursNoReply());
        // USB prefixes each packet with 0A 30. The reply's `wire` keeps that prefix and its
        // `event` has it removed.
        QCOMPARE(usb.wireForm(hex("01 03 0C 00")), hex("0A 30 01 03 0C 00"));
        QVERIFY(usb.send(hex("01 03 0C 00")));
        const RfReply reply = usb.read(7, 0.1);
        QVERIFY(reply.isOk());
        QCOMPARE(reply.wire, hex("0A 30 04 0E 04 01 03 0C 00"));
        QCOMPARE(reply.event, hex("04 0E 04 01 03 0C 00"));
        QCOMPARE(dut->engine().receivedFrames(),
                 std::vector<QByteArray>{hex("0A 30 01 03 0C 00").leftJustified(64, '\0')});
        // Nothing more is pending, so the read times out. After the device is unplugged, the same
        // read reports Gone.
        QCOMPARE(usb.read(7, 0.02).kind, RfReply::Kind::Timeout);
        dut->unplug();
        QCOMPARE(usb.read(7, 0.02).kind, RfReply::Kind::Gone);
    }

    void disconnect() {
        auto dut = plugDut(env->bus, 0);
        UsbControl usb(*owner);
        QVERIFY(usb.findAndOpenUsbDevice().ok);
        // checkDeviceDisConnect is false while the device is present. Once it is unplugged, the
        // call returns true and also closes the link.
        QVERIFY(!usb.checkDeviceDisConnect());
        QVERIFY(usb.isOpen());
        dut->unplug();
        QVERIFY(usb.checkDeviceDisConnect());
        QVERIFY(!usb.isOpen());
    }
};

QTEST_MAIN(TstRfTransports)
#include "tst_rf_transports.moc"
