// The download face: devices, program area, the program table and its settings, the start button with
// its checks, and whole downloads against the simulated boot loader.
#include "boot_loader_usb.h"
#include "combox.h"
#include "device_lock.h"
#include "dfu_command.h"
#include "dfu_dlg.h"
#include "dfu_download_ctrl.h"
#include "face_fixture.h"
#include "hex_text.h"
#include "manual_clock.h"
#include "splitter.h"
#include "virtual_hid.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using sim::BootLoaderUsb;
using sim::ManualClock;

// Tests the face against simulated boot loaders on a virtual HID backend. init() installs a fresh
// backend, and cleanup() removes it once the face and the loaders are gone.
class TstDfuDlg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void devices_data();
    void devices();
    void discoveryOnOpeningTheList();
    void chineseBeforeFirstRefresh();
    void splitterAndEscape();
    void programTable();
    void columnWidths();
    void areaChangeDropsImage();
    void deleteSurvivesRestart_data();
    void deleteSurvivesRestart();
    void editAndAddOpenTheDialog();
    void startRefused_data();
    void startRefused();
    void startButtonHover();
    void progressSentOnChange();
    void results_data();
    void results();
    void doublePressThenStop();
    void stoppedRunStaysOutOfTheNext();
    void downloadWithoutMissingFile();
    void fullDownloadAndVerify_data();
    void fullDownloadAndVerify();

private:
    /// The face on `clock` when given, else on the system's.
    void makeFace(const std::shared_ptr<ManualClock>& clock = nullptr);
    /// `interval_us` 0 answers at once; 1000 is a real device's report interval. On `clock` when given.
    BootLoaderUsb* plugBootLoader(const QString& product = QStringLiteral("vemo52x Boot Loader"), int instance = 0,
                                  int interval_us = 0, const std::shared_ptr<ManualClock>& clock = nullptr);
    /// A file-backed image in the global set.
    QString addFileImage(qint64 addr, const QByteArray& bytes, const QString& file);
    // Sends only a press, no release; the tests show the face already busy, or already idle again,
    // after it.
    void press() { QTest::mousePress(m_face->startButton(), Qt::LeftButton); }
    QString tmp(const QString& name) const { return m_dir.filePath(name); }

    std::unique_ptr<FaceFixture> m_env;
    QTemporaryDir m_dir;
    // A separate temporary folder that is handed to the face as its folder for device locks.
    QTemporaryDir m_locks;
    std::shared_ptr<platform::VirtualHidBackend> m_backend;
    // Simulated boot loaders owned by the test; they run on m_backend until cleanup clears them.
    std::vector<std::unique_ptr<BootLoaderUsb>> m_loaders;
    std::unique_ptr<DfuDialog> m_face;
};

void TstDfuDlg::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(m_locks.isValid());
}

// The backend is installed before any loader is plugged in or any face is made, so that both find
// it.
void TstDfuDlg::init() {
    m_env = std::make_unique<FaceFixture>();
    m_backend = std::make_shared<platform::VirtualHidBackend>();
    platform::setHidBackend(m_backend);
}

// The face goes first, then the loaders it may still be talking to, then the global backend, and
// last the fixture whose services and program set the face refers to.
void TstDfuDlg::cleanup() {
    m_face.reset();
    m_loaders.clear();
    platform::setHidBackend(nullptr);
    m_backend.reset();
    m_env.reset();
}

// The face is built on the fixture's services and program set, with no parent and the lock folder.
// Then config, view setup, a refresh and show follow, as every test here uses them.
void TstDfuDlg::makeFace(const std::shared_ptr<ManualClock>& clock) {
    m_face = std::make_unique<DfuDialog>(m_env->services, m_env->pgs, nullptr, m_locks.path());
    // Gives the face a LogClock that reads its seconds from the manual clock, so that time on the
    // face moves only when the test advances it.
    if (clock)
        m_face->setClock(LogClock{nullptr, [clock] { return clock->seconds(); }});
    m_face->resize(900, 600);
    m_face->initConfig();
    m_face->initFaceView(true);
    m_face->reflashView();
    m_face->show();
}

// Each loader is started on the shared virtual backend; an instance number lets several loaders
// with the same product exist at once.
BootLoaderUsb* TstDfuDlg::plugBootLoader(const QString& product, int instance, int interval_us,
                                         const std::shared_ptr<ManualClock>& clock) {
    BootLoaderUsb::Options options;
    options.clock = clock;
    options.backend = m_backend;
    options.product = product;
    options.instance = instance;
    options.report_interval = std::chrono::microseconds(interval_us);
    m_loaders.push_back(BootLoaderUsb::start(options));
    m_loaders.back()->engine().fillFlash(0x00); // not erased: a missing erase shows
    return m_loaders.back().get();
}

// Writes the file, loads it at addr, names the program after the full path, computes its CRC and
// adds it to the fixture's set. Any failed step returns an empty string, which callers check.
QString TstDfuDlg::addFileImage(qint64 addr, const QByteArray& bytes, const QString& file) {
    const QString path = tmp(file);
    if (!writeFile(path, bytes))
        return QString();
    Program pg;
    if (!pg.loadProgramFile(path, addr).ok || !pg.setParam("name", path) || !pg.resetProgramCrc() ||
        !m_env->pgs.addProgram(pg).ok)
        return QString();
    return path;
}

void TstDfuDlg::devices_data() {
    QTest::addColumn<QStringList>("products");
    QTest::addColumn<int>("stored"); // index of the device whose name is stored; -1 a name no longer present
    QTest::addColumn<int>("selected");
    QTest::newRow("no device: empty choice, empty setting") << QStringList{} << -1 << -1;
    QTest::newRow("stored name gone: the first is taken") << QStringList{"Loader A", "Loader B"} << -1 << 0;
    QTest::newRow("stored name present: kept") << QStringList{"Loader A", "Loader B"} << 1 << 1;
}

// Plugs one boot loader for each product name and also a HID device with another product id. The
// stored setting then names either a present loader or one that is no longer there.
void TstDfuDlg::devices() {
    QFETCH(QStringList, products);
    QFETCH(int, stored);
    QFETCH(int, selected);
    for (int i = 0; i < products.size(); ++i)
        plugBootLoader(products[i], i);
    // Another HID device that is not a boot loader stays out of the list.
    BootLoaderUsb::Options other;
    other.backend = m_backend;
    other.product_id = 0xC077;
    other.product = QStringLiteral("Mouse");
    m_loaders.push_back(BootLoaderUsb::start(other));

    HidFind find;
    // The same lookup by product id, done directly, proves that only the boot loaders are found
    // and gives the names to store and expect.
    const auto list = find.findIdDeviceList(0, DfuDialog::kProductId, -1);
    QCOMPARE(int(list.size()), products.size());
    m_env->cfg.setConfig("dfu_dev", stored >= 0 ? list[stored].name.toStdString() : std::string("gone device"));
    makeFace();
    QCOMPARE(m_face->deviceBox()->count(), products.size());
    QCOMPARE(m_face->deviceBox()->currentIndex(), selected);
    const QString expected = selected >= 0 ? list[selected].name : QString();
    QCOMPARE(m_face->deviceName(), expected);
    QCOMPARE(m_env->cfg.getText("dfu_dev"), expected);
    if (products.size() > 1) {
        // There are two devices here and selected is 0 or 1, so 1 - selected is always the other
        // device; choosing it must store its name at once.
        const int other_idx = 1 - selected;
        m_face->deviceBox()->setCurrentIndex(other_idx);
        QCOMPARE(m_env->cfg.getText("dfu_dev"), list[other_idx].name);
    }
}

// The face starts with no device. One plugged in later shows up in the list when the list's
// clicked signal is emitted, and its name is then stored.
void TstDfuDlg::discoveryOnOpeningTheList() {
    makeFace();
    QCOMPARE(m_face->deviceBox()->count(), 0);
    plugBootLoader();
    emit m_face->deviceBox()->clicked(); // the list is about to open
    QCOMPARE(m_face->deviceBox()->count(), 1);
    QVERIFY(!m_env->cfg.getText("dfu_dev").isEmpty());
}

// The face is only constructed, never initialised or refreshed, so its texts are still Chinese.
void TstDfuDlg::chineseBeforeFirstRefresh() {
    DfuDialog face(m_env->services, m_env->pgs);
    QCOMPARE(face.startButton()->text(), QString::fromUtf8("开始下载"));
    QCOMPARE(face.addButton()->text(), QString::fromUtf8("添加程序"));
    QCOMPARE(face.deleteButton()->text(), QString::fromUtf8("删除程序"));
    QCOMPARE(face.findChild<QGroupBox*>("dev_group")->title(), QString::fromUtf8("设备设置"));
}

// Handle 1 sits between the two panes; a right click folds the lower pane to 0 and a left click
// brings it back. Escape, whether on the face or on its log view, never rejects the face.
void TstDfuDlg::splitterAndEscape() {
    makeFace();
    Splitter* sp = m_face->splitter();
    QCOMPARE(sp->orientation(), Qt::Vertical);
    QCOMPARE(sp->handleWidth(), 8);
    QCOMPARE(sp->count(), 2);
    QVERIFY(qobject_cast<SplitterHandle*>(sp->handle(1)));
    sp->onRightClicked(1); // folds the log pane away
    QCOMPARE(sp->sizes().at(1), 0);
    sp->onLeftClicked(1);
    QVERIFY(sp->sizes().at(1) > 0);

    QSignalSpy rejected(m_face.get(), &QDialog::rejected);
    QTest::keyClick(m_face.get(), Qt::Key_Escape);
    QTest::keyClick(m_face->logView(), Qt::Key_Escape);
    QCOMPARE(rejected.count(), 0);
    QVERIFY(m_face->isVisible());
}

// One 20-byte image at 0xA000. Address and size are shown in six hex digits (0x00A000 and
// 0x000014); the CRC is shown in eight uppercase digits after a lowercase 0x.
void TstDfuDlg::programTable() {
    const QByteArray bytes = pattern(20, 1);
    const QString path = addFileImage(0xA000, bytes, "t.bin");
    QVERIFY(!path.isEmpty());
    makeFace();
    QTableWidget* t = m_face->programTable();
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(t->columnCount(), 4);
    QStringList heads;
    for (int c = 0; c < 4; ++c)
        heads << t->horizontalHeaderItem(c)->text();
    QCOMPARE(heads, (QStringList{"Address", "Size", "CRC", "Path"}));
    const Program* pg = m_env->pgs.getIndexProgram(0);
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("0x00A000"));
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("0x000014"));
    QCOMPARE(t->item(0, 2)->text(),
             QStringLiteral("0x%1").arg(pg->crc32(), 8, 16, QLatin1Char('0')).toUpper().replace("0X", "0x"));
    QCOMPARE(t->item(0, 3)->text(), QFileInfo(path).absoluteFilePath());
    QCOMPARE(t->item(0, 0)->foreground().color(), QColor(255, 100, 0));
    QCOMPARE(t->item(0, 1)->foreground().color(), QColor(0, 0, 255));
    QCOMPARE(t->item(0, 2)->foreground().color(), QColor(0, 138, 184));
    QCOMPARE(t->item(0, 3)->foreground().color(), QColor(Qt::black));
    QVERIFY(t->item(0, 0)->font().bold() && t->item(0, 2)->font().bold() && !t->item(0, 3)->font().bold());
    QCOMPARE(t->item(0, 0)->textAlignment(), int(Qt::AlignCenter));
    QCOMPARE(t->item(0, 3)->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));
    QVERIFY(!(t->item(0, 0)->flags() & Qt::ItemIsEditable));
    QCOMPARE(t->rowHeight(0), 20);
}

// Columns 0 and 1 start at 80, the CRC column at least at 80, and the path column takes what is
// left of the room.
void TstDfuDlg::columnWidths() {
    makeFace();
    QTableWidget* t = m_face->programTable();
    // W = face width - 40, no wider than the table shows.
    const auto room = [&] { return std::min(m_face->width() - 40, t->viewport()->width()); };
    m_face->resize(1000, 600);
    QCOMPARE(m_face->width(), 1000);
    QCOMPARE(t->columnWidth(0), 80);
    QCOMPARE(t->columnWidth(1), 80);
    QVERIFY(t->columnWidth(2) >= 80);
    const int crc = t->columnWidth(2);
    // For example, at a width of 1000 the path column is room - 80 - 80 - crc, and the table needs
    // no horizontal scrolling.
    QCOMPARE(t->columnWidth(3), room() - 160 - crc);
    QVERIFY(t->horizontalScrollBar()->maximum() == 0);
    t->setColumnWidth(0, 120); // a user's width is kept
    m_face->resize(1100, 600);
    QCOMPARE(t->columnWidth(0), 120);
    // A width the user set on column 0 survives the resize, and the path column is recomputed
    // around it.
    QCOMPARE(t->columnWidth(3), room() - 120 - 80 - crc);
    t->setColumnWidth(1, 600);
    m_face->resize(1000, 600);
    // With column 1 at 600, the space left is less than 400, so the path column stops at 400.
    QCOMPARE(t->columnWidth(3), 400); // never narrower
}

// With images at 0xA000 and 0x43000, the face starts on area entry 1. Entry 0 is the 256K area,
// 0x3F000, so the image at 0x43000 falls outside and is dropped from the set, the table and the
// stored list.
void TstDfuDlg::areaChangeDropsImage() {
    QVERIFY(!addFileImage(0xA000, pattern(0x100, 1), "a.bin").isEmpty());
    QVERIFY(!addFileImage(0x43000, pattern(0x100, 2), "b.bin").isEmpty());
    makeFace();
    QCOMPARE(m_face->areaBox()->currentIndex(), 1);
    QCOMPARE(m_face->areaBox()->itemText(0), QStringLiteral("256K (Flash: 252K)"));
    m_face->areaBox()->setCurrentIndex(0);
    QCOMPARE(m_env->cfg.getInt("dfu_size"), 0);
    QCOMPARE(m_env->pgs.size(), qint64(0x3F000));
    QCOMPARE(m_face->programTable()->rowCount(), 1);
    const auto pairs = m_env->cfg.getList("dfu_pgs");
    QCOMPARE(int(pairs.size()), 1);
    // Each stored entry is a list whose first element is the image's address.
    QCOMPARE(pairs[0][0].get<qint64>(), qint64(0xA000));
    m_face->areaBox()->setCurrentIndex(2);
    QCOMPARE(m_env->pgs.size(), qint64(0xFF000));
}

void TstDfuDlg::deleteSurvivesRestart_data() {
    QTest::addColumn<int>("select"); // -1: no row selected
    QTest::addColumn<qint64>("left");
    QTest::newRow("no selection: the last image goes") << -1 << qint64(0xA000);
    QTest::newRow("the selected row goes") << 0 << qint64(0x20000);
}

// Without a selection, Delete removes the last image; with row 0 selected, it removes that row.
// The test then saves the settings, reads them into a new config and rebuilds a set, which must
// hold only the image that is left, with the same address and file.
void TstDfuDlg::deleteSurvivesRestart() {
    QFETCH(int, select);
    QFETCH(qint64, left);
    const QString a = addFileImage(0xA000, pattern(0x100, 1), "d1.bin");
    const QString b = addFileImage(0x20000, pattern(0x200, 2), "d2.bin");
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    makeFace();
    if (select >= 0)
        m_face->programTable()->selectRow(select);
    QTest::mouseClick(m_face->deleteButton(), Qt::LeftButton);
    QCOMPARE(m_face->programTable()->rowCount(), 1);
    QCOMPARE(m_env->pgs.getProgramNum(), 1);
    QCOMPARE(m_env->pgs.getIndexProgram(0)->addr(), left);

    // Restart: the settings go to disk and the set is rebuilt from them.
    const QString settings = tmp("settings.temp");
    QVERIFY(m_env->cfg.saveToFile(settings));
    FaceConfig cfg;
    QVERIFY(cfg.loadFromFile(settings));
    // The rebuilt set takes its area from the stored area index, as the face does.
    Programs restored(0, DfuDialog::areaSize(cfg.getInt("dfu_size")));
    QVERIFY(restored.setDictToProgram(Programs::json{{"file", cfg.getList("dfu_pgs")}}));
    QCOMPARE(restored.getProgramNum(), 1);
    QCOMPARE(restored.getIndexProgram(0)->addr(), left);
    QCOMPARE(restored.getIndexProgram(0)->getAbsName(), QFileInfo(left == 0xA000 ? a : b).absoluteFilePath());
}

// Edit with no selection opens the dialog on the last image (index 1); after row 0 is selected, it
// opens on row 0. Each dialog is a child of the face that is deleted once it closes, which
// QTRY_COMPARE waits for.
void TstDfuDlg::editAndAddOpenTheDialog() {
    QVERIFY(!addFileImage(0xA000, pattern(0x100, 1), "e1.bin").isEmpty());
    QVERIFY(!addFileImage(0x20000, pattern(0x100, 2), "e2.bin").isEmpty());
    makeFace();
    const auto dialogs = [&] { return m_face->findChildren<DownloadFileDlg*>(); };
    QTest::mouseClick(m_face->editButton(), Qt::LeftButton);
    QCOMPARE(dialogs().size(), 1);
    QCOMPARE(dialogs().first()->editIndex(), 1);
    QCOMPARE(dialogs().first()->windowTitle(), QStringLiteral("Edit program"));
    QTest::mouseClick(dialogs().first()->cancelButton(), Qt::LeftButton);
    QTRY_COMPARE(dialogs().size(), 0); // deleted on close

    m_face->programTable()->selectRow(0);
    QTest::mouseClick(m_face->editButton(), Qt::LeftButton);
    QCOMPARE(dialogs().first()->editIndex(), 0);
    QTest::mouseClick(dialogs().first()->cancelButton(), Qt::LeftButton);
    QTRY_COMPARE(dialogs().size(), 0);

    // Adding through the dialog redraws the table and stores the set.
    QTest::mouseClick(m_face->addButton(), Qt::LeftButton);
    DownloadFileDlg* dlg = dialogs().first();
    QCOMPARE(dlg->editIndex(), -1);
    QVERIFY(writeFile(tmp("e3.bin"), pattern(0x40, 3)));
    QSignalSpy loaded(dlg, &DownloadFileDlg::loadFinished);
    dlg->loadFile(tmp("e3.bin"));
    QVERIFY(loaded.wait(5000));
    QTest::mouseClick(dlg->okButton(), Qt::LeftButton);
    QTRY_COMPARE(dialogs().size(), 0);
    QCOMPARE(m_face->programTable()->rowCount(), 3);
    // The added image goes after the last one: 0x20000 + 0x100 = 0x20100.
    QCOMPARE(m_face->programTable()->item(2, 0)->text(), QStringLiteral("0x020100"));
    QCOMPARE(int(m_env->cfg.getList("dfu_pgs").size()), 3);
}

void TstDfuDlg::startRefused_data() {
    QTest::addColumn<int>("images");  // file-backed images
    QTest::addColumn<bool>("remove"); // their files deleted before the start
    QTest::addColumn<bool>("device");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    const QColor orange(255, 100, 0), red(200, 0, 0);
    QTest::newRow("no image") << 0 << false << true << "No program file is loaded, please load the program file first!"
                              << orange;
    QTest::newRow("the only file is gone")
        << 1 << true << true << "The program file does not exist, please reload the program file!" << orange;
    QTest::newRow("no device") << 1 << false << false << "Chip USB device not found!" << red;
}

// Each row gives the box Start must raise instead of starting. The files are deleted only after
// makeFace, so the face has loaded them and finds them missing only when Start is pressed.
void TstDfuDlg::startRefused() {
    QFETCH(int, images);
    QFETCH(bool, remove);
    QFETCH(bool, device);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    QStringList files;
    for (int i = 0; i < images; ++i)
        files << addFileImage(0xA000 + 0x1000 * i, pattern(0x100, i), QStringLiteral("r%1.bin").arg(i));
    if (device)
        plugBootLoader();
    makeFace();
    for (const QString& f : files)
        if (remove)
            QVERIFY(QFile::remove(f));
    press();
    QCOMPARE(int(m_env->main.boxes().size()), 1);
    const auto boxes = m_env->main.boxes();
    const FakeMainServices::Box& box = boxes.front();
    QCOMPARE(box.title, QStringLiteral("Start"));
    QCOMPARE(box.mode, 0);
    QCOMPARE(box.icon, 3);
    QCOMPARE(htmlToText(box.text), text);
    QVERIFY(box.text.contains(color.name()));
    // The box text is rich text whose font size is 4, in the colour of the row.
    QVERIFY(box.text.contains("size=4"));
    QVERIFY(!m_face->isBusy());
    QVERIFY(!m_face->controller()->isRunning());
    // An image whose file is missing is also taken out of the table and out of the stored list.
    if (remove) {
        QCOMPARE(m_face->programTable()->rowCount(), 0);
        QCOMPARE(int(m_env->cfg.getList("dfu_pgs").size()), 0);
    }
}

// Hover events are consumed by the face, which switches the button's style sheet on a move and
// switches it back on leaving.
void TstDfuDlg::startButtonHover() {
    makeFace();
    QPushButton* btn = m_face->startButton();
    QCOMPARE(btn->text(), QStringLiteral("Start"));
    QCOMPARE(btn->styleSheet(),
             QStringLiteral("color: rgb(0, 0, 255);background-color: rgb(0, 200, 200);border-radius: 5px;"));
    QHoverEvent move(QEvent::HoverMove, QPointF(5, 5), QPointF(1, 1));
    QVERIFY(QApplication::sendEvent(btn, &move)); // consumed
    QVERIFY(m_face->isHover());
    QCOMPARE(btn->styleSheet(),
             QStringLiteral("color: rgb(0, 180, 0);background-color: rgb(0, 255, 255);border-radius: 5px;"));
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(5, 5));
    QVERIFY(QApplication::sendEvent(btn, &leave));
    QVERIFY(!m_face->isHover());
    QCOMPARE(btn->styleSheet(),
             QStringLiteral("color: rgb(0, 0, 255);background-color: rgb(0, 200, 200);border-radius: 5px;"));
}

// The signal carries whole percents, computed by truncation, and is sent only when the percent
// changes. 1 and 2 of 1000 give 0, the same as before, so nothing is sent. 10 and 19 of 1000 both
// give 1, so 1 is sent once. 62 of 125 is 49.6, sent as 49; 124 of 125 is 99.2, sent as 99; 125 of
// 125 sends 100 once. A zero total or a negative count sends nothing, and the default call sends
// 0.
void TstDfuDlg::progressSentOnChange() {
    makeFace();
    QSignalSpy sent(m_face.get(), &DfuDialog::progressViewRequested);
    const auto values = [&] {
        QList<int> out;
        for (const auto& args : sent)
            out << args.at(1).toInt();
        return out;
    };
    m_face->setProgressView(1000, 1);
    m_face->setProgressView(1000, 2);
    QCOMPARE(values(), QList<int>{}); // both 0, as before
    m_face->setProgressView(1000, 10);
    m_face->setProgressView(1000, 19);
    m_face->setProgressView(125, 62);
    m_face->setProgressView(125, 124);
    m_face->setProgressView(125, 125);
    m_face->setProgressView(125, 125);
    m_face->setProgressView(0, 5);
    m_face->setProgressView(100, -1);
    m_face->setProgressView();
    QCOMPARE(values(), (QList<int>{1, 49, 99, 100, 0}));
    // The bar itself is set through the queued request, so the test waits for it to read 0.
    QTRY_COMPARE(m_face->progressBar()->value(), 0);
}

void TstDfuDlg::results_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::newRow("failed") << 0 << "Failure!" << QColor(200, 0, 0);
    QTest::newRow("succeeded") << 1 << "Success!" << QColor(0, 200, 0);
    QTest::newRow("stopped: empty label") << 2 << "" << QColor();
}

// setResult is queued, so the test waits for the label to change. A failure or a success shows a
// coloured label of font size 5; a stop clears it. In each case the face becomes idle and the
// status reads Ready!.
void TstDfuDlg::results() {
    QFETCH(int, result);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    makeFace();
    m_face->resultLabel()->setText("earlier");
    m_face->setResult(result); // queued, as from the worker
    QTRY_VERIFY(m_face->resultLabel()->text() != "earlier");
    QCOMPARE(htmlToText(m_face->resultLabel()->text()), text);
    if (color.isValid()) {
        QVERIFY(m_face->resultLabel()->text().contains(color.name()));
        QVERIFY(m_face->resultLabel()->text().contains("size=5"));
    }
    QVERIFY(!m_face->isBusy());
    QCOMPARE(htmlToText(m_env->main.lastStatus()), QStringLiteral("Ready!"));
}

void TstDfuDlg::doublePressThenStop() {
    // Face and boot loader on a clock that moves only when the test says: the erase is not over before the
    // stop, and the 1.2 s rule counts exactly.
    auto clock = std::make_shared<ManualClock>();
    // Erasing takes 1000 for each sector on the manual clock, and the image spans 0x3000 bytes,
    // three sectors; the erase cannot end while the clock stands still.
    BootLoaderUsb* bl = plugBootLoader(QStringLiteral("vemo52x Boot Loader"), 0, 0, clock);
    bl->engine().setEraseTimePerSector(1000);
    QVERIFY(!addFileImage(0xA000, pattern(0x3000, 1), "slow.bin").isEmpty()); // 3 sectors: 3 s of erasing
    makeFace(clock);
    press();
    QVERIFY(m_face->isBusy());
    QCOMPARE(m_face->startButton()->text(), QStringLiteral("Stop"));
    QVERIFY(
        m_face->startButton()->styleSheet().startsWith("color: rgb(255, 255, 255);background-color: rgb(200, 0, 0);"));
    // The area box counts as disabled when it is disabled itself or only through a disabled
    // parent.
    QVERIFY(!m_face->areaBox()->isEnabled() || !m_face->areaBox()->isEnabledTo(m_face.get()));
    QVERIFY(!m_face->modeBox()->isEnabled());
    QCOMPARE(htmlToText(m_env->main.lastStatus()), QStringLiteral("Busy!"));

    // One millisecond short of the minimum run time, both the press and the double click must
    // leave the download running.
    clock->advance(std::chrono::milliseconds(DfuDialog::kMinRunMs - 1));
    press(); // within 1.2 s: ignored
    QTest::mouseDClick(m_face->startButton(), Qt::LeftButton);
    QVERIFY(m_face->isBusy());
    QVERIFY(m_face->controller()->isRunning());
    // A "stopped" result that reaches a running face belongs to an earlier, stopped run.
    m_face->setResult(2);
    QCoreApplication::sendPostedEvents();
    QVERIFY(m_face->isBusy());

    // The last millisecond reaches the minimum run time, so the next press stops the run; the test
    // first waits until the loader has received an erase command.
    clock->advance(std::chrono::milliseconds(1));
    QTRY_VERIFY(!bl->engine().frames(DfuCommand::kFlashEraseSector).empty()); // erasing when stopped
    press();
    QVERIFY(!m_face->isBusy());
    QVERIFY(m_face->modeBox()->isEnabled());
    QCOMPARE(htmlToText(m_env->main.lastStatus()), QStringLiteral("Ready!"));
    // The stopped worker still ends on its own: it closes the device and queues its last lines and
    // a stopped result, which leaves the label empty.
    QVERIFY(m_face->controller()->waitForIdle(60000));
    QCoreApplication::sendPostedEvents(); // its last lines and its result
    QCOMPARE(m_face->resultLabel()->text(), QString());
    QVERIFY(!m_face->isBusy());
    const QString log = m_face->logView()->toPlainText();
    QVERIFY2(log.endsWith("Close Device"), qPrintable(log));
    QCOMPARE(bl->engine().frames(DfuCommand::kFlashWrite).size(), size_t(0)); // stopped in the erase
}

void TstDfuDlg::stoppedRunStaysOutOfTheNext() {
    // A stopped download goes on reporting until it has closed the device. Whatever of it the window has
    // not shown yet when the next download starts must stay out of that one's log, bar and result.
    // The boot loader on real time, at a real report interval; the face on a clock the test moves.
    BootLoaderUsb* bl = plugBootLoader(QStringLiteral("vemo52x Boot Loader"), 0, 1000);
    QVERIFY(!addFileImage(0x10000, pattern(0x40000, 1), "big.bin").isEmpty()); // seconds of writing
    auto clock = std::make_shared<ManualClock>();
    makeFace(clock);
    std::mutex mutex;
    std::condition_variable reported;
    int values = 0; // progress values handed over by the worker, counted on its thread
    // A direct connection runs on the worker's thread, so the count is kept under the mutex and
    // the condition variable wakes the test.
    connect(
        m_face.get(), &DfuDialog::progressViewRequested, m_face.get(),
        [&](int, int) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++values;
            }
            reported.notify_all();
        },
        Qt::DirectConnection);
    press();
    QTRY_VERIFY_WITH_TIMEOUT(m_face->progressBar()->value() > 0, 60000);
    // Moves the face's clock past the minimum run time, so the stop press later is not ignored.
    clock->advance(std::chrono::milliseconds(DfuDialog::kMinRunMs));
    // The window's loop does not run from here on: what the worker reports stays queued.
    {
        std::unique_lock<std::mutex> lock(mutex);
        const int seen = values;
        // Waits for two more reports while the window's loop is not running, which proves the
        // worker keeps reporting and that its queued reports pile up unseen.
        QVERIFY(reported.wait_for(lock, std::chrono::seconds(30), [&] { return values >= seen + 2; }));
    }
    press(); // stop
    QVERIFY(!m_face->isBusy());
    // Once the stopped worker is idle, its last lines and its result are still in the queue when
    // the next run starts.
    QVERIFY(m_face->controller()->waitForIdle(30000)); // its last lines and its result are queued too
    // Without a device, the next run fails at its first step, which gives it a short and known
    // log.
    bl->unplug();
    press(); // the next download fails at the open step
    QVERIFY(m_face->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!m_face->isBusy(), 30000);
    QCOMPARE(htmlToText(m_face->resultLabel()->text()), QStringLiteral("Failure!"));
    QStringList lines = m_face->logView()->toPlainText().split('\n');
    // Three lines, all from the new run: the open step, the device line and the failure. Anything
    // of the stopped run would add lines, move the bar or change the result.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.mid(0, 2), (QStringList{"1. Open Device", ": => Chip USB device: " + m_face->deviceName()}));
    QVERIFY(lines.at(2).startsWith(": => Failure! ("));
    QCOMPARE(m_face->progressBar()->value(), 0);
}

// An image whose file is gone is dropped at Start without a box, and the download goes on with the
// rest. The flash at 0x20000 keeps the zeros it was filled with, so it was neither erased nor
// written there.
void TstDfuDlg::downloadWithoutMissingFile() {
    BootLoaderUsb* bl = plugBootLoader();
    const QByteArray keep = pattern(0x300, 1);
    QVERIFY(!addFileImage(0xA000, keep, "keep.bin").isEmpty());
    const QString gone = addFileImage(0x20000, pattern(0x300, 2), "gone.bin");
    makeFace();
    QVERIFY(QFile::remove(gone));
    press();
    QVERIFY(m_env->main.boxes().empty());
    QVERIFY(m_face->isBusy());
    QCOMPARE(m_face->programTable()->rowCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_face->isBusy(), 20000);
    QCOMPARE(htmlToText(m_face->resultLabel()->text()), QStringLiteral("Success!"));
    QCOMPARE(bl->engine().flash(0xA000, keep.size()), keep);
    QCOMPARE(bl->engine().flash(0x20000, 0x300), QByteArray(0x300, '\0')); // never written nor erased
}

void TstDfuDlg::fullDownloadAndVerify_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("download") << 0;
    QTest::newRow("download and verify") << 1;
}

void TstDfuDlg::fullDownloadAndVerify() {
    QFETCH(int, mode);
    // The loader reports at a real device's interval, so progress arrives over time.
    BootLoaderUsb* bl = plugBootLoader(QStringLiteral("vemo52x Boot Loader"), 0, 1000);
    const QByteArray hex_bytes = pattern(5000, 3);
    QByteArray hex;
    // Writes one data record for every 16 bytes. 5000 bytes make 312 full records and a last one
    // of 8 bytes, followed by the end record.
    for (int off = 0; off < hex_bytes.size(); off += 16)
        hex += hex_text::data(off, hex_bytes.mid(off, 16)) + "\n";
    hex += hex_text::eof() + "\n";
    // Loaded at 0xA000; the test expects the hex file's data in flash from 0xA000 on.
    QVERIFY(!addFileImage(0xA000, hex, "app.hex").isEmpty());
    const QByteArray bin_bytes = pattern(0x2345, 4);
    QVERIFY(!addFileImage(0x30000, bin_bytes, "data.bin").isEmpty());
    // The mode is stored before the face is made, so the face opens with that mode selected.
    m_env->cfg.setConfig("dfu_dld_mode", mode);
    makeFace();
    QCOMPARE(m_face->modeBox()->currentIndex(), mode);
    QCOMPARE(m_face->modeBox()->currentText(), mode ? QStringLiteral("Download & Verify") : QStringLiteral("Download"));

    QSignalSpy progress(m_face.get(), &DfuDialog::progressViewRequested);
    // The window keeps answering when the download runs on another thread: every report comes from there.
    std::atomic<int> from_window{0};
    // Counts the progress signals sent from the face's own thread; none may come from there.
    connect(
        m_face.get(), &DfuDialog::progressViewRequested, m_face.get(),
        [&](int, int) {
            if (QThread::currentThread() == m_face->thread())
                ++from_window;
        },
        Qt::DirectConnection);
    press();
    QTRY_VERIFY_WITH_TIMEOUT(!m_face->isBusy(), 60000);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(from_window.load(), 0);
    QCOMPARE(htmlToText(m_face->resultLabel()->text()), QStringLiteral("Success!"));
    QCOMPARE(bl->engine().flash(0xA000, hex_bytes.size()), hex_bytes);
    QCOMPARE(bl->engine().flash(0x30000, bin_bytes.size()), bin_bytes);
    // Exactly one reboot after the images are written.
    QCOMPARE(bl->engine().rebootCount(), 1);
    const QString log = m_face->logView()->toPlainText();
    QVERIFY(log.startsWith("1. Open Device"));
    // The verify step appears in the log only in download-and-verify mode.
    QCOMPARE(log.contains("5. Verify"), mode == 1);
    QVERIFY(log.contains("Close Device"));
    QCOMPARE(m_face->progressBar()->value(), 100);
    // Each value reaches the bar once per image: no repeats back to back.
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY(progress[i].at(1).toInt() != progress[i - 1].at(1).toInt());
    QVERIFY(m_face->modeBox()->isEnabled());
    QCOMPARE(m_face->startButton()->text(), QStringLiteral("Start"));
    QCOMPARE(htmlToText(m_env->main.lastStatus()), QStringLiteral("Ready!"));
}

// QTEST_MAIN creates the application object and runs each private slot as a test.
QTEST_MAIN(TstDfuDlg)
#include "tst_dfu_dlg.moc"
