// The program file dialog: address rules, loading on a worker with the address question, the data table
// filled from a worker, and OK through the program set.
#include "dfu_dld_file_dlg.h"
#include "extended_combox.h"
#include "face_fixture.h"
#include "hex_text.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Counts the two calls the dialog makes on its face: okAccepted expects one save and one redraw
// after an accepted OK, and okRefused expects no save.
struct RecFace : DownloadFileDlg::Face {
    int saved = 0;
    int redrawn = 0;
    void setSaveProgramsToConfig() override { ++saved; }
    void resetProgramsView() override { ++redrawn; }
};

// A program held only in memory, with no name and no file: the address, a size taken from the
// data's length, and the bytes themselves.
Program image(qint64 addr, const QByteArray& data) {
    return Program{{"addr", addr}, {"size", qint64(data.size())}, {"data", data}};
}
} // namespace

// Each test gets a new fixture from init(), so program sets, settings and recorded boxes never
// carry over from one test or data row to the next.
class TstDfuDldFileDlg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void chineseBeforeFirstRefresh();
    void addressOnShow_data();
    void addressOnShow();
    void typing_data();
    void typing();
    void entries_data();
    void entries();
    void hexAddressQuestion_data();
    void hexAddressQuestion();
    void binaryNeverAsks();
    void failingHexFile();
    void loadHandsOverWholeImage();
    void laterLoadSupersedes();
    void closingStopsTheWorkers_data();
    void closingStopsTheWorkers();
    void okRefused_data();
    void okRefused();
    void okAccepted_data();
    void okAccepted();
    void dataTableRows();
    void largeImageKeepsWindowResponsive();
    void chooserStartFolder();

private:
    DownloadFileDlg* open(int index = -1);
    bool load(const QString& path);
    QString tmp(const QString& name) const { return m_dir.filePath(name); }
    void type(const QString& text);

    // Held through a pointer so that init() can build a new fixture and cleanup() can drop it.
    std::unique_ptr<FaceFixture> m_env;
    QTemporaryDir m_dir;
    RecFace m_face;
    // The dialog under test, made by open(); it refers to the fixture's services and program set.
    std::unique_ptr<DownloadFileDlg> m_dlg;
};

void TstDfuDldFileDlg::initTestCase() {
    QVERIFY(m_dir.isValid());
}

// Assigning a fresh RecFace sets both counters back to zero for each row.
void TstDfuDldFileDlg::init() {
    m_env = std::make_unique<FaceFixture>();
    m_face = RecFace();
}

// The dialog goes before the fixture, because it was built on the fixture's services and shown on
// its program set.
void TstDfuDldFileDlg::cleanup() {
    m_dlg.reset();
    m_env.reset();
}

// An index of -1 opens the dialog to add a program, and any other index edits that entry of the
// fixture's set; the dialog is kept in m_dlg until cleanup or the next open.
DownloadFileDlg* TstDfuDldFileDlg::open(int index) {
    m_dlg = std::make_unique<DownloadFileDlg>(m_env->services, m_face);
    m_dlg->show(&m_env->pgs, index);
    return m_dlg.get();
}

// The spy is made before loadFile so that a load which finishes quickly is still counted; the
// result is true only if loadFinished came within 5 s and the dialog no longer reports that it is
// loading.
bool TstDfuDldFileDlg::load(const QString& path) {
    QSignalSpy done(m_dlg.get(), &DownloadFileDlg::loadFinished);
    m_dlg->loadFile(path);
    return done.wait(5000) && !m_dlg->isLoading();
}

/// Replaces the edit text by typing `text` key by key, as a user does; "+..." types at the end instead.
void TstDfuDldFileDlg::type(const QString& text) {
    QLineEdit* edit = m_dlg->addressBox()->lineEdit();
    if (text.startsWith('+')) {
        // Moves the cursor to the end without selecting anything, so the keys that follow are
        // added to the present text.
        edit->end(false);
        QTest::keyClicks(edit, text.mid(1));
        return;
    }
    // Selecting all and sending one Backspace empties the edit through its own key handling, so
    // every later key reaches the dialog as a separate change.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// The dialog is built but never shown with a set, so its texts are still the Chinese ones it has
// at construction, even though the fixture has switched the language mode.
void TstDfuDldFileDlg::chineseBeforeFirstRefresh() {
    DownloadFileDlg dlg(m_env->services, m_face);
    QCOMPARE(dlg.windowTitle(), QString::fromUtf8("添加程序"));
    QCOMPARE(dlg.loadButton()->text(), QString::fromUtf8("加载程序"));
    QCOMPARE(dlg.viewCheck()->text(), QString::fromUtf8("显示数据"));
    QCOMPARE(dlg.okButton()->text(), QString::fromUtf8("确定"));
    QCOMPARE(dlg.cancelButton()->text(), QString::fromUtf8("取消"));
    QCOMPARE(dlg.sizeText(), QString::fromUtf8("大小: 0x0(0)字节 - 0 KB"));
    dlg.show(nullptr); // without a set nothing happens
    QVERIFY(!dlg.isVisible());
}

// Each row lists address and size pairs already in the set, the index to open with, the shown
// address, the address the working image keeps, the selected entry of the address box, its text
// and the window title. Entry 0 shows A000, entry 1 shows 43000, and entry 2 is the custom one.
void TstDfuDldFileDlg::addressOnShow_data() {
    QTest::addColumn<QList<qint64>>("images"); // address, size pairs already in the set
    QTest::addColumn<int>("index");
    QTest::addColumn<qint64>("addr");
    QTest::addColumn<qint64>("image_addr");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    using L = QList<qint64>;
    // A new image stays at 0 until an address is chosen, typed or a file loaded.
    QTest::newRow("empty set: A000") << L{} << -1 << qint64(0xA000) << qint64(0) << 0 << "A000"
                                     << "Add program";
    // The existing image ends at 0xA000 + 0x1234 = 0xB234, and the next 0x100 boundary above that
    // is 0xB300.
    QTest::newRow("after 0x1234 bytes at A000: B300")
        << L{0xA000, 0x1234} << -1 << qint64(0xB300) << qint64(0) << 2 << "B300"
        << "Add program";
    QTest::newRow("editing the image at 43000")
        << L{0xA000, 0x100, 0x43000, 0x10} << 1 << qint64(0x43000) << qint64(0x43000) << 1 << "43000"
        << "Edit program";
    // 0xA010 rounded up to a 0x100 boundary gives 0xA100; the image itself stays at 0xA010 until
    // the address is changed.
    QTest::newRow("editing an unaligned image shows it rounded up, the image keeps its address")
        << L{0xA010, 0x10} << 0 << qint64(0xA100) << qint64(0xA010) << 2 << "A100"
        << "Edit program";
}

void TstDfuDldFileDlg::addressOnShow() {
    QFETCH(QList<qint64>, images);
    QFETCH(int, index);
    QFETCH(qint64, addr);
    QFETCH(qint64, image_addr);
    QFETCH(int, entry);
    QFETCH(QString, text);
    QFETCH(QString, title);
    // Walks the list two values at a time and gives each image its own pattern variant, so the
    // images in the set differ.
    for (int i = 0; i + 1 < images.size(); i += 2)
        QVERIFY(m_env->pgs.addProgram(image(images[i], pattern(int(images[i + 1]), i))).ok);
    auto* dlg = open(index);
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->windowModality(), Qt::ApplicationModal);
    QCOMPARE(dlg->windowTitle(), title);
    QVERIFY(!dlg->windowIcon().isNull());
    // address() is what the dialog shows; program().addr() is where the working image lies, which
    // stays 0 for a new image.
    QCOMPARE(dlg->address(), addr);
    QCOMPARE(dlg->program().addr(), image_addr);
    QCOMPARE(dlg->addressBox()->currentIndex(), entry);
    QCOMPARE(dlg->addressBox()->currentText(), text);
    QCOMPARE(dlg->editIndex(), index);
}

// In every row, "addr" is what the keys set, "shown" is the edit text while it still has the
// focus, and "after_exit" is the text once the edit has been left.
void TstDfuDldFileDlg::typing_data() {
    QTest::addColumn<qint64>("area");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("addr");
    QTest::addColumn<QString>("shown");      // edit text after typing
    QTest::addColumn<QString>("after_exit"); // edit text after the edit lost the focus
    QTest::newRow("A01 sets A00 at once, leaving writes A00") << qint64(0x7F000) << "A01" << qint64(0xA00) << "A01"
                                                              << "A00";
    QTest::newRow("80000 in 512K: clamped, rounded out of the area, one unit back")
        << qint64(0x7F000) << "80000" << qint64(0x7EF00) << "7EF00"
        << "7EF00";
    QTest::newRow("a letter that is not hexadecimal is undone") << qint64(0x7F000) << "+G" << qint64(0xA000) << "A000"
                                                                << "A000";
    // The first four keys, 7EFF, set 0x7F00. By the row's name, the fifth key would put the
    // address at the area end, so the address stays at 0x7F00 and leaving the edit shows 7F00.
    QTest::newRow("rounding to the area end changes nothing") << qint64(0x7F000) << "7EFF0" << qint64(0x7F00) << "7EFF0"
                                                              << "7F00";
    // 0x43000 lies beyond a 0x3F000 area, so this input is treated as the 43000 entry, which
    // changes nothing here; the address stays at the 0x4300 that the first four keys set.
    QTest::newRow("43000 typed in 256K: the entry's rule, nothing beyond what 4300 set")
        << qint64(0x3F000) << "43000" << qint64(0x4300) << "43000"
        << "4300";
    QTest::newRow("43000 typed in 512K acts as the entry") << qint64(0x7F000) << "43000" << qint64(0x43000) << "43000"
                                                           << "43000";
    QTest::newRow("a value above the area in 256K is clamped")
        << qint64(0x3F000) << "50000" << qint64(0x3EF00) << "3EF00"
        << "3EF00";
}

void TstDfuDldFileDlg::typing() {
    QFETCH(qint64, area);
    QFETCH(QString, typed);
    QFETCH(qint64, addr);
    QFETCH(QString, shown);
    QFETCH(QString, after_exit);
    // Sets the program area of the set before the dialog opens, so the dialog opens with that
    // area.
    m_env->pgs.setParam("size", area);
    auto* dlg = open();
    type(typed);
    QCOMPARE(dlg->address(), addr);
    // Rows whose address stays 0xA000 never changed it, so the new image is still at 0; any other
    // address has moved it.
    QCOMPARE(dlg->program().addr(), addr == 0xA000 ? qint64(0) : addr); // moved only by a change
    QCOMPARE(dlg->addressBox()->currentText(), shown);
    // Emitting finished stands for the edit losing the focus; the dialog then writes its address
    // back into the edit, which turns A01 into A00, for example.
    emit dlg->addressBox()->finished();
    QCOMPARE(dlg->addressBox()->currentText(), after_exit);
    QCOMPARE(dlg->address(), addr);
}

// The rows select an entry of the address box and give the address that results and the edit text
// after the edit is left.
void TstDfuDldFileDlg::entries_data() {
    QTest::addColumn<qint64>("area");
    QTest::addColumn<int>("entry");
    QTest::addColumn<qint64>("addr");
    QTest::addColumn<QString>("after_exit");
    QTest::newRow("43000 in 512K") << qint64(0x7F000) << 1 << qint64(0x43000) << "43000";
    QTest::newRow("43000 in 256K changes nothing, leaving restores A000")
        << qint64(0x3F000) << 1 << qint64(0xA000) << "A000";
    QTest::newRow("custom entry empties the edit; leaving restores")
        << qint64(0x7F000) << 2 << qint64(0xA000) << "A000";
}

// QComboBox::setCurrentIndex does not emit activated, so the test emits it to act as a user's
// choice.
void TstDfuDldFileDlg::entries() {
    QFETCH(qint64, area);
    QFETCH(int, entry);
    QFETCH(qint64, addr);
    QFETCH(QString, after_exit);
    m_env->pgs.setParam("size", area);
    auto* dlg = open();
    dlg->addressBox()->setCurrentIndex(entry);
    emit dlg->addressBox()->activated(entry);
    QCOMPARE(dlg->address(), addr);
    // Choosing the custom entry leaves the edit empty until the edit is left; leaving it then
    // shows the address that was kept.
    if (entry == DownloadFileDlg::kCustomEntry)
        QCOMPARE(dlg->addressBox()->currentText(), QString());
    emit dlg->addressBox()->finished();
    QCOMPARE(dlg->addressBox()->currentText(), after_exit);
}

void TstDfuDldFileDlg::hexAddressQuestion_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<qint64>("addr");
    QTest::newRow("No keeps A000") << false << qint64(0xA000);
    QTest::newRow("Yes takes the file's own address") << true << qint64(0x100);
}

// The file holds one data record of 20 bytes at 0x100. Because the fake main window answers each
// box at once, setAnswer must come before the load. Yes moves both the shown address and the image
// to 0x100, and No keeps A000.
void TstDfuDldFileDlg::hexAddressQuestion() {
    QFETCH(bool, yes);
    QFETCH(qint64, addr);
    const QByteArray bytes = pattern(20, 3);
    const QString path = tmp("at100.hex");
    QVERIFY(writeFile(path, hex_text::lines({hex_text::data(0x100, bytes), hex_text::eof()})));
    auto* dlg = open();
    m_env->main.setAnswer(yes);
    QVERIFY(load(path));
    // Exactly one box is expected: the question about the address, and no error.
    QCOMPARE(int(m_env->main.boxes().size()), 1);
    const auto boxes = m_env->main.boxes();
    const FakeMainServices::Box& box = boxes.front();
    QCOMPARE(box.title, QStringLiteral("Add program"));
    // Mode 2 is the question box, compared with mode 0 for the error boxes in the other tests.
    QCOMPARE(box.mode, 2);
    QCOMPARE(box.icon, 4);
    QCOMPARE(htmlToText(box.text), path + "\nProgram address: 0x100");
    QCOMPARE(htmlToText(box.meg), QStringLiteral("Do you want to change the program address?"));
    QVERIFY(box.meg.contains(QColor(255, 100, 0).name()));

    QCOMPARE(dlg->address(), addr);
    QCOMPARE(dlg->program().addr(), addr);
    QCOMPARE(dlg->program().data(), bytes);
    // The program's name is the path relative to the current folder, while pathText shows the full
    // path.
    QCOMPARE(dlg->program().name(), QDir::current().relativeFilePath(path));
    QCOMPARE(dlg->pathText(), path);
    // 20 bytes is 0x14, and 20 / 1024 ≈ 0.0195, which is shown as 0.02 KB.
    QCOMPARE(htmlToText(dlg->sizeText()), QStringLiteral("Size: 0x14 - 0.02 KB "));
    QCOMPARE(dlg->addressBox()->currentText(), yes ? QStringLiteral("100") : QStringLiteral("A000"));
    QCOMPARE(dlg->messageText(), QString());
}

// A binary file has no address of its own, so no box is expected; the image goes after the
// existing one, at 0xA000 + 0x1234 rounded up to 0xB300. 0x1234 = 4660 bytes, and 4660 / 1024 ≈
// 4.551 KB.
void TstDfuDldFileDlg::binaryNeverAsks() {
    const QByteArray bytes = pattern(0x1234, 5);
    const QString path = tmp("image.bin");
    QVERIFY(writeFile(path, bytes));
    // This call's result is not checked, unlike the other calls to addProgram.
    m_env->pgs.addProgram(image(0xA000, pattern(0x1234, 1)));
    auto* dlg = open();
    QVERIFY(load(path));
    QVERIFY(m_env->main.boxes().empty());
    QCOMPARE(dlg->program().addr(), qint64(0xB300));
    QCOMPARE(dlg->program().data(), bytes);
    QCOMPARE(htmlToText(dlg->sizeText()), QStringLiteral("Size: 0x1234 - 4.551 KB "));
}

// A good binary is loaded first, so the test shows that a failed load also drops the image that
// was there before: size, name, path and size text all go back to empty.
void TstDfuDldFileDlg::failingHexFile() {
    const QString good = tmp("good.bin");
    QVERIFY(writeFile(good, pattern(64)));
    QByteArray bad = hex_text::data(0, pattern(16));
    // Replaces the last digit of the checksum with one that is sure to differ ('0' becomes '1',
    // any other digit becomes '0'), so the record's checksum no longer matches.
    bad[bad.size() - 1] = bad.at(bad.size() - 1) == '0' ? '1' : '0'; // wrong checksum
    const QString path = tmp("bad.hex");
    QVERIFY(writeFile(path, hex_text::lines({bad, hex_text::eof()})));
    auto* dlg = open();
    QVERIFY(load(good));
    QCOMPARE(dlg->program().size(), qint64(64));

    QVERIFY(load(path));
    QCOMPARE(int(m_env->main.boxes().size()), 1);
    const auto boxes = m_env->main.boxes();
    const FakeMainServices::Box& box = boxes.front();
    QCOMPARE(box.mode, 0);
    QCOMPARE(box.icon, 3);
    QCOMPARE(box.title, QStringLiteral("Add program"));
    // The path and the message run on with no line break between them in the plain text.
    QCOMPARE(htmlToText(box.text), path + "Failed to load program file!");
    QVERIFY(box.text.contains(QColor(200, 0, 0).name()));
    QCOMPARE(dlg->program().size(), qint64(0));
    QCOMPARE(dlg->program().name(), QString());
    QCOMPARE(htmlToText(dlg->sizeText()), QStringLiteral("Size: 0x0 - 0 KB "));
    QCOMPARE(dlg->pathText(), QString());
    QCOMPARE(dlg->messageText(), QString());
    QVERIFY(dlg->isVisible());
}

void TstDfuDldFileDlg::loadHandsOverWholeImage() {
    // Until the loader hands the image over, the dialog keeps the one it had; an address chosen during
    // the load is where the new image lands.
    const QByteArray first = pattern(100, 1);
    // A 600 KiB file. The test checks that the dialog still reports that it is loading right after
    // loadFile returns, and it types an address while the load runs.
    const QByteArray second = pattern(600 * 1024, 2);
    QVERIFY(writeFile(tmp("first.bin"), first));
    QVERIFY(writeFile(tmp("second.bin"), second));
    auto* dlg = open();
    QVERIFY(load(tmp("first.bin")));

    // Made before the second loadFile, so the first load's loadFinished, which was already waited
    // for, is not counted.
    QSignalSpy done(dlg, &DownloadFileDlg::loadFinished);
    dlg->loadFile(tmp("second.bin"));
    QVERIFY(dlg->isLoading());
    QCOMPARE(dlg->messageText(), QStringLiteral("Program Loading ..."));
    type("20000");
    QCOMPARE(dlg->program().data(), first); // the old image, whole, at the new address
    QCOMPARE(dlg->program().addr(), qint64(0x20000));
    QVERIFY(done.wait(5000));
    QCOMPARE(dlg->program().data(), second);
    QCOMPARE(dlg->program().addr(), qint64(0x20000));
    QVERIFY(m_env->main.boxes().empty());
}

// A long load is started and then replaced by a short one before it ends. Only the second load's
// data and a single loadFinished may arrive.
void TstDfuDldFileDlg::laterLoadSupersedes() {
    QVERIFY(writeFile(tmp("a.bin"), pattern(300 * 1024, 1)));
    QVERIFY(writeFile(tmp("b.bin"), pattern(10, 2)));
    auto* dlg = open();
    QSignalSpy done(dlg, &DownloadFileDlg::loadFinished);
    dlg->loadFile(tmp("a.bin"));
    dlg->loadFile(tmp("b.bin"));
    // Runs the event loop until the count reaches one, giving up after 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    // Once both loaders have ended, nothing of the first one is on its way any more.
    QVERIFY(dlg->waitForWorkers(5000));
    // Delivers any queued results still waiting; if the first load delivered anything here, the
    // count would rise above one.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(done.count(), 1);
    QCOMPARE(dlg->program().data(), pattern(10, 2));
}

void TstDfuDldFileDlg::closingStopsTheWorkers_data() {
    QTest::addColumn<bool>("table"); // a table refresh running, else a load
    QTest::newRow("table filler") << true;
    QTest::newRow("loader") << false;
}

// A 1 MiB image gives the worker enough to do that it is still running when Cancel closes the
// dialog. In the table case, the image is loaded first and the data view is then switched on,
// which starts the table filler.
void TstDfuDldFileDlg::closingStopsTheWorkers() {
    QFETCH(bool, table);
    const QByteArray bytes = pattern(1024 * 1024, 3);
    QVERIFY(writeFile(tmp("close.bin"), bytes));
    auto* dlg = open();
    if (table)
        QVERIFY(load(tmp("close.bin")));
    QSignalSpy refreshed(dlg, &DownloadFileDlg::viewRefreshed);
    QSignalSpy loaded(dlg, &DownloadFileDlg::loadFinished);
    if (table)
        dlg->setDataView(true);
    else
        dlg->loadFile(tmp("close.bin"));
    QTest::mouseClick(dlg->cancelButton(), Qt::LeftButton);
    QVERIFY(!dlg->isVisible());
    // A timeout of 0 succeeds only if the close has already joined every worker.
    QVERIFY(dlg->waitForWorkers(0)); // joined by the close
    QCoreApplication::sendPostedEvents();
    QCOMPARE(refreshed.count(), 0);
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(dlg->rowCount(), 0);
    // Closing keeps an image that was already loaded; a load that was cut off delivers nothing, so
    // the image stays empty.
    QCOMPARE(dlg->program().size(), table ? qint64(bytes.size()) : qint64(0));
}

// In the second row, 0x2000 bytes at 0x3E000 end at 0x3FFFF, past an area ending at 0x3F000; the
// part reported is 0x3F000 ~ 0x3FFFF. In the third row, the existing image covers 0xA000 ~ 0xAFFF
// and the new one starts at 0xA800, so the overlap is 0xA800 ~ 0xAFFF.
void TstDfuDldFileDlg::okRefused_data() {
    QTest::addColumn<qint64>("area");
    QTest::addColumn<bool>("image_at_a000");
    QTest::addColumn<QString>("typed"); // empty: keep the shown address
    QTest::addColumn<int>("bytes");     // 0: no file loaded
    QTest::addColumn<QString>("text");
    QTest::newRow("no file: outside, from the area size to -1")
        << qint64(0x7F000) << false << QString() << 0
        << "Out of the program area allowed range!\nOut of range: 0x7F000 ~ -0x1";
    QTest::newRow("past the area end") << qint64(0x3F000) << true << "3E000" << 0x2000
                                       << "Out of the program area allowed range!\nOut of range: 0x3F000 ~ 0x3FFFF";
    QTest::newRow("overlapping the image at A000") << qint64(0x7F000) << true << "A800" << 0x1000
                                                   << "Programs have overlapping areas!\noverlap area: 0xA800 ~ 0xAFFF";
}

void TstDfuDldFileDlg::okRefused() {
    QFETCH(qint64, area);
    QFETCH(bool, image_at_a000);
    QFETCH(QString, typed);
    QFETCH(int, bytes);
    QFETCH(QString, text);
    m_env->pgs.setParam("size", area);
    if (image_at_a000)
        QVERIFY(m_env->pgs.addProgram(image(0xA000, pattern(0x1000))).ok);
    auto* dlg = open();
    if (!typed.isEmpty())
        type(typed);
    if (bytes > 0) {
        QVERIFY(writeFile(tmp("ok.bin"), pattern(bytes, 7)));
        QVERIFY(load(tmp("ok.bin")));
    }
    // Clears any boxes recorded during loading, so that only the box raised by OK is counted.
    m_env->main.clear();
    const int before = m_env->pgs.getProgramNum();
    QTest::mouseClick(dlg->okButton(), Qt::LeftButton);
    QCOMPARE(int(m_env->main.boxes().size()), 1);
    const auto boxes = m_env->main.boxes();
    const FakeMainServices::Box& box = boxes.front();
    QCOMPARE(box.title, QString());
    QCOMPARE(box.mode, 0);
    QCOMPARE(box.icon, 3);
    QCOMPARE(htmlToText(box.text), text);
    QVERIFY(box.text.contains(QColor(200, 0, 0).name()));
    QVERIFY(dlg->isVisible());
    // A refused OK leaves the set with the same number of programs, saves nothing and keeps the
    // dialog open.
    QCOMPARE(m_env->pgs.getProgramNum(), before);
    QCOMPARE(m_face.saved, 0);
}

void TstDfuDldFileDlg::okAccepted_data() {
    QTest::addColumn<bool>("edit");
    QTest::newRow("add") << false;
    QTest::newRow("edit") << true;
}

// Two images of 0x100 bytes, at 0xA000 and 0x20000. Adding puts the new image after the last one,
// at 0x20100, as a third entry. Editing entry 0 replaces its data but keeps the address 0xA000 and
// the count of two.
void TstDfuDldFileDlg::okAccepted() {
    QFETCH(bool, edit);
    QVERIFY(m_env->pgs.addProgram(image(0xA000, pattern(0x100))).ok);
    QVERIFY(m_env->pgs.addProgram(image(0x20000, pattern(0x100))).ok);
    const QByteArray bytes = pattern(0x300, 9);
    QVERIFY(writeFile(tmp("new.bin"), bytes));
    auto* dlg = open(edit ? 0 : -1);
    // Spies on QDialog::finished to check that OK ends the dialog with the Accepted result.
    QSignalSpy finished(dlg, &QDialog::finished);
    QVERIFY(load(tmp("new.bin")));
    QTest::mouseClick(dlg->okButton(), Qt::LeftButton);
    QVERIFY(m_env->main.boxes().empty());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    QCOMPARE(m_face.saved, 1);
    QCOMPARE(m_face.redrawn, 1);
    QCOMPARE(m_env->pgs.getProgramNum(), edit ? 2 : 3);
    const Program* pg = m_env->pgs.getIndexProgram(edit ? 0 : 2);
    QVERIFY(pg);
    QCOMPARE(pg->addr(), edit ? qint64(0xA000) : qint64(0x20100));
    QCOMPARE(pg->data(), bytes);
    // Recomputes the CRC on a copy; an equal result shows that the stored CRC matches the data.
    Program expected = *pg;
    QVERIFY(expected.resetProgramCrc());
    QCOMPARE(pg->crc32(), expected.crc32());
    QVERIFY(pg->crc32() != 0);
}

// 20 bytes fill one row of 16 cells and a second row of 4. Row labels are the address plus 0x10
// for each row, in six hex digits. The table is empty until the data view is switched on.
void TstDfuDldFileDlg::dataTableRows() {
    const QByteArray bytes = pattern(20, 4);
    QVERIFY(writeFile(tmp("twenty.bin"), bytes));
    auto* dlg = open();
    QVERIFY(load(tmp("twenty.bin")));
    QCOMPARE(dlg->rowCount(), 0);

    QSignalSpy refreshed(dlg, &DownloadFileDlg::viewRefreshed);
    QTest::mouseClick(dlg->viewCheck(), Qt::LeftButton);
    QVERIFY(refreshed.wait(5000));
    QCOMPARE(dlg->rowCount(), 2);
    QStringList first;
    // Each cell is expected to show its byte as two uppercase hex digits, padded with a leading
    // zero.
    for (int i = 0; i < 16; ++i)
        first << QStringLiteral("%1").arg(quint8(bytes.at(i)), 2, 16, QLatin1Char('0')).toUpper();
    QCOMPARE(dlg->rowTexts(0), first);
    QCOMPARE(dlg->rowTexts(1).size(), 4);
    QCOMPARE(dlg->rowTexts(1).last(), QString::number(quint8(bytes.at(19)), 16).rightJustified(2, '0').toUpper());
    QCOMPARE(dlg->rowLabel(0), QStringLiteral("00A000"));
    QCOMPARE(dlg->rowLabel(1), QStringLiteral("00A010"));
    QTableView* view = dlg->dataTable();
    QCOMPARE(view->model()->headerData(15, Qt::Horizontal).toString(), QStringLiteral("0F"));
    QCOMPARE(view->rowHeight(1), 20);
    QCOMPARE(view->columnWidth(15), 30);
    QVERIFY(!view->showGrid());
    QCOMPARE(dlg->messageText(), QString());

    // Typing a new address relabels the rows without loading the file again: row 1 becomes 0xB000
    // + 0x10.
    type("B000"); // the labels follow the address
    QCOMPARE(dlg->rowLabel(1), QStringLiteral("00B010"));

    // A second click switches the view off; this also ends with viewRefreshed, and afterwards the
    // table is empty.
    QTest::mouseClick(dlg->viewCheck(), Qt::LeftButton);
    QVERIFY(refreshed.wait(5000));
    QCOMPARE(dlg->rowCount(), 0);
}

// 1 MiB at 0xA000 gives 1048576 / 16 = 65536 rows; the last label is 0xA000 + 0xFFFF0 = 0x109FF0.
void TstDfuDldFileDlg::largeImageKeepsWindowResponsive() {
    const QByteArray bytes = pattern(1024 * 1024, 6);
    QVERIFY(writeFile(tmp("big.bin"), bytes));
    auto* dlg = open();
    QVERIFY(load(tmp("big.bin")));

    // The window stays answering when each pass of its loop takes in a bounded number of rows.
    int biggest = 0;
    int passes = 0;
    // Counts each dataChanged signal of the model as one pass and records the largest number of
    // rows that any single pass covered.
    connect(dlg->dataTable()->model(), &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex& from, const QModelIndex& to) {
                biggest = std::max(biggest, to.row() - from.row() + 1);
                ++passes;
            });
    QSignalSpy refreshed(dlg, &DownloadFileDlg::viewRefreshed);
    dlg->setDataView(true);
    QVERIFY(refreshed.wait(60000));
    QCOMPARE(dlg->rowCount(), 65536);
    QCOMPARE(dlg->rowTexts(0).size(), 16);
    QCOMPARE(dlg->rowTexts(65535).size(), 16);
    QCOMPARE(dlg->rowTexts(65535).last(), QString::fromLatin1(bytes.right(1).toHex().toUpper()));
    QCOMPARE(dlg->rowLabel(65535), QStringLiteral("109FF0"));
    QVERIFY2(biggest <= DownloadFileDlg::kRowsPerChunk, qPrintable(QString::number(biggest)));
    // Expects exactly one dataChanged for each chunk, so the number of passes equals 65536 divided
    // by the chunk size.
    QCOMPARE(passes, 65536 / DownloadFileDlg::kRowsPerChunk);
}

// The first file dialog opens in the folder of the image already in the set. After top.bin has
// been loaded, the next one opens in top.bin's folder. An empty answer stands for a cancelled
// dialog.
void TstDfuDldFileDlg::chooserStartFolder() {
    QDir(m_dir.path()).mkpath("sub");
    const QString in_sub = m_dir.filePath("sub/a.bin");
    QVERIFY(writeFile(in_sub, pattern(16)));
    Program pg = image(0xA000, pattern(16));
    pg.setParam("name", in_sub);
    QVERIFY(m_env->pgs.addProgram(pg).ok);
    QList<Function::FileDialogRequest> asked;
    QString answer;
    // Every request is recorded, and the dialog returns whatever answer holds when it is called.
    m_env->dialogs = [&](const Function::FileDialogRequest& r) {
        asked << r;
        return answer;
    };
    auto* dlg = open();
    QTest::mouseClick(dlg->loadButton(), Qt::LeftButton); // cancelled
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QString());
    QCOMPARE(QDir(asked[0].start), QDir(m_dir.filePath("sub")));
    QVERIFY(asked[0].filter.contains("*.hex") && asked[0].filter.contains("*.bin"));
    QCOMPARE(dlg->messageText(), QString());

    // Set before the second click, so that this time the dialog returns a real file.
    answer = tmp("top.bin");
    QVERIFY(writeFile(answer, pattern(32)));
    QSignalSpy done(dlg, &DownloadFileDlg::loadFinished);
    QTest::mouseClick(dlg->loadButton(), Qt::LeftButton);
    QVERIFY(done.wait(5000));
    QTest::mouseClick(dlg->loadButton(), Qt::LeftButton);
    QCOMPARE(QDir(asked.last().start), QDir(m_dir.path())); // now the working image's own folder
}

// QTEST_MAIN creates the application object and runs each private slot as a test.
QTEST_MAIN(TstDfuDldFileDlg)
#include "tst_dfu_dld_file_dlg.moc"
