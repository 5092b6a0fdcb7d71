// The drawing pane of the pinout page, offscreen, through the page: the drawing in place, its pin menu
// assigning through the page, the view across chip changes, the buttons, and the three exports with
// their names, result boxes and failures.

#include "face_fixture.h"
#include "fake_launcher.h"
#include "overlay_file.h"
#include "paint_fixture.h"
#include "paint_picture.h"
#include "paint_widget.h"
#include "pdf_tools.h"
#include "pinout_paint_ctrl.h"
#include "widget_input.h"

#include <QBoxLayout>
#include <QDate>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using json = nlohmann::ordered_json;
using paint_fixture::blockCentreOnScreen;
using pinout_define::textOf;
using pinout_paint::ViewState;

using namespace widget_input;

namespace {
/// A page shown offscreen, its drawing laid out.
struct ShownPage : FaceEnv {
    // Waits until the page is really exposed, so the drawing has its final size; the event pass
    // then runs the pending layout and painting.
    explicit ShownPage(Data data = Shipped) : FaceEnv(data) {
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            qFatal("the page is not shown");
        QCoreApplication::processEvents();
    }
    // The drawing widget, reached through the page's paint controller.
    PinoutPaint* paint() { return page->paint_ctrl->paint; }
    /// Points at pin `num` and presses on it, as a user opening its menu.
    void pressPin(int num) {
        // Pins are counted from 1, drawing blocks from 0. The move comes first so the drawing
        // knows which pin is under the mouse when the press arrives.
        const QPoint at = blockCentreOnScreen(paint()->chipLayout(), paint()->viewState(), num - 1);
        mouse(paint(), QEvent::MouseMove, at);
        mouse(paint(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        mouse(paint(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    void choose(const QString& entry) {
        // Entries are matched by their exact text, e.g. "Reset State" or a function name.
        QMenu* menu = paint()->pinMenu();
        for (QAction* a : menu->actions())
            if (a->text() == entry) {
                a->trigger();
                menu->close();
                return;
            }
        QFAIL(qPrintable("no menu entry " + entry));
    }
    // A group's colour is the text colour of its row in the group list.
    QColor groupColor(const QString& name) { return page->groupList()->item(groupRow(name))->foreground().color(); }
};

/// Answers the save dialogs of a test: records each request and answers with the folder and a name,
/// the offered one when `name` is empty; "cancel" answers an empty path.
struct DialogAnswers {
    // When empty, the answer is the folder joined with the offered file name.
    QString folder;
    QString name;
    bool cancel = false;
    std::vector<Function::FileDialogRequest> requests;
    // Runs while the dialog counts as open, to look at the page in that state.
    std::function<void()> while_open;

    // Each request is recorded first, then while_open runs, then cancel is checked. Example: with
    // start "vemo5210_QFN32_evb.overlay" and no name, the answer is
    // folder/vemo5210_QFN32_evb.overlay.
    explicit DialogAnswers(FaceEnv& env) : m_env(env) {
        env.dialogs = [this](const Function::FileDialogRequest& r) {
            requests.push_back(r);
            if (while_open)
                while_open();
            if (cancel)
                return QString();
            return QDir(folder).filePath(name.isEmpty() ? QFileInfo(r.start).fileName() : name);
        };
    }
    // Clears the hook, which captures this; an empty hook makes the page's dialogs answer as
    // cancelled.
    ~DialogAnswers() { m_env.dialogs = {}; }

private:
    // A reference, so the answers must not outlive the page environment.
    FaceEnv& m_env;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing file fails a comparison instead of
    // the case crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // True only when the file opens and every byte is written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// One export button: the dialog and box title, the extension, the name suffix and the failure
// text.
struct ExportKind {
    PinoutDlg::DrawButton button;
    const char* title;
    const char* ext;
    const char* suffix;
    const char* error;
};
// Cases branch on the index: 0 picture, 1 PDF, 2 project file. The PDF and the project file share
// their failure text.
const ExportKind kExports[] = {
    {PinoutDlg::SaveImgButton, "Save picture", ".png", "", "Failed to save lead foot picture to file!"},
    {PinoutDlg::ExpPdfButton, "Export pinout configuration information", ".pdf", "_info",
     "Failed to export lead-out pin configuration information!"},
    {PinoutDlg::ExpPjButton, "Export the project configuration file", ".overlay", "_evb",
     "Failed to export lead-out pin configuration information!"},
};
} // namespace

class TstPaintCtrl : public QObject {
    Q_OBJECT
private slots:
    void drawingTakesTheArea();
    void pinMenuAssignsThroughPage();
    void noMenuOnPowerPin();
    void treeChoiceRepaints();
    void sharedPackageKeepsView();
    void buttonsActOnDrawing_data();
    void buttonsActOnDrawing();

    void exportsOfferFreeNames_data();
    void exportsOfferFreeNames();
    void chosenNameGetsItsExtension();
    void acceptedBoxOpensTheFile_data();
    void acceptedBoxOpensTheFile();
    void cancelledPdfDialog();
    void pdfReport_data();
    void pdfReport();
    void pictureWithoutThePage();
    void failedWriteKeepsTheFile_data();
    void failedWriteKeepsTheFile();
};

// The first chip's drawing is fitted into its square: scale is the shorter side over the chip
// layout's S. For example, a 600×400 pane with S of 200 gives 2.0.
void TstPaintCtrl::drawingTakesTheArea() {
    ShownPage f;
    PinoutPaint* paint = f.paint();
    QVERIFY(paint);
    QCOMPARE(f.page->paintArea(), static_cast<QWidget*>(paint));
    QCOMPARE(f.page->paintLayout()->indexOf(paint), 0);
    QCOMPARE(paint->minimumSize(), QSize(300, 300));
    QVERIFY(paint->isVisible());
    // The page's chip and its very selection list: the first chip, fitted into the pane.
    QCOMPARE(paint->chipName(), QString("vemo5210"));
    QCOMPARE(pinout_define::textOf(paint->pack()["pack"]), QString("QFN32"));
    const int side = std::min(paint->width(), paint->height());
    QCOMPARE(paint->scale(), double(side) / paint->chipLayout().S);
    QVERIFY(drawnTexts(paint).contains("vemo5210"));
}

void TstPaintCtrl::pinMenuAssignsThroughPage() {
    // Runs on the small fixture family, whose pin 5 and pin 9 both offer UART0_TX.
    ShownPage f(FaceEnv::Fixture);
    f.chooseGroup("UART0");
    // A reference to the page's own selection list, so later reads see every change the menu
    // makes.
    const PinSels& sels = f.page->getChipPinsSelInfo();

    f.pressPin(5); // P0.03: UART0_TX, PWM0_CH0
    QVERIFY(f.paint()->pinMenu()->isVisible());
    // The menu lists Reset State, the pin name (function index 0), then the pin's other functions.
    QCOMPARE(menuTexts(f.paint()->pinMenu()), (QStringList{"Reset State", "P0.03", "UART0_TX", "PWM0_CH0"}));
    f.choose("UART0_TX");
    // Pin 5 sits at list index 4; index 1 is UART0_TX, the second function in the menu.
    QCOMPARE(sels[4][FUN_INDEX], 1);
    QCOMPARE(f.storedIndex(5), 1);
    QCOMPARE(f.row("UART0_TX", 5)->checkState(0), Qt::Checked);
    QCOMPARE(f.row("UART0_TX", 5)->foreground(0).color(), QColor(0, 200, 0));
    QCOMPARE(f.page->paramList()->count(), 1);
    // UART0 shows green for a chosen function. PWM0 turns red because its only pin is now taken,
    // and grey once that pin is free again.
    QCOMPARE(f.groupColor("UART0"), QColor(85, 170, 0));
    QCOMPARE(f.groupColor("PWM0"), QColor(230, 6, 17)); // PWM0 lives only on pin 5
    QVERIFY(drawnTexts(f.paint()).contains("UART0_TX"));

    // The same function on pin 9 frees pin 5 in the list, the store, the tree and the groups.
    f.pressPin(9);
    f.choose("UART0_TX");
    QCOMPARE(sels[8][FUN_INDEX], 1);
    QCOMPARE(sels[4][FUN_INDEX], -1);
    QCOMPARE(f.storedIndex(5), -1);
    QCOMPARE(f.row("UART0_TX", 5)->checkState(0), Qt::Unchecked);
    QCOMPARE(f.row("UART0_TX", 9)->checkState(0), Qt::Checked);
    QCOMPARE(f.groupColor("PWM0"), QColor(150, 150, 150));

    f.pressPin(9);
    f.choose("Reset State");
    QCOMPARE(sels[8][FUN_INDEX], -1);
    QCOMPARE(f.storedIndex(9), -1);
    QCOMPARE(f.row("UART0_TX", 9)->checkState(0), Qt::Unchecked);
    QCOMPARE(f.page->paramList()->count(), 0);
    QCOMPARE(f.groupColor("UART0"), QColor(150, 150, 150));
    QVERIFY(!drawnTexts(f.paint()).contains("UART0_TX"));
    // Pointing at it again describes the reset state.
    mouse(f.paint(), QEvent::MouseMove, QPoint(1, 1));
    mouse(f.paint(), QEvent::MouseMove, blockCentreOnScreen(f.paint()->chipLayout(), f.paint()->viewState(), 8));
    QCOMPARE(f.paint()->descBox().lines, QStringList{"9 - Reset state"});
    // Assigning through the menu shows no message box.
    QVERIFY(f.main.boxes().empty());
}

void TstPaintCtrl::noMenuOnPowerPin() {
    ShownPage f(FaceEnv::Fixture);
    const json stored = f.cfg.getList("pout_sel");
    f.pressPin(1); // VDD
    // The press is recorded as block 0 even though a power pin opens no menu and changes nothing
    // stored.
    QCOMPARE(f.paint()->clickedPin(), 0);
    QVERIFY(!f.paint()->pinMenu()->isVisible());
    QCOMPARE(f.cfg.getList("pout_sel"), stored);
    QVERIFY(drawnTexts(f.paint()).contains("VDD"));
}

void TstPaintCtrl::treeChoiceRepaints() {
    ShownPage f(FaceEnv::Fixture);
    f.chooseGroup("UART0");
    // Counts paint events on the drawing. The count is reset after pending events run, so only
    // paints caused by the click are counted; QTRY_VERIFY waits for the queued repaint.
    PaintCounter counter;
    f.paint()->installEventFilter(&counter);
    QCoreApplication::processEvents();
    counter.count = 0;
    f.clickCheck(f.row("UART0_RX", 6));
    QTRY_VERIFY(counter.count > 0);
    QVERIFY(drawnTexts(f.paint()).contains("UART0_RX"));
    counter.count = 0;
    // The second click unchecks the row and the function leaves the drawing.
    f.clickCheck(f.row("UART0_RX", 6));
    QTRY_VERIFY(counter.count > 0);
    QVERIFY(!drawnTexts(f.paint()).contains("UART0_RX"));
}

void TstPaintCtrl::sharedPackageKeepsView() {
    ShownPage f;
    // vemo5212 and vemo5220 share QFN48, so the zoom, rotation and drag made here must survive the
    // switch.
    f.page->chipBox()->setCurrentIndex(2); // vemo5212 (QFN48)
    PinoutPaint* paint = f.paint();
    QCOMPARE(paint->chipName(), QString("vemo5212"));
    f.page->drawButton(PinoutDlg::AmpButton)->click();
    f.page->drawButton(PinoutDlg::RightRotaButton)->click();
    drag(paint, QPoint(5, 5), QPoint(45, 25));
    // Chosen through the model, to show that the next chip brings its own selection instead of
    // this one.
    f.model().choose(8, "UART0_TX");
    const double scale = paint->scale();
    const QPointF offset = paint->offset();
    QCOMPARE(paint->rotation(), 90);
    QVERIFY(!offset.isNull());

    f.page->chipBox()->setCurrentIndex(3); // vemo5220, also QFN48
    QCOMPARE(paint->chipName(), QString("vemo5220"));
    QCOMPARE(paint->scale(), scale);
    QCOMPARE(paint->rotation(), 90);
    QCOMPARE(paint->offset(), offset);
    // Its default selection is what the drawing shows.
    QCOMPARE(f.page->getChipPinsSelInfo()[7][FUN_INDEX], -1);
    QVERIFY(!drawnTexts(paint).contains("UART0_TX"));
    QVERIFY(drawnTexts(paint).contains("vemo5220"));

    // Another package starts upright, centred and fitted.
    f.page->chipBox()->setCurrentIndex(0); // vemo5210 (QFN32)
    // A different package resets rotation and offset and fits the scale again.
    QCOMPARE(paint->rotation(), 0);
    QCOMPARE(paint->offset(), QPointF());
    QCOMPARE(paint->scale(), double(std::min(paint->width(), paint->height())) / paint->chipLayout().S);
}

void TstPaintCtrl::buttonsActOnDrawing_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<double>("factor"); // scale afterwards / before; 0: the fit scale
    QTest::addColumn<int>("rotation");
    QTest::addColumn<bool>("keeps_offset");
    // Zoom steps multiply the scale by 1.1 or 0.9. Left rotation from 0 ends at 270, i.e. −90
    // taken modulo 360.
    QTest::newRow("zoom in") << int(PinoutDlg::AmpButton) << 1.1 << 0 << true;
    QTest::newRow("zoom out") << int(PinoutDlg::NarrowButton) << 0.9 << 0 << true;
    QTest::newRow("rotate right") << int(PinoutDlg::RightRotaButton) << 1.0 << 90 << true;
    QTest::newRow("rotate left") << int(PinoutDlg::LeftRotaButton) << 1.0 << 270 << true;
    QTest::newRow("fit") << int(PinoutDlg::SuitButton) << 0.0 << 0 << false;
}

void TstPaintCtrl::buttonsActOnDrawing() {
    QFETCH(int, button);
    QFETCH(double, factor);
    QFETCH(int, rotation);
    QFETCH(bool, keeps_offset);
    ShownPage f;
    PinoutPaint* paint = f.paint();
    const double fit = paint->scale();
    // The drag below moves the offset off zero, so each row can show whether its button keeps it.
    paint->setScaleView(true);
    drag(paint, QPoint(5, 5), QPoint(35, 15));
    const double before = paint->scale();
    const QPointF offset = paint->offset();
    QVERIFY(!offset.isNull());

    QTest::mouseClick(f.page->drawButton(static_cast<PinoutDlg::DrawButton>(button)), Qt::LeftButton);
    // A factor of 0 stands for the fit scale taken before any change.
    QCOMPARE(paint->scale(), factor > 0 ? before * factor : fit);
    QCOMPARE(paint->rotation(), rotation);
    QCOMPARE(paint->offset(), keeps_offset ? offset : QPointF());
    QVERIFY(f.main.boxes().empty());
}

void TstPaintCtrl::exportsOfferFreeNames_data() {
    QTest::addColumn<int>("kind");
    // Rows are named by extension.
    for (int k = 0; k < 3; ++k)
        QTest::newRow(kExports[k].ext) << k;
}

void TstPaintCtrl::exportsOfferFreeNames() {
    QFETCH(int, kind);
    const ExportKind& e = kExports[kind];
    ShownPage f;
    f.main.setAnswer(false);                                                 // do not open the file
    f.page->setChipPinSelAndCancelSameFunSel(8, 1, f.model().currentPack()); // UART0_TX (an output: no entry)
    QTemporaryDir out;
    DialogAnswers answers(f);
    answers.folder = out.path();
    // For the picture the suffix is empty: vemo5210_QFN32.png, then vemo5210_QFN321.png.
    const QString first = QStringLiteral("vemo5210_QFN32%1%2").arg(e.suffix, e.ext);
    const QString second = QStringLiteral("vemo5210_QFN32") + e.suffix + "1" + e.ext;

    f.page->drawButton(e.button)->click();
    QCOMPARE(answers.requests.size(), size_t(1));
    QCOMPARE(answers.requests[0].title, QString(e.title));
    QCOMPARE(answers.requests[0].filter, QStringLiteral("File (*%1)").arg(e.ext));
    QCOMPARE(answers.requests[0].start, first); // no folder yet: the working folder
    QCOMPARE(answers.requests[0].parent, static_cast<QWidget*>(f.page.get()));
    const QString path = QDir(out.path()).filePath(first);
    QVERIFY(QFileInfo::exists(path));
    // The folder of a successful save is remembered for the next export.
    QCOMPARE(f.page->paint_ctrl->exportDir(), out.path());
    // Exactly one box: the green success text and the orange question, mode 0, icon 0.
    QCOMPARE(f.main.boxes().size(), size_t(1));
    const FakeMainServices::Box box = f.main.boxes()[0];
    QCOMPARE(box.title, QString(e.title));
    QCOMPARE(box.text, f.fun.getHtmlStr("Saved successfully!", QColor(0, 200, 0), 4));
    QCOMPARE(box.meg, f.fun.getHtmlStr("Do you want to open the file to view?", QColor(255, 100, 0), 3));
    QCOMPARE(box.mode, 0);
    QCOMPARE(box.icon, 0);

    const QByteArray bytes = readAll(path);
    if (kind == 0) {
        QImage png;
        QVERIFY(png.loadFromData(bytes, "PNG"));
        // The saved picture has the drawing's picture size.
        QCOMPARE(png.size(), f.paint()->getPicture().size());
    } else if (kind == 1) {
        QVERIFY(bytes.startsWith("%PDF-"));
    } else {
        // The saved file must equal overlayFile for the current year, byte for byte.
        QCOMPARE(bytes, pinout_export::overlayFile(f.model(), QDate::currentDate().year()).bytes);
        // On QFN32, pin 8 carries P0.06, hence the label p0_06_uart0_tx.
        QVERIFY(bytes.contains("&uart0 {\r\n    pinctrl-0 = <&p0_06_uart0_tx>;\r\n"));
    }

    // The same export again offers the next free name in the folder of the last one.
    f.page->drawButton(e.button)->click();
    QCOMPARE(answers.requests.size(), size_t(2));
    // The next dialog starts in the remembered folder with the next free number.
    QCOMPARE(answers.requests[1].start, QDir(out.path()).filePath(second));
    QVERIFY(QFileInfo::exists(QDir(out.path()).filePath(second)));
    // The second export leaves the first file as it was.
    QCOMPARE(readAll(path), bytes);
}

// A chosen name gets the export's extension unless it already ends with it in any case: "board"
// gives board.overlay and "shot.jpg" gives shot.jpg.png. Each save shows its own box, three in
// all.
void TstPaintCtrl::chosenNameGetsItsExtension() {
    ShownPage f;
    f.main.setAnswer(false);
    QTemporaryDir out;
    DialogAnswers answers(f);
    answers.folder = out.path();
    answers.name = "board";
    f.page->paint_ctrl->exportPjCfgButtonClicked();
    QVERIFY(QFileInfo::exists(out.filePath("board.overlay")));
    answers.name = "Board.OVERLAY";
    f.page->paint_ctrl->exportPjCfgButtonClicked();
    QVERIFY(QFileInfo::exists(out.filePath("Board.OVERLAY")));
    QVERIFY(!QFileInfo::exists(out.filePath("Board.OVERLAY.overlay")));
    answers.name = "shot.jpg";
    f.page->paint_ctrl->saveButtonClicked();
    QVERIFY(QFileInfo::exists(out.filePath("shot.jpg.png")));
    QCOMPARE(f.main.boxes().size(), size_t(3));
}

void TstPaintCtrl::acceptedBoxOpensTheFile_data() {
    QTest::addColumn<bool>("opener");
    QTest::newRow("opened with its program") << true;
    QTest::newRow("no opener: shown in the file manager") << false;
}

void TstPaintCtrl::acceptedBoxOpensTheFile() {
    QFETCH(bool, opener);
    ShownPage f;
    // Accepting the box asks for the file to be opened.
    f.main.setAnswer(true);
    QTemporaryDir out;
    DialogAnswers answers(f);
    answers.folder = out.path();
    FakeLauncher& launcher = f.launcher;
    if (!opener)
        launcher.startable = QStringList{"dbus-send"};
    f.page->paint_ctrl->exportPjCfgButtonClicked();
    const QString path = out.filePath("vemo5210_QFN32_evb.overlay");
    QVERIFY(!launcher.calls.isEmpty());
    QCOMPARE(launcher.calls[0].program, QString("xdg-open"));
    QCOMPARE(launcher.calls[0].args, QStringList{path});
    if (!opener) {
        QCOMPARE(launcher.calls.last().program, QString("dbus-send"));
        QVERIFY(launcher.calls.last().args.join(' ').contains(QUrl::fromLocalFile(path).toString()));
    }
}

// The rotation, scale views and drag put the drawing off its fitted state, so the checks below
// show the export refitting it.
void TstPaintCtrl::cancelledPdfDialog() {
    ShownPage f;
    PinoutPaint* paint = f.paint();
    paint->setRotateView(true);
    paint->setScaleView(true);
    drag(paint, QPoint(5, 5), QPoint(35, 25));
    DialogAnswers answers(f);
    answers.cancel = true;
    bool enabled_while_open = true;
    // Records whether the drawing is disabled while the dialog is open; afterwards it must be
    // enabled again.
    answers.while_open = [&] { enabled_while_open = paint->isEnabled(); };
    f.page->drawButton(PinoutDlg::ExpPdfButton)->click();
    QCOMPARE(answers.requests.size(), size_t(1));
    QVERIFY(!enabled_while_open);
    QVERIFY(paint->isEnabled());
    QVERIFY(f.main.boxes().empty());
    // The drawing stays fitted for the export: upright, centred, the chip square 1200 pixels wide.
    QCOMPARE(paint->rotation(), 0);
    QCOMPARE(paint->offset(), QPointF());
    QCOMPARE(paint->scale(), 1200.0 / paint->chipLayout().S);
    QCOMPARE(paint->getPicture().width(), 1200);
    // A cancelled dialog saves nothing, so no export folder is remembered.
    QVERIFY(f.page->paint_ctrl->exportDir().isEmpty());
}

void TstPaintCtrl::pdfReport_data() {
    QTest::addColumn<int>("language");
    // Mode 1 is English, mode 0 is Chinese.
    QTest::newRow("English") << 1;
    QTest::newRow("Chinese") << 0;
}

void TstPaintCtrl::pdfReport() {
    QFETCH(int, language);
    if (!pdf_tools::present())
        QSKIP("needs poppler-utils (pdftotext, pdfinfo, pdffonts)");
    ShownPage f;
    f.language.setMode(language);
    // The page texts are refreshed after the language switch.
    f.page->reflashFaceView();
    f.main.setAnswer(false);
    f.page->chipBox()->setCurrentIndex(2); // vemo5212 (QFN48)
    // Every assignable pin gets a function: an interface function where one is still free, else its GPIO.
    PinoutModel& m = f.model();
    // Every IO pin without a function gets one. The scan runs from the last function index down to
    // 1 and takes the first function not already chosen on another pin; index 0, the pin's GPIO
    // name, is left when none is free. For example, with [P0.x, UART0_TX, PWM0_CH0], PWM0_CH0 is
    // tried first.
    for (int num = 1; num <= m.sels().count(); ++num) {
        const PinSel* s = m.sels().getChipNumberPinSelInfo(num);
        if ((*s)[PIN_MODE_IDX] != IO_PIN || (*s)[FUN_INDEX] >= 0)
            continue;
        const json& funs = m.pack().getNumberOfPinFuns(num);
        int idx = 0;
        for (int i = static_cast<int>(funs.size()) - 1; i > 0 && idx == 0; --i) {
            const std::vector<Vemo52xPackControl::SameFun> others = m.pack().getNumberPinIndexSameFun(num, i);
            if (std::none_of(others.begin(), others.end(),
                             [&](const auto& o) { return m.sels().checkChipPinSel(o.first, o.second); }))
                idx = i;
        }
        QVERIFY(f.page->setChipPinSelAndCancelSameFunSel(num, idx, m.currentPack()));
    }
    for (int num = 1; num <= m.sels().count(); ++num)
        QVERIFY2(m.sels().getChipNumberPinSelInfo(num)->at(FUN_INDEX) >= 0, qPrintable(QString::number(num)));

    QTemporaryDir out;
    DialogAnswers answers(f);
    answers.folder = out.path();
    f.page->drawButton(PinoutDlg::ExpPdfButton)->click();
    const QString path = out.filePath("vemo5212_QFN48_info.pdf");
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(f.main.boxes().size(), size_t(1));
    QCOMPARE(f.main.boxes()[0].icon, 0);
    // Setting PINOUT_PDF_OUT keeps a copy of each report for a person to look at.
    if (!qEnvironmentVariableIsEmpty("PINOUT_PDF_OUT"))
        QFile::copy(path, QDir(qEnvironmentVariable("PINOUT_PDF_OUT")).filePath(language ? "en.pdf" : "cn.pdf"));

    // The page head text in the current language, e.g. "vemo5212_QFN48 " followed by this word.
    const QString pinout = f.language.str("p_pinout");
    const int pages = pdf_tools::pages(path);
    QVERIFY2(pages >= 3, "the table of 49 pins runs onto a third page");
    QString all;
    for (int page = 1; page <= pages; ++page) {
        // A few ideographs share their glyph with a Kangxi radical, which text extraction then reports;
        // the compatibility form maps those back.
        const QString text = pdf_tools::text(path, page).normalized(QString::NormalizationForm_KC);
        QVERIFY2(text.contains("vemo5212_QFN48 " + pinout), qPrintable(text));
        // The page number is the last line of each page.
        QCOMPARE(pdf_tools::lastLine(text), QString::number(page));
        all += text;
    }
    QVERIFY(pdf_tools::text(path, 1).contains("1." + pinout));
    QVERIFY(pdf_tools::text(path, 2).contains("2." + f.language.str("p_pin_cfg")));
    for (int num = 1; num <= m.sels().count(); ++num) {
        const int idx = m.sels().getChipNumberPinSelInfo(num)->at(FUN_INDEX);
        const QString name = textOf(m.pack().getNumberPinIndexFunName(num, 0));
        const QString fun = textOf(m.pack().getNumberPinIndexFunName(num, idx));
        const QString desc = textOf(language ? m.pack().getNumberPinIndexFunEnExplain(num, idx)
                                             : m.pack().getNumberPinIndexFunCnExplain(num, idx));
        // A pin row is its number, pin name, one more column, the function, then the first 8
        // characters of the description in the current language. The names are escaped because
        // they contain dots.
        const QRegularExpression line(
            QStringLiteral("(^|\\n)\\s*%1\\s+%2\\s+\\S+\\s+%3\\s+%4")
                .arg(num)
                .arg(QRegularExpression::escape(name), QRegularExpression::escape(fun),
                     QRegularExpression::escape(desc.left(8).normalized(QString::NormalizationForm_KC))));
        QVERIFY2(all.contains(line), qPrintable(QStringLiteral("pin %1 %2 %3").arg(num).arg(name, fun)));
    }
    const QStringList fonts = pdf_tools::fonts(path);
    QVERIFY(!fonts.isEmpty());
    // Columns emb, sub, uni, object, generation: every font is embedded.
    for (const QString& font : fonts)
        QVERIFY2(font.contains(QRegularExpression("\\syes\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$")),
                 qPrintable("not embedded: " + font));
    // A CJKsc font shows up only in the Chinese report.
    QCOMPARE(!fonts.filter(QRegularExpression("CJKsc")).isEmpty(), language == 0);
}

void TstPaintCtrl::pictureWithoutThePage() {
    // What a command line draws from the page's data alone, without any widget, is what the page puts
    // into its report, whatever the size of the page's drawing.
    ShownPage f;
    // Index 2 is vemo5212 on QFN48.
    f.page->chipBox()->setCurrentIndex(2);
    f.model().choose(8, "UART0_TX");
    f.page->paint_ctrl->paint->setRotateView(true);
    // Rendering alone must create no widget, which the widget count before and after shows.
    const int widgets = QApplication::allWidgets().size();
    const QImage alone = pinout_paint::renderChipPicture(f.model().bareChipName(), f.model().currentPack(),
                                                         f.page->getChipPinsSelInfo(), f.res, 1200, 1200);
    QCOMPARE(QApplication::allWidgets().size(), widgets);
    QCOMPARE(alone.size(), QSize(1200, 1200));
    for (const QSize& size : {QSize(640, 480), QSize(333, 517)}) {
        f.page->paint_ctrl->paint->resize(size);
        // At 1200×1200 the page's picture equals the rendering alone for either pane size, even
        // with the rotation view turned on.
        f.page->paint_ctrl->paint->setChipSize(1200, 1200);
        QCOMPARE(f.page->paint_ctrl->paint->getPicture().toImage().convertToFormat(alone.format()), alone);
    }
    // An empty package object gives a null image.
    QVERIFY(pinout_paint::renderChipPicture("x", json::object(), {}, f.res, 100, 100).isNull());
}

void TstPaintCtrl::failedWriteKeepsTheFile_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("locked_folder"); // a folder without write permission, else a failing writer
    for (int k = 0; k < 3; ++k) {
        QTest::newRow(qPrintable(QStringLiteral("%1, writer fails").arg(kExports[k].ext))) << k << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, read-only folder").arg(kExports[k].ext))) << k << true;
    }
}

// Each export is tried against an existing file of the same name, written in earlier. The write
// fails either because the folder forbids writing or because the injected writer always reports no
// space.
void TstPaintCtrl::failedWriteKeepsTheFile() {
    QFETCH(int, kind);
    QFETCH(bool, locked_folder);
    if (locked_folder && geteuid() == 0)
        QSKIP("root writes into any folder; the failing writer stands for it");
    const ExportKind& e = kExports[kind];
    ShownPage f;
    QTemporaryDir out;
    const QString name = QStringLiteral("kept%1").arg(e.ext);
    const QString path = out.filePath(name);
    QVERIFY(write(path, "an earlier export\r\n"));
    DialogAnswers answers(f);
    answers.folder = out.path();
    // The dialog answers with the existing file's name, so the export targets it.
    answers.name = name;
    int writes = 0;
    if (locked_folder)
        QVERIFY(QFile::setPermissions(out.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    else
        f.page->paint_ctrl->setFileWriter([&](const QString& p, const QByteArray&, QString* error) {
            ++writes;
            if (p != path)
                qWarning("written to %s", qPrintable(p));
            if (error)
                *error = QStringLiteral("No space left on device");
            return false;
        });
    f.page->drawButton(e.button)->click();
    if (locked_folder)
        QFile::setPermissions(out.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    else
        QCOMPARE(writes, 1); // the path is checked by the file kept below
    QCOMPARE(f.main.boxes().size(), size_t(1));
    const FakeMainServices::Box box = f.main.boxes()[0];
    QCOMPARE(box.title, QString(e.title));
    // A failed export shows one red error box, icon 3, with no question.
    QCOMPARE(box.text, f.fun.getHtmlStr(e.error, QColor(200, 0, 0), 4));
    QCOMPARE(box.mode, 0);
    QCOMPARE(box.icon, 3);
    QVERIFY(box.meg.isEmpty());
    // The earlier file keeps its content.
    QCOMPARE(readAll(path), QByteArray("an earlier export\r\n"));
    // Hidden files are listed too, so a partial or temporary file left beside the kept one would
    // show.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

// The page has widgets, so a full application is needed.
QTEST_MAIN(TstPaintCtrl)
#include "tst_paint_ctrl.moc"
