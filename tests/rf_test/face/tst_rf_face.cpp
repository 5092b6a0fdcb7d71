// The RF test face driven like a user: typed settings, the simulated device under test on a
// pseudo-terminal and as a virtual USB device, Start/Stop, both logs and saving them.

#include "rf_test_dlg.h"
#include "ui_rf_test_widget.h"

#include "combox.h"
#include "dut_serial.h"
#include "dut_usb.h"
#include "extended_combox.h"
#include "face_config.h"
#include "face_services.h"
#include "fake_launcher.h"
#include "fake_main_services.h"
#include "fun.h"
#include "hid_backend.h"
#include "language_ctrl.h"
#include "log_sink.h"
#include "res_ctrl.h"
#include "rf_sweep_chart.h"
#include "rf_sweep_results.h"
#include "rf_test_ctrl.h"
#include "serial_pane.h"
#include "serial_port_find.h"
#include "splitter.h"
#include "test_text.h"
#include "virtual_hid.h"

#include <QGroupBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// The packet the tests look for when a running test has to be ended on the device. It is compared
// in the spaced text form hexList produces.
const QString kEnd = QStringLiteral("01 1F 20 00");

// Turns packets into the spaced hex text used in the logs, so command lists can be compared with
// kEnd and counted with filter.
QStringList hexList(const std::vector<QByteArray>& packets) {
    QStringList out;
    for (const auto& p : packets)
        out << hexText(p);
    return out;
}

/// Types `text` into an emptied line edit, key by key.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}

} // namespace

// One simulated serial device and one virtual HID bus serve the whole run. init() resets the
// device and builds a fresh face on fresh settings for each slot.
class TestRfFace : public QObject {
    Q_OBJECT

    QTemporaryDir runtime_dir;
    FakeMainServices services;
    LanguageControl language;
    /// What the face's file dialogs answer; none: they are cancelled.
    Function::FileDialogAnswerer dialogs;
    FakeLauncher launcher; ///< nothing a face test does starts a real program
    // The face's file dialogs go through `dialogs`; with none set, the empty answer means the
    // dialog was cancelled.
    Function fun{launcher, [this](const Function::FileDialogRequest& r) { return dialogs ? dialogs(r) : QString(); }};
    ResControl res;
    SerialPortFind ports;
    std::unique_ptr<FaceConfig> cfg;
    // Installed as the platform HID backend in initTestCase. The tests start their USB devices on
    // it, so the face's searches see them.
    std::shared_ptr<platform::VirtualHidBackend> bus = std::make_shared<platform::VirtualHidBackend>();
    std::unique_ptr<sim::DutSerial> dut;
    std::unique_ptr<RfTestDlg> face;

    Ui::RfTestWidget& ui() { return *face->ui(); }
    QString serialLabel(SerialPane::Field field) { return face->serialPane()->label(field)->text(); }

    /// A fresh face on fresh settings, shown, with the simulated port chosen.
    void makeFace() {
        face.reset();
        cfg = std::make_unique<FaceConfig>();
        // Stored before the face is built, so the face selects the simulated port.
        cfg->setConfig(QStringLiteral("rf_port"), dut->portPath().toStdString());
        face = std::make_unique<RfTestDlg>(FaceServices{services, *cfg, language, fun, res}, ports);
        face->resize(900, 600);
        face->initFaceConfig();
        face->initFaceView(true);
        face->reflashFaceView();
        face->show();
    }
    // Reads back what the face wrote to the settings.
    int stored(const char* key) { return cfg->getInt(QString::fromLatin1(key)); }
    // A failing QVERIFY here ends only this helper, and the calling test goes on.
    void openSerial() {
        QTest::mouseClick(ui().open_btn, Qt::LeftButton);
        QVERIFY(face->isOpen());
    }

private slots:
    void initTestCase() {
        // Set before any face or simulator starts, so everything in the run sees the same
        // directory.
        qputenv("XDG_RUNTIME_DIR", runtime_dir.path().toLocal8Bit());
        QVERIFY(language.load());
        // Mode 1 is the language whose texts the tests compare against.
        language.setMode(1);
        platform::setHidBackend(bus);
        dut = sim::DutSerial::start();
        QVERIFY(dut);
        // Registered so SerialPortFind lists the simulated port beside any real ones.
        SerialPortFind::registerPort(dut->portPath(), QStringLiteral("simulated device"));
    }
    void cleanupTestCase() {
        // Torn down in reverse: the face before the port is unregistered and the device stopped,
        // then the HID backend is removed.
        face.reset();
        SerialPortFind::unregisterPort(dut->portPath());
        dut.reset();
        platform::setHidBackend(nullptr);
    }
    void init() {
        language.setMode(1);
        // Each slot starts with a device without faults, freshly power-cycled and with no recorded
        // commands, so command counts start at zero.
        dut->engine().clearFaults();
        dut->engine().powerCycle();
        dut->engine().clearReceived();
        services.clear();
        // Boxes are answered No unless a test says otherwise.
        services.setAnswer(false);
        makeFace();
    }

    // The sweep's settings: shown under the transmitter and receiver tabs, its limits under the receiver's;
    // each edit stored at once in the keys after the existing ones, a value out of range taken back.
    void sweepSettings() {
        // Mode tab 2 (carrier) hides the sweep box. Tab 0 (transmitter) shows it without the
        // expected count, and tab 1 (receiver) also shows the limits.
        ui().mode_tab->setCurrentIndex(2);
        QVERIFY(!face->sweepBox()->isVisible());
        ui().mode_tab->setCurrentIndex(0);
        QVERIFY(face->sweepBox()->isVisible());
        QVERIFY(!face->sweepExpectedEdit()->isVisible());
        ui().mode_tab->setCurrentIndex(1);
        QVERIFY(face->sweepPerMaxEdit()->isVisible());

        QVERIFY(!face->sweepBox()->isChecked());
        face->sweepBox()->setChecked(true);
        QVERIFY(cfg->getBool("rf_sweep"));
        // From-channel index 12 stores 2426 (2402 + 2 × 12). Step index 1 stores 4, and index 38
        // shows 78 MHz, so step steps run in 2 MHz increments.
        face->sweepFromBox()->setCurrentIndex(12);
        face->sweepStepBox()->setCurrentIndex(1);
        QCOMPARE(stored("rf_sweep_from"), 2426);
        QCOMPARE(stored("rf_sweep_step"), 4);
        QCOMPARE(face->sweepStepBox()->itemText(38), QStringLiteral("78 MHz"));
        // "0" and "abc" are refused and the edit falls back to the last accepted "1"; "0.25" is
        // accepted and stored.
        for (const auto& [text, kept] :
             {std::make_pair("0", "1"), std::make_pair("abc", "1"), std::make_pair("0.25", "0.25")}) {
            typeInto(face->sweepDwellEdit(), text);
            emit face->sweepDwellEdit()->editingFinished();
            QCOMPARE(face->sweepDwellEdit()->text(), QString(kept));
        }
        QCOMPARE(cfg->getNumber("rf_sweep_dwell"), 0.25);
        // 101 is out of range for the PER limit, so the value held before, 30.8, stays stored.
        typeInto(face->sweepPerMaxEdit(), "101");
        emit face->sweepPerMaxEdit()->editingFinished();
        QCOMPARE(cfg->getNumber("rf_sweep_per_max"), 30.8);
        // The request follows the receiver tab. Its expected count of 1600 and its missing RSSI
        // limit come from the settings not touched here.
        const RfSweepRequest r = face->sweepRequest();
        QCOMPARE(r.test.mode, RfTestRequest::Rx);
        QCOMPARE(r.from, 2426);
        QCOMPARE(r.step, 4);
        QCOMPARE(*r.test.seconds, 0.25);
        QCOMPARE(*r.test.expected, 1600);
        QVERIFY(!r.test.rssi_min); // -127 dBm: no limit
    }

    // A receiver sweep from the face: the table and chart fill as channels end, the log shows every exchange,
    // a deaf channel fails its limit, and the table exports as CSV.
    void sweepRun() {
        // Channel index 1 (2404 MHz) is made deaf. The range 2402 to 2406 covers three channels at
        // the default 2 MHz step.
        dut->engine().setChannelReceivers({{1, {1.0, std::nullopt}}}); // 2404 MHz hears nothing
        cfg->setConfig({{"rf_sweep", true},
                        {"rf_sweep_from", 2402},
                        {"rf_sweep_to", 2406},
                        {"rf_sweep_dwell", 0.05},
                        {"rf_sweep_expected", 50},
                        {"rf_sweep_per_max", 50.0},
                        {"rf_test_mode", 1}});
        face->initFaceConfig();
        face->initFaceView(false);
        openSerial();
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(face->isStart());
        QVERIFY(face->isSweeping());
        QVERIFY(!ui().rd_rx_btn->isEnabled());
        QVERIFY(!face->sweepBox()->isEnabled());
        // The generous time-out covers three channels of 0.05 s each plus their exchanges.
        QTRY_VERIFY_WITH_TIMEOUT(!face->isStart(), 30000);
        // Cleared right after the run, so the deaf channel does not outlast this test.
        dut->engine().setChannelReceivers({});
        RfSweepResults* results = face->sweepResults();
        // When the sweep ends, the face switches its log tab to the results.
        QCOMPARE(ui().log_tab->currentWidget(), results);
        QCOMPARE(results->table()->rowCount(), 3);
        QCOMPARE(results->table()->item(0, 1)->text(), QStringLiteral("2402"));
        // Channel 1 heard none of the expected packets, so its PER is 100 % and it fails the 50 %
        // limit; the others pass.
        QCOMPARE(results->table()->item(1, 6)->text(), QStringLiteral("Fail"));
        QCOMPARE(results->table()->item(1, 7)->text(), QStringLiteral("PER 100.00% above 50%"));
        QCOMPARE(results->table()->item(2, 6)->text(), QStringLiteral("Pass"));
        QCOMPARE(*results->channels()[1].verdict.per, 100.0);
        QCOMPARE(face->ui()->test_log_view->toPlainText().count("[LE Receiver Command]"), 3);
        const RfSweepChartLayout chart = results->chart()->layout();
        QCOMPARE(int(chart.per.bars.size()), 3);
        // Bar height follows PER: 100 % fills the column and 0 % leaves the bar empty.
        QCOMPARE(chart.per.bars[1].bar.height(), chart.per.axis.columns[1].height()); // 100 %
        QVERIFY(chart.per.bars[0].bar.isEmpty());                                     // 0 %
        QVERIFY(chart.per.limit);
        QVERIFY(chart.rssi); // the receiver reads RSSI (the face's default)
        QCOMPARE(int(chart.rssi->bars.size()), 3);
        QVERIFY(!chart.rssi->limit); // -127 dBm: no limit
        QCOMPARE(htmlToText(services.lastStatus()),
                 QStringLiteral("Sweep done: 2 channels passed, 1 failed, 0 not run"));

        QTemporaryDir dir;
        // The chosen name has no extension; the export writes sweep.csv. Four rows are expected:
        // the header plus three channels, with row 2 for channel index 1 at 2404 MHz, 0 received
        // and 100.00 % PER.
        dialogs = [&](const Function::FileDialogRequest&) { return dir.filePath("sweep"); };
        face->exportSweep();
        dialogs = {};
        QFile file(dir.filePath("sweep.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0], RfSweepRequest::csvHeader());
        QVERIFY2(rows[2].startsWith("1,2404,0,100.00,"), qPrintable(rows[2]));
    }

    // Stop ends the running channel on the device; its result, cut short, still reaches the table.
    void sweepStop() {
        // A 600 s dwell keeps the first channel running when Stop is pressed.
        cfg->setConfig({{"rf_sweep", true}, {"rf_sweep_dwell", 600.0}, {"rf_test_mode", 1}});
        face->initFaceConfig();
        face->initFaceView(false);
        openSerial();
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ui().test_log_view->toPlainText().contains("[LE Receiver Command]"), 10000);
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        // Stop takes effect at once. The device is idle, the single cut-short channel still gets
        // its row with a note, and kEnd is sent exactly once.
        QVERIFY(!face->isStart());
        QCOMPARE(dut->engine().mode(), sim::DutEngine::Mode::Idle);
        QTRY_COMPARE(face->sweepResults()->table()->rowCount(), 1);
        QVERIFY(face->sweepResults()->table()->item(0, 7)->text().contains("stopped before the channel's 600 s ended"));
        QCOMPARE(hexList(dut->engine().receivedCommands()).filter(kEnd).size(), 1);
    }

    // The chart's panels on the shared channel axis: PER above, RSSI below, bars by value, limits as lines.
    void sweepChartLayout() {
        // Points are given as channel index, PER, RSSI and pass. Index 7 has neither figure. Bars
        // follow the order of the points; columns follow the channel index.
        RfSweepChartLayout::Input in;
        in.width = 800;
        in.height = 400;
        in.points = {{0, 0.0, -50.0, true}, {5, 50.0, -110.0, false}, {39, 100.0, -20.0, false}, {7, {}, {}, false}};
        in.per_max = 30;
        in.rssi_min = -65;
        in.rssi = true;
        const RfSweepChartLayout l = RfSweepChartLayout::compute(in);
        QVERIFY(l.rssi);
        QVERIFY(l.rssi->axis.frame.top() > l.per.axis.frame.bottom());
        QCOMPARE(l.rssi->axis.columns[5].left(), l.per.axis.columns[5].left());
        const int h = l.per.axis.columns[5].height();
        // 50 % of column height h rounds up: for h = 101 the bar is 51 pixels. The bar stands on
        // the frame's bottom edge.
        QCOMPARE(l.per.bars[1].bar.height(), (h + 1) / 2);
        QCOMPARE(l.per.bars[1].bar.bottom(), l.per.axis.frame.bottom());
        QCOMPARE(l.per.bars[2].bar.height(), h);
        QVERIFY(l.per.bars[3].bar.isEmpty()); // no figure: only its result strip
        QCOMPARE(l.per.bars[3].strip.height(), RfSweepChartLayout::kStrip);
        QVERIFY(l.rssi->bars[1].bar.isEmpty()); // at the floor of -110 dBm
        QCOMPARE(l.rssi->bars[2].bar.height(), l.rssi->axis.columns[39].height());
        const QRect& f = l.per.axis.frame;
        // The PER limit line sits 30 % of the frame's height above its bottom: with a 200-pixel
        // frame from y = 0 to 199, y1 = 200 − 60 = 140.
        QCOMPARE(l.per.limit->y1(), f.bottom() + 1 - int(std::lround(0.3 * f.height())));
        QCOMPARE(l.per.limit->x1(), f.left());
        QVERIFY(l.rssi->limit->y1() > l.rssi->axis.frame.top());
        in.per_max.reset();
        in.rssi = false;
        // Without a PER limit and without RSSI, there is a single panel with no limit line, taking
        // the full frame height for 800 × 400.
        const RfSweepChartLayout one = RfSweepChartLayout::compute(in);
        QVERIFY(!one.per.limit);
        QVERIFY(!one.rssi);
        QCOMPARE(one.per.axis.frame.height(), ChannelAxisLayout::frameFor(800, 400).height());
    }

    void layoutAndTables() {
        // 200 pixels unless the panel's texts need more (long English labels).
        QCOMPARE(face->splitter()->sizes().value(0), qMax(200, ui().left_pane->minimumSizeHint().width()));
        QVERIFY(face->splitter()->sizes().value(1) > face->splitter()->sizes().value(0));
        auto* handle = qobject_cast<SplitterHandle*>(face->splitter()->handle(1));
        QVERIFY(handle);
        QCOMPARE(handle->mode(), 1);
        QCOMPARE(face->splitter()->handleWidth(), 8);
        // 40 frequencies from 2402 to 2480 MHz, 256 data lengths and 53 power steps; the interface
        // list starts with "All".
        QCOMPARE(face->txFreqBox()->count(), 40);
        QCOMPARE(face->txFreqBox()->itemText(39), QStringLiteral("2480 MHz"));
        QCOMPARE(face->txDataLenBox()->count(), 256);
        QCOMPARE(ui().tx_payload_cbx->count(), 8);
        QCOMPARE(ui().tx_phy_cbx->count(), 4);
        QCOMPARE(face->txPowerBox()->count(), 53);
        QCOMPARE(face->carrierPowerBox()->count(), 53);
        QCOMPARE(ui().rx_phy_cbx->count(), 3);
        QCOMPARE(ui().rx_modi_cbx->count(), 2);
        QCOMPARE(face->interfaceBox()->itemText(0), QStringLiteral("All"));
        QVERIFY(ui().open_btn->minimumWidth() >= 140);
        QCOMPARE(ui().tx_pack_edit->maxLength(), 5);
        // The simulated port is listed and chosen.
        QVERIFY(face->portBox()->currentText().startsWith(dut->portPath()));
        // Esc never closes the page.
        QTest::keyClick(face.get(), Qt::Key_Escape);
        QVERIFY(face->isVisible());
    }

    // The port list follows the ports present; a stored port that went away gives way to the first one.
    void portList() {
        // The list refreshes when the box is clicked: the new port appears and the current
        // selection stays on the simulated port.
        const QString extra = QStringLiteral("/dev/rf-face-extra");
        const int before = face->portBox()->count();
        SerialPortFind::registerPort(extra, QStringLiteral("extra"));
        emit face->portBox()->clicked();
        QCOMPARE(face->portBox()->count(), before + 1);
        QVERIFY(face->portBox()->currentText().startsWith(dut->portPath()));
        QCOMPARE(cfg->getText(QStringLiteral("rf_port")), dut->portPath());

        face->portBox()->setCurrentIndex(face->portBox()->findText(extra, Qt::MatchStartsWith));
        QCOMPARE(cfg->getText(QStringLiteral("rf_port")), extra);
        // Once the chosen port is gone, the next refresh falls back to index 0 and stores that
        // port's name, which the item shows followed by " #".
        SerialPortFind::unregisterPort(extra);
        emit face->portBox()->clicked();
        QCOMPARE(face->portBox()->count(), before);
        QCOMPARE(face->portBox()->currentIndex(), 0);
        QVERIFY(face->portBox()->itemText(0).startsWith(cfg->getText(QStringLiteral("rf_port")) + " #"));
    }

    // A key is refused when no valid rate can start with the text: 2000000 exceeds the highest
    // rate, 1000000. Text below the lowest rate, 110, stays shown but is not stored, so the stored
    // rate remains the 115200 set before.
    void baudTyping_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("rate");
        QTest::newRow("2000000: last key refused") << "2000000"
                                                   << "200000" << 200000;
        QTest::newRow("9: kept, not stored") << "9"
                                             << "9" << 115200;
        QTest::newRow("109: below the lowest") << "109"
                                               << "109" << 115200;
        QTest::newRow("110: lowest") << "110"
                                     << "110" << 110;
        QTest::newRow("letter refused") << "96x"
                                        << "96" << 115200;
        QTest::newRow("custom rate") << "250000"
                                     << "250000" << 250000;
        QTest::newRow("1000000: highest") << "1000000"
                                          << "1000000" << 1000000;
    }
    void baudTyping() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, rate);
        typeInto(face->baudBox()->lineEdit(), typed);
        QCOMPARE(face->baudBox()->currentText(), shown);
        QCOMPARE(stored("rf_port_baud"), rate);
        // getParam reports the stored rate, the one the link would use.
        QCOMPARE(face->getParam({"baud"}).value(0).toInt(), rate);
    }

    void baudCustomize() {
        ExtendedComboBox* baud = face->baudBox();
        baud->setCurrentIndex(baud->findText(QStringLiteral("9600")));
        QCOMPARE(stored("rf_port_baud"), 9600);
        // Choosing the last item, Customize, empties the text for typing and leaves the stored
        // 9600 in place.
        baud->setCurrentIndex(baud->count() - 1);
        QCOMPARE(baud->itemText(baud->count() - 1), QStringLiteral("Customize"));
        QCOMPARE(baud->currentText(), QString());
        QCOMPARE(stored("rf_port_baud"), 9600);

        // A stored rate outside the table shows as Customize with the rate as text, and nothing is stored back.
        cfg->setConfig(QStringLiteral("rf_port_baud"), 250000);
        face->initFaceConfig();
        face->initFaceView(false);
        QCOMPARE(baud->currentIndex(), baud->count() - 1);
        QCOMPARE(baud->currentText(), QStringLiteral("250000"));
        QCOMPARE(stored("rf_port_baud"), 250000);
    }

    void vidPidTyping() {
        // A simulated USB device the VID filter can be matched against.
        auto usb = sim::DutUsb::start({0x046D, 0xC077, 1, "Vemo Sim", "Test Device", 0x0100, 0, bus});
        QVERIFY(usb);
        ui().set_tab->setCurrentIndex(1);
        // VID 1 is stored but matches no device, so the device list is empty.
        typeInto(ui().vid_edit, QStringLiteral("1"));
        QCOMPARE(stored("rf_usb_vid"), 1);
        QCOMPARE(face->deviceBox()->count(), 0);

        typeInto(ui().vid_edit, QStringLiteral("04G"));
        QCOMPARE(ui().vid_edit->text(), QStringLiteral("04"));
        QCOMPARE(stored("rf_usb_vid"), 4);
        // A matching VID triggers a new search. The first device found is stored as "rf_usb_dev".
        typeInto(ui().vid_edit, QStringLiteral("046d"));
        QCOMPARE(stored("rf_usb_vid"), 0x046D);
        QCOMPARE(face->deviceBox()->count(), 1); // searched again with the new filter
        QCOMPARE(cfg->getText(QStringLiteral("rf_usb_dev")), face->deviceBox()->itemText(0));

        // Emptied and left: the stored value comes back.
        ui().vid_edit->clear();
        emit ui().vid_edit->editingFinished();
        QCOMPARE(ui().vid_edit->text(), QStringLiteral("046D"));

        // Interface filter: position - 1; a wrong interface finds nothing.
        face->interfaceBox()->setCurrentIndex(3);
        QCOMPARE(stored("rf_usb_interface"), 2);
        QCOMPARE(face->deviceBox()->count(), 0);
        face->interfaceBox()->setCurrentIndex(0);
        QCOMPARE(stored("rf_usb_interface"), -1);
        QCOMPARE(face->deviceBox()->count(), 1);
    }

    void packetCountAndTimes() {
        // A packet count of 0 disables the times edit.
        typeInto(ui().tx_pack_edit, QStringLiteral("0"));
        QCOMPARE(stored("rf_tx_pack"), 0);
        QVERIFY(!ui().tx_times_edit->isEnabled());

        // 65536 would exceed the field's range, so the last key is refused, leaving 6553.
        typeInto(ui().tx_pack_edit, QStringLiteral("65536"));
        QCOMPARE(ui().tx_pack_edit->text(), QStringLiteral("6553"));
        QCOMPARE(stored("rf_tx_pack"), 6553);
        QVERIFY(ui().tx_times_edit->isEnabled());

        typeInto(ui().tx_pack_edit, QStringLiteral("1a"));
        QCOMPARE(ui().tx_pack_edit->text(), QStringLiteral("1"));
        // Left empty, the edit shows its last value again.
        ui().tx_pack_edit->clear();
        emit ui().tx_pack_edit->editingFinished();
        QCOMPARE(ui().tx_pack_edit->text(), QStringLiteral("1"));

        // 0 is refused for the times edit, leaving it empty while the stored value stays 1.
        typeInto(ui().tx_times_edit, QStringLiteral("0"));
        QCOMPARE(ui().tx_times_edit->text(), QString());
        QCOMPARE(stored("rf_tx_times"), 1);
        typeInto(ui().tx_times_edit, QStringLiteral("12"));
        QCOMPARE(stored("rf_tx_times"), 12);
        ui().tx_times_edit->clear();
        emit ui().tx_times_edit->editingFinished();
        QCOMPARE(ui().tx_times_edit->text(), QStringLiteral("12"));
    }

    void positionMappings_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        // Frequencies are 2402 + 2 × position (19 → 2440), powers are −45 + position (52 → 7), and
        // data length and PHY equal their position.
        QTest::newRow("tx frequency") << "tx_freq" << 19 << "rf_tx_freq" << 2440;
        QTest::newRow("rx frequency top") << "rx_freq" << 39 << "rf_rx_freq" << 2480;
        QTest::newRow("carrier frequency") << "c_freq" << 1 << "rf_carrier_freq" << 2404;
        QTest::newRow("tx power lowest") << "tx_pow" << 0 << "rf_tx_pow" << -45;
        QTest::newRow("carrier power highest") << "c_pow" << 52 << "rf_carrier_pow" << 7;
        QTest::newRow("data length") << "tx_dlen" << 255 << "rf_tx_dlen" << 255;
        QTest::newRow("tx phy") << "tx_phy" << 3 << "rf_tx_phy" << 3;
    }
    void positionMappings() {
        QFETCH(QString, box);
        QFETCH(int, position);
        QFETCH(QString, key);
        QFETCH(int, value);
        const QMap<QString, QComboBox*> boxes{{"tx_freq", face->txFreqBox()},     {"rx_freq", face->rxFreqBox()},
                                              {"c_freq", face->carrierFreqBox()}, {"tx_pow", face->txPowerBox()},
                                              {"c_pow", face->carrierPowerBox()}, {"tx_dlen", face->txDataLenBox()},
                                              {"tx_phy", ui().tx_phy_cbx}};
        QComboBox* cbx = boxes.value(box);
        cbx->setCurrentIndex(position);
        QCOMPARE(cfg->getInt(key), value);
        // And back: a fresh face shows the stored value at the same position.
        cbx->setCurrentIndex(position == 0 ? 1 : 0);
        cfg->setConfig(key, value);
        face->initFaceConfig();
        face->initFaceView(false);
        QCOMPARE(cbx->currentIndex(), position);
    }

    void outOfRangeShowsFirst() {
        // Neither 3000 MHz nor a stop-bits value of 3.0 is in its list. Both boxes show their
        // first item, and the stored values are not overwritten.
        cfg->setConfig(QStringLiteral("rf_tx_freq"), 3000);
        cfg->setConfig(QStringLiteral("rf_port_stop"), 3.0);
        face->initFaceConfig();
        face->initFaceView(false);
        QCOMPARE(face->txFreqBox()->currentIndex(), 0);
        QCOMPARE(face->serialPane()->stopBitsBox()->currentIndex(), 0);
        QCOMPARE(stored("rf_tx_freq"), 3000); // shown, not stored back
    }

    void usbTabView() {
        QVERIFY(ui().tx_nrpt_ck->isVisible());
        QVERIFY(!ui().auto_open_ck->isVisible());
        // Selecting the USB tab stores link 1. The device's no-report checks are hidden there and
        // the Auto/Hand check appears; Start stays off until a link is open.
        ui().set_tab->setCurrentIndex(1);
        QCOMPARE(stored("rf_dev_intf"), 1);
        QVERIFY(!ui().tx_nrpt_ck->isVisible());
        ui().mode_tab->setCurrentIndex(2);
        QVERIFY(!ui().c_nrpt_ck->isVisible());
        QVERIFY(ui().auto_open_ck->isVisible());
        QCOMPARE(ui().open_btn->text(), QStringLiteral("Open USB"));
        QVERIFY(!ui().start_btn->isEnabled());

        // Auto-open: the open button and the USB filters are not usable, Start is.
        ui().auto_open_ck->setChecked(true);
        QVERIFY(cfg->getBool(QStringLiteral("rf_auto_open")));
        QCOMPARE(ui().auto_open_ck->text(), QStringLiteral("Auto"));
        QVERIFY(!ui().open_btn->isEnabled());
        QVERIFY(!ui().vid_edit->isEnabled());
        QVERIFY(!face->deviceBox()->isEnabled());
        QVERIFY(ui().start_btn->isEnabled());
        ui().auto_open_ck->setChecked(false);
        QCOMPARE(ui().auto_open_ck->text(), QStringLiteral("Hand"));
        QVERIFY(ui().open_btn->isEnabled());
    }

    // Open the simulated port, run a counted transmitter test to its end, read both logs.
    void serialTransmitterRun() {
        // A counted run of 100 packets, so the test ends by itself.
        typeInto(ui().tx_pack_edit, QStringLiteral("100"));
        openSerial();
        QCOMPARE(ui().open_btn->text(), QStringLiteral("Close"));
        QVERIFY(services.lastStatus().contains(QStringLiteral("Ready!")));
        QVERIFY(!face->portBox()->isEnabled());
        QVERIFY(ui().start_btn->isEnabled());

        // The settings tab springs back while open.
        ui().set_tab->setCurrentIndex(1);
        QCOMPARE(ui().set_tab->currentIndex(), 0);
        QCOMPARE(stored("rf_dev_intf"), 0);

        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(face->isStart());
        QCOMPARE(ui().start_btn->text(), QStringLiteral("Runing ..."));
        QVERIFY(!face->txFreqBox()->isEnabled());
        QVERIFY(!ui().tx_times_edit->isEnabled());
        // Only the running mode's controls lock; the receiver's frequency stays editable.
        QVERIFY(face->rxFreqBox()->isEnabled());
        QVERIFY(!ui().rd_rx_btn->isEnabled());
        // The mode tab springs back while running.
        ui().mode_tab->setCurrentIndex(1);
        QCOMPARE(ui().mode_tab->currentIndex(), 0);
        QCOMPARE(stored("rf_test_mode"), 0);

        QTRY_VERIFY_WITH_TIMEOUT(!face->isStart(), 10000);
        QCOMPARE(ui().start_btn->text(), QStringLiteral("Start"));
        QVERIFY(face->txFreqBox()->isEnabled());
        QVERIFY(ui().tx_times_edit->isEnabled());
        QTRY_VERIFY(ui().test_log_view->toPlainText().contains(QStringLiteral("[Wait LE Tx End]")));
        const QString test_log = ui().test_log_view->toPlainText();
        QVERIFY(test_log.contains(QStringLiteral("[LE Transmitter Command]")));
        QVERIFY(test_log.contains(QStringLiteral(">>> Tx packet: 100")));
        QVERIFY(!test_log.contains(QStringLiteral("Fail")));
        QVERIFY(ui().tran_log_view->toPlainText().contains(QStringLiteral("04 0E 06 01 1F 20 00")));
        // A counted transmitter run leaves exactly four commands on the device.
        QCOMPARE(hexList(dut->engine().receivedCommands()).size(), 4);
        QVERIFY(face->isOpen());
    }

    // While a test runs the window keeps handling events: a timer queued after Start fires while the
    // worker is still in its wait (W is more than an hour here), and Stop ends it.
    void responsiveWhileRunning() {
        // The largest packet count, the longest length and PHY index 2 make the device's wait very
        // long, so the run is still on when the timer checks.
        typeInto(ui().tx_pack_edit, QStringLiteral("65535"));
        face->txDataLenBox()->setCurrentIndex(255);
        ui().tx_phy_cbx->setCurrentIndex(2);
        openSerial();
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(face->isStart());
        int ticks = 0;
        bool running_at_ticks = true;
        QTimer timer;
        // A zero-interval timer fires once per pass of the event loop. The count shows the window
        // kept handling events, and the flag shows the worker was running at every tick.
        connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            running_at_ticks = running_at_ticks && face->controller()->isRunning();
        });
        timer.start(0);
        QTRY_VERIFY(ui().test_log_view->toPlainText().contains(QStringLiteral("[Wait LE Tx End]")));
        QTRY_VERIFY(ticks > 20);
        timer.stop();
        QVERIFY(running_at_ticks);
        QVERIFY(face->isStart());
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(!face->isStart());
        QVERIFY(!face->controller()->isRunning());
        QCOMPARE(hexList(dut->engine().receivedCommands()).last(), kEnd);
    }

    // Closing the link while a test runs stops it without a word to the device and unlocks everything.
    void closeWhileRunning() {
        // A packet count of 0 keeps the transmitter running until stopped.
        typeInto(ui().tx_pack_edit, QStringLiteral("0"));
        openSerial();
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(face->isStart());
        QCOMPARE(ui().start_btn->text(), QStringLiteral("Stop"));
        // Waits for all four start commands, so the run is fully set up before the link closes.
        QTRY_COMPARE(dut->engine().receivedCommands().size(), size_t(4));
        QTest::mouseClick(ui().open_btn, Qt::LeftButton);
        QVERIFY(!face->isOpen());
        QVERIFY(!face->isStart());
        QCOMPARE(ui().open_btn->text(), QStringLiteral("Open"));
        QCOMPARE(ui().start_btn->text(), QStringLiteral("Start"));
        QVERIFY(services.lastStatus().contains(QStringLiteral("The device is not connected!")));
        QVERIFY(face->txFreqBox()->isEnabled());
        QVERIFY(ui().tx_pack_edit->isEnabled());
        QVERIFY(!ui().start_btn->isEnabled());
        QVERIFY(face->portBox()->isEnabled());
        // Delivers queued log fragments before checking that no end packet was logged or sent.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!ui().tran_log_view->toPlainText().contains(QStringLiteral("01 1F 20 00")));
        QVERIFY(!hexList(dut->engine().receivedCommands()).contains(kEnd));

        // Stop pressed by the user, in contrast, ends the test on the device once.
        openSerial();
        dut->engine().clearReceived();
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QTRY_COMPARE(dut->engine().receivedCommands().size(), size_t(4));
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(!face->isStart());
        QCOMPARE(hexList(dut->engine().receivedCommands()).last(), kEnd);
    }

    // The page (and with it the window) goes away while a test runs: no crash, the workers are ended.
    void destroyWhileRunning() {
        typeInto(ui().tx_pack_edit, QStringLiteral("0"));
        openSerial();
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(face->isStart());
        QTRY_VERIFY(!dut->engine().receivedCommands().empty());
        face.reset();
        QCoreApplication::sendPostedEvents(); // pending fragments for the gone page are dropped
        makeFace();
        // Opening again on a new face succeeds only if the destroyed page released the port.
        openSerial(); // the port was given back
    }

    void receiverReadCount() {
        ui().mode_tab->setCurrentIndex(1);
        openSerial();
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(face->isStart());
        QCOMPARE(ui().start_btn->text(), QStringLiteral("Stop"));
        // Reading the count is possible only while the receiver runs; after Stop the button is
        // locked again.
        QVERIFY(ui().rd_rx_btn->isEnabled());
        QVERIFY(!face->rxFreqBox()->isEnabled());
        QVERIFY(face->txFreqBox()->isEnabled());
        QTRY_COMPARE(dut->engine().mode(), sim::DutEngine::Mode::Receive);
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the device counts some packets
        QTest::mouseClick(ui().rd_rx_btn, Qt::LeftButton);
        // Waits until the count read finishes before stopping, so Stop does not cut across it.
        QTRY_VERIFY_WITH_TIMEOUT(!face->controller()->isReadingCount(), 5000);
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(!ui().rd_rx_btn->isEnabled());
        QTRY_VERIFY(ui().test_log_view->toPlainText().contains(QStringLiteral("RSSI")));
    }

    // Carrier at 2440 MHz, +7 dBm: runs until Stop, which resets the device.
    void carrierRun() {
        ui().mode_tab->setCurrentIndex(2);
        QCOMPARE(stored("rf_test_mode"), 2);
        // Carrier index 19 is 2440 MHz and power index 52 is +7 dBm.
        face->carrierFreqBox()->setCurrentIndex(19);
        face->carrierPowerBox()->setCurrentIndex(52);
        openSerial();
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(face->isStart());
        QVERIFY(!face->carrierFreqBox()->isEnabled());
        QVERIFY(!ui().c_nrpt_ck->isEnabled());
        QVERIFY(face->txFreqBox()->isEnabled());
        QTRY_VERIFY(ui().test_log_view->toPlainText().contains(QStringLiteral("[Carrier Command]")));
        QTRY_VERIFY(ui().test_log_view->toPlainText().contains(QStringLiteral("Frequency: 2440 MHz")));
        QVERIFY(ui().test_log_view->toPlainText().contains(QStringLiteral("Power: 7 dBm")));
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(!face->isStart());
        QVERIFY(face->carrierFreqBox()->isEnabled());
        QCOMPARE(hexList(dut->engine().receivedCommands()).last(), QStringLiteral("01 03 0C 00"));
    }

    void usbOpenShowsDeviceInfo() {
        auto usb = sim::DutUsb::start({0x046D, 0xC077, 1, "Vemo Sim", "Test Device", 0x0100, 0, bus});
        QVERIFY(usb);
        ui().set_tab->setCurrentIndex(1);
        // Rebuilding the view searches again, so the just-started device appears in the list.
        face->initFaceView(false);
        QCOMPARE(face->deviceBox()->count(), 1);
        QTest::mouseClick(ui().open_btn, Qt::LeftButton);
        QVERIFY(face->isOpen());
        QCOMPARE(ui().open_btn->text(), QStringLiteral("Close USB"));
        QVERIFY(!ui().auto_open_ck->isEnabled());
        QVERIFY(!ui().vid_edit->isEnabled());
        // The device information arrives after the open, hence the waits. Closing blanks every
        // field but keeps the labels.
        QTRY_VERIFY(ui().info_label->text().contains(QStringLiteral("MAC address: ")));
        QTRY_VERIFY(htmlToText(ui().info_label->text()).contains(QRegularExpression("Version: \\S")));
        QTest::mouseClick(ui().open_btn, Qt::LeftButton);
        QVERIFY(!face->isOpen());
        const QString plain = htmlToText(ui().info_label->text());
        QCOMPARE(plain, QStringLiteral("Version: \nMAC address: \nPair MAC address: "));
    }

    // Transport reports reach the page queued, in the order sent. The auto-open worker's order when one
    // device goes and the next is already plugged: gone, next identified, next open. The information of the
    // next device must survive the earlier report; reports that waited while the link was closed by hand
    // must not show a closed link as open.
    void queuedDeviceReportsInOrder() {
        auto usb = sim::DutUsb::start({0x046D, 0xC077, 1, "Vemo Sim", "Test Device", 0x0100, 0, bus});
        QVERIFY(usb);
        ui().set_tab->setCurrentIndex(1);
        face->initFaceView(false);
        QCOMPARE(face->deviceBox()->count(), 1);
        const QStringList names{face->deviceBox()->itemText(0)};
        QTest::mouseClick(ui().open_btn, Qt::LeftButton);
        QVERIFY(face->isOpen());
        const auto info = [this] { return htmlToText(ui().info_label->text()); };
        QTRY_VERIFY(info().contains(QRegularExpression("Version: \\S")));

        // The reports a worker would queue, sent here directly: the old device gone, the next
        // device's information, then the next device open. sendPostedEvents delivers them in that
        // order.
        face->setUsbDeviceAndOpen({}, 0, false);
        face->setUsbDevVersionView(QStringLiteral("01-02-0103-00000005"), QStringLiteral("C0 A1 00 12 34 56"),
                                   QStringLiteral("C0 A1 00 65 43 21"));
        face->setUsbDeviceAndOpen(names, 0, true);
        QCoreApplication::sendPostedEvents();
        QVERIFY(face->isOpen());
        QCOMPARE(info(), QStringLiteral("Version: 01-02-0103-00000005\nMAC address: C0 A1 00 12 34 56\n"
                                        "Pair MAC address: C0 A1 00 65 43 21"));

        // Closed by hand while an identification and an open report are still queued.
        QTest::mouseClick(ui().open_btn, Qt::LeftButton);
        QVERIFY(!face->isOpen());
        // Reports that arrive after a hand close must neither reopen the view nor show the new
        // device's information.
        face->setUsbDevVersionView(QStringLiteral("01-02-0103-00000006"), QStringLiteral("C0 A1 00 12 34 57"),
                                   QString());
        face->setUsbDeviceAndOpen(names, 0, true);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!face->isOpen());
        QCOMPARE(ui().open_btn->text(), QStringLiteral("Open USB"));
        QCOMPARE(info(), QStringLiteral("Version: \nMAC address: \nPair MAC address: "));
    }

    // Auto-open loop: a plugged device is tested; unplugging it empties the list and says so.
    void autoOpenUnplug() {
        // Auto-open with nothing plugged: Start runs the loop, and the device is plugged in
        // afterwards.
        ui().set_tab->setCurrentIndex(1);
        ui().auto_open_ck->setChecked(true);
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(face->isStart());
        QVERIFY(!ui().auto_open_ck->isEnabled());
        auto usb = sim::DutUsb::start({0x046D, 0xC077, 1, "Vemo Sim", "Test Device", 0x0100, 0, bus});
        QTRY_VERIFY_WITH_TIMEOUT(face->isOpen(), 5000);
        QCOMPARE(ui().open_btn->text(), QStringLiteral("Close USB"));
        // Four commands mean the test started on the device after it opened.
        QTRY_VERIFY_WITH_TIMEOUT(usb->engine().receivedCommands().size() >= 4, 30000); // a second after the open
        usb->unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!face->isOpen(), 5000);
        QTRY_VERIFY(services.lastStatus().contains(QStringLiteral("Device unplugged!")));
        // The loop keeps running after the unplug, with an empty device list.
        QCOMPARE(face->deviceBox()->count(), 0);
        QCOMPARE(ui().open_btn->text(), QStringLiteral("Open USB"));
        QVERIFY(face->isStart());

        // Stopped with a device open: the test ends on the device, and the link closes with the loop, since
        // the open button cannot be used while auto-open is on.
        auto second = sim::DutUsb::start({0x046D, 0xC077, 1, "Vemo Sim", "Test Device", 0x0100, 1, bus});
        QTRY_VERIFY_WITH_TIMEOUT(second->engine().receivedCommands().size() >= 4, 30000);
        QVERIFY(face->isOpen());
        QVERIFY(!ui().open_btn->isEnabled());
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(!face->isStart());
        QCOMPARE(hexList(second->engine().receivedCommands()).last(), kEnd);
        QVERIFY(!face->isOpen());
        QVERIFY(!face->usbDev().isOpen());
        QVERIFY(ui().auto_open_ck->isEnabled());
        QCOMPARE(ui().open_btn->text(), QStringLiteral("Open USB"));
        QVERIFY(ui().set_tab->tabBar()->isEnabled());
    }

    // A configuration naming the other link, loaded while a link is open, leaves the page on its link.
    void configReloadWhileOpen() {
        openSerial();
        // The configuration names the USB link while serial is open. The page stays on serial and
        // writes link 0 back, yet other settings such as the frequency are still applied.
        cfg->setConfig(QStringLiteral("rf_dev_intf"), 1);
        cfg->setConfig(QStringLiteral("rf_tx_freq"), 2440);
        face->initFaceConfig();
        face->initFaceView(false);
        QCOMPARE(ui().set_tab->currentIndex(), 0);
        QCOMPARE(face->getParam({"intf"}).value(0).toInt(), 0);
        QCOMPARE(stored("rf_dev_intf"), 0);
        QCOMPARE(face->txFreqBox()->currentText(), QStringLiteral("2440 MHz"));
        QVERIFY(face->isOpen());
    }

    void logMenu() {
        // Gives no menu while both logs are empty.
        QVERIFY(!face->makeLogMenu());
        face->tranLogSink().append(QStringLiteral("<font color=#0000ff>only here</font>"), false);
        // Appended text reaches the view asynchronously, hence the wait.
        QTRY_VERIFY(!ui().tran_log_view->document()->isEmpty());
        // The caller owns the returned menu.
        std::unique_ptr<QMenu> menu(face->makeLogMenu());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Save to file"));
        QVERIFY(!menu->actions().first()->icon().isNull());
        // `true` clears the log, after which the menu is not offered again.
        face->tranLogSink().append(QString(), true);
        QTRY_VERIFY(ui().tran_log_view->document()->isEmpty());
        QVERIFY(!face->makeLogMenu());
    }

    // ".txt" is added unless the chosen name already ends with it in any letter case.
    void saveLogs_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("extension appended") << "report"
                                            << "report.txt";
        QTest::newRow("upper-case extension kept") << "report.TXT"
                                                   << "report.TXT";
        QTest::newRow("other extension kept, .txt added") << "report.log"
                                                          << "report.log.txt";
    }
    void saveLogs() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        launcher.calls.clear();
        // The "open the file?" question is answered Yes, so the launcher call can be checked.
        services.setAnswer(true);
        face->testLogSink().append(QStringLiteral("<b>[Reset Command]</b><br>&gt;&gt;&gt; Success!"), false);
        face->testLogSink().append(QStringLiteral("second"), false);
        face->tranLogSink().append(QStringLiteral("[t]-&gt;: 01 03 0C 00"), false);
        QTRY_VERIFY(!ui().tran_log_view->document()->isEmpty());

        Function::FileDialogRequest asked;
        dialogs = [&](const Function::FileDialogRequest& r) {
            asked = r;
            return dir.filePath(chosen);
        };
        face->saveLogFile();
        dialogs = {};
        QVERIFY(asked.save);
        QCOMPARE(asked.title, QStringLiteral("Save to file"));
        QCOMPARE(asked.filter, QStringLiteral("File (*.txt)"));
        // The suggested name carries the save time, optionally followed by six more digits.
        QVERIFY2(QRegularExpression("^log_\\d{4}-\\d\\d-\\d\\d \\d\\d_\\d\\d_\\d\\d(_\\d{6})?\\.txt$")
                     .match(asked.start)
                     .hasMatch(),
                 qPrintable(asked.start));
        QCOMPARE(face->lastSaveDir(), QDir(dir.path()).absolutePath());

        QFile file(dir.filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // HTML is stripped: tags go, <br> becomes a new line and &gt; is decoded. The test log
        // comes first, then the communication log, each under a heading framed by 64-character
        // rules, with no final newline.
        const QByteArray expected = QByteArray(64, '=') + "\n* Test Information\n" + QByteArray(64, '-') +
                                    "\n[Reset Command]\n>>> Success!\nsecond\n" + QByteArray(64, '=') +
                                    "\n* Test Communication Information\n" + QByteArray(64, '-') +
                                    "\n[t]->: 01 03 0C 00";
        QCOMPARE(file.readAll(), expected);
        QCOMPARE(services.boxes().size(), size_t(1));
        const auto box = services.boxes().front();
        QCOMPARE(box.mode, 2);
        QCOMPARE(box.icon, 0);
        QVERIFY(box.text.contains(QStringLiteral("Saved successfully!")));
        QVERIFY(box.meg.contains(QStringLiteral("Do you want to open the file to view?")));
        // Answered Yes: the file is opened with its program.
        QCOMPARE(launcher.calls.size(), 1);
        QCOMPARE(launcher.calls[0].program, QStringLiteral("xdg-open"));
        QCOMPARE(launcher.calls[0].args, QStringList{QFileInfo(dir.filePath(written)).absoluteFilePath()});

        // The next dialog opens where the last file went.
        dialogs = [&](const Function::FileDialogRequest& r) {
            asked = r;
            return QString();
        };
        face->saveLogFile();
        dialogs = {};
        QVERIFY(asked.start.startsWith(QDir(dir.path()).absolutePath() + "/log_"));
        QCOMPARE(services.boxes().size(), size_t(1)); // cancelled: nothing
    }

    void saveLogsFails() {
        face->testLogSink().append(QStringLiteral("x"), false);
        QTRY_VERIFY(!ui().test_log_view->document()->isEmpty());
        // The folder does not exist, so the save fails with one box, using the mode and icon of
        // this suite's other error boxes.
        dialogs = [](const Function::FileDialogRequest&) {
            return QStringLiteral("/nonexistent-folder/for/sure/log.txt");
        };
        face->saveLogFile();
        dialogs = {};
        QCOMPARE(services.boxes().size(), size_t(1));
        QCOMPARE(services.boxes().front().icon, 3);
        QCOMPARE(services.boxes().front().mode, 0);
        QVERIFY(services.boxes().front().text.contains(QStringLiteral("Save failed!")));
    }

    void languageRefresh_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("Chinese") << 0;
        QTest::newRow("English") << 1;
    }
    // Every text of the page comes from the language table in the current language.
    void languageRefresh() {
        QFETCH(int, mode);
        openSerial();
        language.setMode(mode);
        face->reflashFaceView();
        const auto tr = [this](const char* key) { return language.str(key); };
        const std::vector<std::pair<QString, const char*>> shown{
            {ui().set_tab->tabText(0), "sr_set"},
            {ui().set_tab->tabText(1), "usb_set"},
            {serialLabel(SerialPane::Port), "sr_port"},
            {serialLabel(SerialPane::Baud), "sr_baud"},
            {serialLabel(SerialPane::Parity), "sr_part"},
            {serialLabel(SerialPane::DataBits), "sr_datb"},
            {serialLabel(SerialPane::StopBits), "sr_stop"},
            {ui().intf_label->text(), "intf_num"},
            {ui().dev_label->text(), "usb_dev"},
            {ui().open_btn->text(), "sr_close"},
            {ui().auto_open_ck->text(), "hand"},
            {ui().mode_tab->tabText(0), "tx"},
            {ui().mode_tab->tabText(1), "rx"},
            {ui().mode_tab->tabText(2), "carrier"},
            {ui().tx_freq_label->text(), "freq"},
            {ui().rx_freq_label->text(), "freq"},
            {ui().c_freq_label->text(), "freq"},
            {ui().tx_dlen_label->text(), "data_len"},
            {ui().tx_payload_label->text(), "payload"},
            {ui().tx_pow_label->text(), "power"},
            {ui().c_pow_label->text(), "power"},
            {ui().tx_pack_label->text(), "tx_pack_n"},
            {ui().keep_tx_label->text(), "keep_tx"},
            {ui().tx_times_label->text(), "test_times"},
            {ui().tx_nrpt_ck->text(), "dev_no_rpt"},
            {ui().c_nrpt_ck->text(), "dev_no_rpt"},
            {ui().rx_modi_label->text(), "mod_index"},
            {ui().rd_rx_btn->text(), "rd_rx_pack"},
            {ui().rx_rssi_ck->text(), "rd_rssi"},
            {ui().rx_ovrd_ck->text(), "only_vrdi"},
            {ui().start_btn->text(), "start_t"},
            {ui().log_tab->tabText(0), "test_log"},
            {ui().log_tab->tabText(1), "test_tran"},
        };
        for (const auto& [text, key] : shown) {
            QVERIFY2(!tr(key).isEmpty(), key);
            QVERIFY2(text == tr(key), qPrintable(QString::fromLatin1(key) + ": " + text));
        }
        const QString info = ui().info_label->text();
        for (const char* key : {"version", "mac_addr", "pair_mac"})
            QVERIFY2(info.contains(tr(key) + ": "), key);
        QVERIFY(services.lastStatus().contains(tr("dev_ready")));
        // These texts are the same in both languages.
        QCOMPARE(ui().tx_phy_label->text(), QStringLiteral("PHY:"));
        QCOMPARE(ui().vid_label->text(), QStringLiteral("VID 0x"));
        if (mode == 0) {
            QCOMPARE(ui().open_btn->text(), QStringLiteral("关闭串口"));
            QCOMPARE(ui().keep_tx_label->text(), QStringLiteral("0: 一直发射"));
        } else {
            QCOMPARE(ui().open_btn->text(), QStringLiteral("Close"));
            QCOMPARE(ui().rx_ovrd_ck->text(), QStringLiteral("Only read information is displayed"));
        }

        // The other link and the running test change the open and start texts.
        QTest::mouseClick(ui().open_btn, Qt::LeftButton);
        ui().set_tab->setCurrentIndex(1);
        ui().auto_open_ck->setChecked(true);
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(face->isStart());
        face->reflashFaceView();
        QCOMPARE(ui().open_btn->text(), tr("open_usb"));
        QCOMPARE(ui().auto_open_ck->text(), tr("auto"));
        QCOMPARE(ui().start_btn->text(), tr("stop_t"));
        QVERIFY(services.lastStatus().contains(tr("dev_ncon")));
        QTest::mouseClick(ui().start_btn, Qt::LeftButton);
        QVERIFY(!face->isStart());
    }
};

QTEST_MAIN(TestRfFace)
#include "tst_rf_face.moc"
