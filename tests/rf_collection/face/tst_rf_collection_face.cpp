/*
 * Drives the collection face through its buttons and boxes against the simulated RSSI board,
 * checking button texts, which groups are enabled, the status line, the message boxes the fake
 * main services record, the stored configuration and what the board's engine was told. Each test
 * gets a fresh environment with the board plugged, and a face built as the window builds it.
 * Cleanup destroys the face before the environment, so the face shuts down while the board still
 * exists. Scans reach the chart from a worker through queued events, so waits on them use the QTRY
 * macros.
 */
#include "collection_face_env.h"
#include "combox.h"
#include "extended_combox.h"
#include "rf_rssi_collection_ctrl.h"
#include "rf_rssi_paint_widget.h"
#include "test_text.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TstRfCollectionFace : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openStartScanStopClose();
    void channelClamps_data();
    void channelClamps();
    void rssiClamps_data();
    void rssiClamps();
    void refusedStartReturnsToIdle();
    void closingPortStopsCollection();
    void unplugClosesThePort();
    void openFailures();
    void noPortToOpen();
    void refusedPortName();
    void settingsRestoredAfterRestart();
    void baudTyping_data();
    void baudTyping();
    void scanCountDuringCollection();
    void savePicture_data();
    void savePicture();
    void savePictureFailure();
    void escapeIsConsumed();
    void closedWhileCollecting();
    void textsFollowTheLanguage();

private:
    // The recorded status is HTML; it is turned into plain text so tests compare it with plain
    // strings.
    QString status() const { return htmlToText(m_env->main.lastStatus()); }
    // Clicks Open and checks that the port opened; a failed check ends only this helper, and the
    // test is already marked failed.
    void open() {
        m_face->openButton()->click();
        QVERIFY(m_face->isPortOpen());
    }

    std::unique_ptr<CollectionFaceEnv> m_env;
    std::unique_ptr<RfSignalCollectionDlg> m_face;
};

// The board is plugged before the face is built, because plugging lists its port and stores it as
// the chosen one.
void TstRfCollectionFace::init() {
    m_env = std::make_unique<CollectionFaceEnv>();
    QVERIFY(m_env->plugBoard());
    m_face = m_env->makeFace();
}

// The face goes first, so it closes its link and any collection while the board and the services
// it uses are still there.
void TstRfCollectionFace::cleanup() {
    m_face.reset();
    m_env.reset();
}

void TstRfCollectionFace::openStartScanStopClose() {
    QCOMPARE(status(), QStringLiteral("The device is not connected!"));
    QVERIFY(!m_face->startButton()->isEnabled());
    QCOMPARE(m_face->openButton()->text(), QStringLiteral("Open"));
    // The entry starts with the board's path; the entry text may carry more after it.
    QVERIFY(m_face->portBox()->currentText().startsWith(m_env->board->portPath()));

    open();
    QCOMPARE(m_face->openButton()->text(), QStringLiteral("Close"));
    QVERIFY(!m_face->portGroup()->isEnabled());
    QVERIFY(m_face->startButton()->isEnabled());
    QCOMPARE(status(), QStringLiteral("Ready!"));

    m_face->startButton()->click();
    QVERIFY(m_face->isCollecting());
    QCOMPARE(m_face->startButton()->text(), QStringLiteral("Stop collecting"));
    QCOMPARE(status(), QStringLiteral("Busy!"));
    QVERIFY(!m_face->channelGroup()->isEnabled());
    QVERIFY(!m_face->scanTimeGroup()->isEnabled());
    QVERIFY(m_face->scanCountBox()->isEnabled());
    QVERIFY(m_face->minRssiBox()->isEnabled());
    // The default range 0..39 gives 40 values per scan and 40 bars; three kept scans show the
    // worker keeps delivering.
    QTRY_VERIFY(m_face->chart()->keptScans() >= 3);
    QCOMPARE(m_face->chart()->newest().size(), 40);
    QCOMPARE(int(m_face->chart()->layout().bars.size()), 40);
    // The scans are on the screen: the newest bars' blue fills part of the plot.
    const QImage shown = m_face->chart()->getPicture().toImage();
    const QRect plot = m_face->chart()->layout().frame;
    int blue = 0;
    // Samples every third pixel strictly inside the plot frame, skipping its border, and counts
    // pure blue ones; more than 100 means bars are drawn.
    for (int y = plot.top() + 1; y < plot.bottom(); y += 3)
        for (int x = plot.left() + 1; x < plot.right(); x += 3)
            blue += shown.pixelColor(x, y) == QColor(0, 0, 255);
    QVERIFY2(blue > 100, qPrintable(QString::number(blue)));
    QCOMPARE(m_env->board->engine().startIndex(), 0);
    QCOMPARE(m_env->board->engine().endIndex(), 39);

    // The same button stops collecting; the board's scanning ends afterwards, so that is waited
    // for.
    m_face->startButton()->click();
    QVERIFY(!m_face->isCollecting());
    QCOMPARE(m_face->startButton()->text(), QStringLiteral("Start collecting"));
    QCOMPARE(status(), QStringLiteral("Ready!"));
    QVERIFY(m_face->channelGroup()->isEnabled());
    QTRY_VERIFY(!m_env->board->engine().scanning());
    // The chart keeps what it showed; no scan arrives once stopped. Once the worker has ended, every
    // scan it handed over is already queued: delivering the queue shows whether the face still takes one.
    const int kept = m_face->chart()->keptScans();
    QTRY_VERIFY(!m_face->controller()->isRunning());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_face->chart()->keptScans(), kept);

    // The button now reads Close; a normal close shows no message box and puts the page back in
    // its not-connected state.
    m_face->openButton()->click();
    QVERIFY(!m_face->isPortOpen());
    QVERIFY(!m_face->link().isOpen());
    QVERIFY(m_face->portGroup()->isEnabled());
    QVERIFY(!m_face->startButton()->isEnabled());
    QCOMPARE(status(), QStringLiteral("The device is not connected!"));
    QVERIFY(m_env->main.boxes().empty());
}

void TstRfCollectionFace::channelClamps_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("choose_start");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("want_start");
    QTest::addColumn<int>("want_end");
    // Index i stands for 2402 + 2·i MHz, so 19 is 2440 and 9 is 2420. In this row a start past the
    // end is pulled back to the end (both 9); in row three an end before the start is pulled up to
    // the start (both 4).
    QTest::newRow("start 2440 past end 2420") << 0 << 9 << true << 19 << 9 << 9;
    QTest::newRow("start below end") << 0 << 9 << true << 4 << 4 << 9;
    QTest::newRow("end 2404 before start 2410") << 4 << 39 << false << 1 << 4 << 4;
    QTest::newRow("end after start") << 4 << 39 << false << 20 << 4 << 20;
}

void TstRfCollectionFace::channelClamps() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, choose_start);
    QFETCH(int, chosen);
    QFETCH(int, want_start);
    QFETCH(int, want_end);
    m_env->cfg.setConfig({{"scol_cn_sidx", start}, {"scol_cn_eidx", end}});
    m_face = m_env->makeFace();
    // One scan as wide as the stored range, so a range change can be seen to clear the chart (0
    // kept) and an unchanged range to keep it (1 kept).
    m_face->chart()->addOnceRssiDatas(QVector<int>(end - start + 1, -60));
    (choose_start ? m_face->startBox() : m_face->endBox())->setCurrentIndex(chosen);
    QCOMPARE(m_face->startBox()->currentIndex(), want_start);
    QCOMPARE(m_face->endBox()->currentIndex(), want_end);
    // The shown text follows the index: index 4 shows "2410", index 9 shows "2420".
    QCOMPARE(m_face->startBox()->currentText(), QString::number(2402 + 2 * want_start));
    QCOMPARE(m_env->cfg.getInt("scol_cn_sidx"), want_start);
    QCOMPARE(m_env->cfg.getInt("scol_cn_eidx"), want_end);
    QCOMPARE(m_face->chart()->startIndex(), want_start);
    QCOMPARE(m_face->chart()->endIndex(), want_end);
    const bool changed = want_start != start || want_end != end;
    QCOMPARE(m_face->chart()->keptScans(), changed ? 0 : 1);
}

void TstRfCollectionFace::rssiClamps_data() {
    QTest::addColumn<bool>("choose_min");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("want_min");
    QTest::addColumn<int>("want_max");
    // Stored: -110..-40.
    QTest::newRow("minimum -20 above maximum -40") << true << -20 << -40 << -40;
    QTest::newRow("minimum -90") << true << -90 << -90 << -40;
    QTest::newRow("maximum -110 at the minimum") << false << -110 << -110 << -110;
    QTest::newRow("maximum 0") << false << 0 << -110 << 0;
}

void TstRfCollectionFace::rssiClamps() {
    QFETCH(bool, choose_min);
    QFETCH(int, chosen);
    QFETCH(int, want_min);
    QFETCH(int, want_max);
    m_env->cfg.setConfig({{"scol_min_rssi", -110}, {"scol_max_rssi", -40}});
    m_face = m_env->makeFace();
    (choose_min ? m_face->minRssiBox() : m_face->maxRssiBox())->setCurrentIndex(chosen + 110);
    QCOMPARE(m_face->minRssiBox()->currentText(), QString::number(want_min));
    QCOMPARE(m_face->maxRssiBox()->currentText(), QString::number(want_max));
    QCOMPARE(m_env->cfg.getInt("scol_min_rssi"), want_min);
    QCOMPARE(m_env->cfg.getInt("scol_max_rssi"), want_max);
    QCOMPARE(m_face->chart()->minRssi(), want_min);
    QCOMPARE(m_face->chart()->maxRssi(), want_max);
    // The chart still paints with the clamped range, even when the minimum equals the maximum.
    QVERIFY(!m_face->chart()->getPicture().isNull());
}

void TstRfCollectionFace::refusedStartReturnsToIdle() {
    // The board refuses the start. The face shows collecting at the click and returns to idle once
    // the refusal comes, keeping the port open and showing no box.
    sim::RssiBoardFaults f;
    f.refuse_start = true;
    m_env->board->engine().setFaults(f);
    open();
    m_face->startButton()->click();
    QVERIFY(m_face->isCollecting());
    QTRY_VERIFY(!m_face->isCollecting());
    QCOMPARE(m_face->startButton()->text(), QStringLiteral("Start collecting"));
    QVERIFY(m_face->channelGroup()->isEnabled());
    QVERIFY(m_face->scanTimeGroup()->isEnabled());
    QCOMPARE(status(), QStringLiteral("Ready!"));
    QVERIFY(m_face->isPortOpen());
    QVERIFY(m_env->main.boxes().empty());
    // The next start, once the board agrees, collects.
    m_env->board->engine().setFaults({});
    // The next start is clicked only after the worker of the refused run has ended.
    QTRY_VERIFY(!m_face->controller()->isRunning());
    m_face->startButton()->click();
    QTRY_VERIFY(m_face->chart()->keptScans() >= 2);
}

void TstRfCollectionFace::closingPortStopsCollection() {
    open();
    m_face->startButton()->click();
    QTRY_VERIFY(m_face->chart()->keptScans() >= 2);
    // Clicking Close while collecting stops the collection in the face at once; the link closing
    // and the board ending its scan come later and are waited for.
    m_face->openButton()->click();
    QVERIFY(!m_face->isCollecting());
    QVERIFY(!m_face->isPortOpen());
    QCOMPARE(m_face->startButton()->text(), QStringLiteral("Start collecting"));
    QTRY_VERIFY(!m_face->link().isOpen());
    QTRY_VERIFY(!m_env->board->engine().scanning());
    QCOMPARE(status(), QStringLiteral("The device is not connected!"));
    // Open again and collect: nothing was left behind.
    open();
    m_face->startButton()->click();
    // Reports are counted from here: more than two new ones show that the board scans again after
    // the port was reopened.
    const int before = m_env->board->engine().reportsSent();
    QTRY_VERIFY(m_env->board->engine().reportsSent() > before + 2);
    QTRY_VERIFY(m_face->chart()->keptScans() >= 2);
}

void TstRfCollectionFace::unplugClosesThePort() {
    open();
    m_face->startButton()->click();
    QTRY_VERIFY(m_face->chart()->keptScans() >= 2);
    // The face notices the unplugging on its own: it closes the port, stops collecting and shows
    // one warning box (icon 3).
    m_env->board->unplug();
    QTRY_VERIFY(!m_face->isPortOpen());
    QVERIFY(!m_face->isCollecting());
    QVERIFY(m_face->portGroup()->isEnabled());
    QTRY_VERIFY(!m_face->link().isOpen());
    const auto boxes = m_env->main.boxes();
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(htmlToText(boxes[0].text), QStringLiteral("Device unplugged!"));
    QCOMPARE(boxes[0].icon, 3);
    QCOMPARE(status(), QStringLiteral("The device is not connected!"));
}

void TstRfCollectionFace::openFailures() {
    // A port held by another program.
    SerialPortCtrl other;
    other.setPort({m_env->board->portPath(), 115200, 0, 8, 1.0});
    QVERIFY(other.open());
    m_face->openButton()->click();
    QVERIFY(!m_face->isPortOpen());
    const auto boxes = m_env->main.boxes();
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Open"));
    QCOMPARE(htmlToText(boxes[0].text), QStringLiteral("Failed to open the serial port, the serial port is occupied or "
                                                       "cannot be opened, please reset the serial port number and try "
                                                       "again!"));
    QCOMPARE(boxes[0].icon, 3);
    QCOMPARE(boxes[0].mode, 0);
    other.close();
    // The recorded boxes are cleared, so an empty list after the second open shows that it raised
    // no box.
    m_env->main.clear();
    m_face->openButton()->click();
    QVERIFY(m_face->isPortOpen());
    QVERIFY(m_env->main.boxes().empty());
}

void TstRfCollectionFace::noPortToOpen() {
    m_env->unplugBoard();
    // With the board gone, an empty discovery list is needed for the "select a port" box to
    // appear.
    if (!m_env->find.findPortList().empty())
        QSKIP("this machine lists serial ports of its own");
    emit m_face->portBox()->clicked(); // opening the list runs discovery again
    // Open with no port to choose shows one box asking for a port.
    m_face->openButton()->click();
    QVERIFY(!m_face->isPortOpen());
    const auto boxes = m_env->main.boxes();
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(htmlToText(boxes[0].text),
             QStringLiteral("Do not select the serial port, please select the serial port!"));
}

// A listed name the link does not take is said in the status line and the box; the port chosen before is not
// opened in its place.
void TstRfCollectionFace::refusedPortName() {
    // The name is only known to discovery; the link refuses it. It is taken off the list again
    // right after the click.
    const QString odd = QStringLiteral("odd port!");
    SerialPortFind::registerPort(odd, QStringLiteral("a port by a name no link takes"));
    emit m_face->portBox()->clicked(); // the list as discovery has it now
    const int at = m_face->portBox()->findText(odd, Qt::MatchStartsWith);
    QVERIFY(at >= 0);
    m_face->portBox()->setCurrentIndex(at);
    m_face->openButton()->click();
    SerialPortFind::unregisterPort(odd);
    QVERIFY(!m_face->isPortOpen());
    const QString said =
        QStringLiteral("'odd port!' is not a serial port name this system accepts; no port was opened.");
    QCOMPARE(status(), said);
    const auto boxes = m_env->main.boxes();
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(htmlToText(boxes[0].text), said);
    SerialPortCtrl board; // the board's port, the one chosen before, was left alone
    board.setPort({m_env->board->portPath(), 115200, 0, 8, 1.0});
    // A port held elsewhere cannot be opened (see openFailures), so this open succeeding shows the
    // face did not open the board's port instead.
    QVERIFY(board.open());
}

void TstRfCollectionFace::settingsRestoredAfterRestart() {
    // Box indices map to stored values: scan time 5 gives 5, count 9 gives 10, minimum 10 gives
    // -100 and maximum 80 gives -30 (index - 110), data bits 2 gives 7, parity 2 gives EVEN, start
    // 3 gives 2408 MHz and end 20 gives 2442 MHz.
    m_face->scanTimeBox()->setCurrentIndex(5);
    m_face->scanCountBox()->setCurrentIndex(9);
    m_face->minRssiBox()->setCurrentIndex(10);
    m_face->maxRssiBox()->setCurrentIndex(80);
    m_face->endBox()->setCurrentIndex(20);
    m_face->startBox()->setCurrentIndex(3);
    m_face->dataBitsBox()->setCurrentIndex(2);
    m_face->parityBox()->setCurrentIndex(2);
    m_face->stopBitsBox()->setCurrentIndex(2);
    // The custom entry makes the baud box editable; the typed rate is stored while it is typed,
    // without leaving the box.
    m_face->baudBox()->setCurrentIndex(SerialPortCtrl::getCustomizeBaudIndex());
    m_face->baudBox()->lineEdit()->clear();
    QTest::keyClicks(m_face->baudBox()->lineEdit(), QStringLiteral("250000"));
    QCOMPARE(m_env->cfg.getInt("scol_scan_t"), 5);
    QCOMPARE(m_env->cfg.getInt("scol_max_n"), 10);
    QCOMPARE(m_env->cfg.getInt("scol_min_rssi"), -100);
    QCOMPARE(m_env->cfg.getInt("scol_max_rssi"), -30);
    QCOMPARE(m_env->cfg.getInt("scol_cn_sidx"), 3);
    QCOMPARE(m_env->cfg.getInt("scol_cn_eidx"), 20);
    QCOMPARE(m_env->cfg.getInt("scol_dbit"), 7);
    QCOMPARE(m_env->cfg.getInt("scol_parity"), 2);
    QCOMPARE(m_env->cfg.getNumber("scol_stop"), 2.0);
    QCOMPARE(m_env->cfg.getInt("scol_baud"), 250000);

    // The program starts again with the same settings.
    m_face = m_env->makeFace();
    QCOMPARE(m_face->scanTimeBox()->currentText(), QStringLiteral("5 ms"));
    QCOMPARE(m_face->scanCountBox()->currentText(), QStringLiteral("10"));
    QCOMPARE(m_face->minRssiBox()->currentText(), QStringLiteral("-100"));
    QCOMPARE(m_face->maxRssiBox()->currentText(), QStringLiteral("-30"));
    QCOMPARE(m_face->startBox()->currentText(), QStringLiteral("2408"));
    QCOMPARE(m_face->endBox()->currentText(), QStringLiteral("2442"));
    QCOMPARE(m_face->dataBitsBox()->currentText(), QStringLiteral("7"));
    QCOMPARE(m_face->parityBox()->currentText(), QStringLiteral("EVEN"));
    QCOMPARE(m_face->stopBitsBox()->currentText(), QStringLiteral("2"));
    QCOMPARE(m_face->baudBox()->currentIndex(), SerialPortCtrl::getCustomizeBaudIndex());
    QCOMPARE(m_face->baudBox()->currentText(), QStringLiteral("250000"));
    QCOMPARE(m_face->chart()->maxTempNum(), 10);
    QCOMPARE(m_face->chart()->startIndex(), 3);
    QCOMPARE(m_face->chart()->minRssi(), -100);

    // The stored line settings are what the port opens with, and what a collection asks the board for.
    m_env->board->setExpectedSettings({250000, 7, sim::DutParity::Even, 2});
    open();
    const auto line = m_env->board->lineSettings();
    QVERIFY(line);
    QCOMPARE(line->baud, 250000);
    QCOMPARE(line->stop_bits, 2);
    m_face->startButton()->click();
    QTRY_VERIFY(m_face->chart()->keptScans() >= 1);
    QCOMPARE(m_env->board->engine().startIndex(), 3);
    QCOMPARE(m_env->board->engine().endIndex(), 20);
    QCOMPARE(m_env->board->engine().scanTime(), 5);
    // Channels 3..20 give 20 - 3 + 1 = 18 values per scan.
    QCOMPARE(m_face->chart()->newest().size(), 18);
}

void TstRfCollectionFace::baudTyping_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("250000") << "250000" << 250000 << "250000";
    // Typing goes one key at a time: "200000" is stored on the way, and the seventh digit is
    // refused, so 200000 stays stored and is shown again.
    QTest::newRow("2000000 puts the rate back") << "2000000" << 200000 << "200000";
    // "9" is too low to open with, so it is not stored; "9x" puts the stored rate back.
    QTest::newRow("a letter puts the rate back") << "9x" << 115200 << "115200";
}

void TstRfCollectionFace::baudTyping() {
    QFETCH(QString, typed);
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QLineEdit* edit = m_face->baudBox()->lineEdit();
    edit->clear();
    // keyClicks sends one character at a time, so each prefix of `typed` is checked as it appears.
    QTest::keyClicks(edit, typed);
    QCOMPARE(m_env->cfg.getInt("scol_baud"), stored);
    QCOMPARE(edit->text(), shown);
    // A rate too low to open with is not kept: leaving the box shows the rate in use.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("50"));
    QCOMPARE(m_env->cfg.getInt("scol_baud"), stored);
    // `finished` stands for leaving the box; the text shows the stored rate again instead of the
    // 50 that was not kept.
    emit m_face->baudBox()->finished();
    QCOMPARE(edit->text(), QString::number(stored));
}

void TstRfCollectionFace::scanCountDuringCollection() {
    open();
    m_face->startButton()->click();
    QTRY_VERIFY(m_face->chart()->keptScans() >= 8);
    m_face->scanCountBox()->setCurrentIndex(4); // N = 5
    QCOMPARE(m_env->cfg.getInt("scol_max_n"), 5);
    // Lowering N trims the kept scans at once, without waiting for the next scan, and collecting
    // goes on.
    QVERIFY(m_face->chart()->keptScans() <= 5);
    QVERIFY(m_face->isCollecting());
    // Stops collecting so the test ends with the collection stopped.
    m_face->startButton()->click();
}

void TstRfCollectionFace::savePicture_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    // ".png" is appended unless the name already ends in it, in either case; another extension
    // stays, with ".png" after it.
    QTest::newRow("no extension") << "chart"
                                  << "chart.png";
    QTest::newRow(".PNG kept") << "picture.PNG"
                               << "picture.PNG";
    QTest::newRow("other extension") << "chart.jpg"
                                     << "chart.jpg.png";
}

void TstRfCollectionFace::savePicture() {
    QFETCH(QString, name);
    QFETCH(QString, written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Function::FileDialogRequest asked;
    m_env->dialogs = [&](const Function::FileDialogRequest& r) {
        asked = r;
        return dir.filePath(name);
    };
    m_env->main.setAnswer(false); // the box is not answered with OK: nothing is opened
    m_face->savePicture();
    QVERIFY(asked.save);
    QCOMPARE(asked.title, QStringLiteral("Save picture"));
    // The first chooser starts at a default file name, before any picture has been saved.
    QCOMPARE(asked.start, QStringLiteral("rf_signal_collection_pictrue"));
    QVERIFY(asked.filter.contains(QStringLiteral("*.png")));
    // The saved picture has the chart widget's size.
    const QImage saved(dir.filePath(written));
    QCOMPARE(saved.size(), m_face->chart()->size());
    const auto boxes = m_env->main.boxes();
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Save picture"));
    QCOMPARE(htmlToText(boxes[0].text), QStringLiteral("Saved successfully!"));
    QCOMPARE(htmlToText(boxes[0].meg), QStringLiteral("Do you want to open the file to view?"));
    QCOMPARE(boxes[0].icon, 0);
    // The next chooser starts in the folder of this picture.
    m_face->savePicture();
    // `asked` now holds the second request, whose start lies in the folder of the first picture.
    QCOMPARE(QFileInfo(asked.start).absolutePath(), QFileInfo(dir.filePath(name)).absolutePath());
}

void TstRfCollectionFace::savePictureFailure() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A "folder" that is a file cannot hold the picture, whoever runs the test.
    QFile blocker(dir.filePath("not_a_folder"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The chosen path lies under a regular file, so writing fails whatever the permissions are.
    m_env->dialogs = [&](const Function::FileDialogRequest&) { return dir.filePath("not_a_folder/x"); };
    m_face->savePicture();
    const auto boxes = m_env->main.boxes();
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(htmlToText(boxes[0].text), QStringLiteral("Save failed!"));
    QCOMPARE(boxes[0].icon, 3);
    // A failed save asks no follow-up question, unlike a successful one.
    QVERIFY(boxes[0].meg.isEmpty());
    // Cancelling the chooser does nothing.
    m_env->dialogs = [](const Function::FileDialogRequest&) { return QString(); };
    m_face->savePicture();
    // The box count stays at the one from the failure: a cancelled chooser shows no box.
    QCOMPARE(int(m_env->main.boxes().size()), 1);
}

void TstRfCollectionFace::escapeIsConsumed() {
    m_face->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_face.get()));
    // Escape, which would reject a dialog, leaves the face shown with result 0.
    QTest::keyClick(m_face.get(), Qt::Key_Escape);
    QVERIFY(m_face->isVisible());
    QCOMPARE(m_face->result(), 0);
}

void TstRfCollectionFace::closedWhileCollecting() {
    open();
    m_face->startButton()->click();
    QTRY_VERIFY(m_face->chart()->keptScans() >= 1);
    // Destroying the face stops the board's scan before reset returns: it is checked without
    // waiting.
    m_face.reset(); // the window closes with the collection running
    QVERIFY(!m_env->board->engine().scanning());
    QCoreApplication::sendPostedEvents(); // scans queued for the face that is gone are dropped
}

void TstRfCollectionFace::textsFollowTheLanguage() {
    // Mode 0 gives the Chinese texts and mode 1 the English ones; the shown texts change only on
    // `reflashView`.
    m_env->language.setMode(0);
    m_face->reflashView();
    QCOMPARE(m_face->openButton()->text(), QString::fromUtf8("打开串口"));
    QCOMPARE(m_face->channelGroup()->title(), QString::fromUtf8("采集通道 (MHz)"));
    QCOMPARE(status(), QString::fromUtf8("设备未打开连接！"));
    m_env->language.setMode(1);
    m_face->reflashView();
    QCOMPARE(m_face->channelGroup()->title(), QStringLiteral("Collection channel (MHz)"));
    QCOMPARE(m_face->scanTimeGroup()->title(), QStringLiteral("Once channel scan times"));
    // Before its first text refresh the page carries the Chinese texts of its form.
    auto fresh = std::make_unique<RfSignalCollectionDlg>(m_env->services(), m_env->find);
    QCOMPARE(fresh->startButton()->text(), QString::fromUtf8("开始采集"));
}

QTEST_MAIN(TstRfCollectionFace)
#include "tst_rf_collection_face.moc"
