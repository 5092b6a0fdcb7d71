// The drawing pane of the pinout page, offscreen, through the page: the drawing in place, its pin menu
// assigning through the page, the view across chip changes, the buttons.

#include "face_fixture.h"
#include "paint_fixture.h"
#include "paint_widget.h"
#include "pinout_paint_ctrl.h"
#include "text_recorder.h"

#include <QBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

using json = nlohmann::ordered_json;
using paint_fixture::blockCentreOnScreen;
using pinout_paint::ViewState;

namespace {
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton,
           Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void drag(QWidget* w, QPoint from, QPoint to) {
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

QStringList menuTexts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        out << a->text();
    return out;
}

QStringList drawnTexts(QWidget* w) {
    TextRecorder rec(w->size());
    w->render(&rec);
    return rec.texts;
}

/// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

/// A page shown offscreen, its drawing laid out.
struct ShownPage : FaceEnv {
    explicit ShownPage(Data data = Shipped) : FaceEnv(data) {
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            qFatal("the page is not shown");
        QCoreApplication::processEvents();
    }
    PinoutPaint* paint() { return page->paint_ctrl->paint; }
    /// Points at pin `num` and presses on it, as a user opening its menu.
    void pressPin(int num) {
        const QPoint at = blockCentreOnScreen(paint()->chipLayout(), paint()->viewState(), num - 1);
        mouse(paint(), QEvent::MouseMove, at);
        mouse(paint(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        mouse(paint(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    void choose(const QString& entry) {
        QMenu* menu = paint()->pinMenu();
        for (QAction* a : menu->actions())
            if (a->text() == entry) {
                a->trigger();
                menu->close();
                return;
            }
        QFAIL(qPrintable("no menu entry " + entry));
    }
    QColor groupColor(const QString& name) { return page->groupList()->item(groupRow(name))->foreground().color(); }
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
};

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
    ShownPage f(FaceEnv::Fixture);
    f.chooseGroup("UART0");
    const PinSels& sels = f.page->getChipPinsSelInfo();

    f.pressPin(5); // P0.03: UART0_TX, PWM0_CH0
    QVERIFY(f.paint()->pinMenu()->isVisible());
    QCOMPARE(menuTexts(f.paint()->pinMenu()), (QStringList{"Reset State", "P0.03", "UART0_TX", "PWM0_CH0"}));
    f.choose("UART0_TX");
    QCOMPARE(sels[4][FUN_INDEX], 1);
    QCOMPARE(f.storedIndex(5), 1);
    QCOMPARE(f.row("UART0_TX", 5)->checkState(0), Qt::Checked);
    QCOMPARE(f.row("UART0_TX", 5)->foreground(0).color(), QColor(0, 200, 0));
    QCOMPARE(f.page->paramList()->count(), 1);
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
    QVERIFY(f.main.boxes().empty());
}

void TstPaintCtrl::noMenuOnPowerPin() {
    ShownPage f(FaceEnv::Fixture);
    const json stored = f.cfg.getList("pout_sel");
    f.pressPin(1); // VDD
    QCOMPARE(f.paint()->clickedPin(), 0);
    QVERIFY(!f.paint()->pinMenu()->isVisible());
    QCOMPARE(f.cfg.getList("pout_sel"), stored);
    QVERIFY(drawnTexts(f.paint()).contains("VDD"));
}

void TstPaintCtrl::treeChoiceRepaints() {
    ShownPage f(FaceEnv::Fixture);
    f.chooseGroup("UART0");
    PaintCounter counter;
    f.paint()->installEventFilter(&counter);
    QCoreApplication::processEvents();
    counter.count = 0;
    f.clickCheck(f.row("UART0_RX", 6));
    QTRY_VERIFY(counter.count > 0);
    QVERIFY(drawnTexts(f.paint()).contains("UART0_RX"));
    counter.count = 0;
    f.clickCheck(f.row("UART0_RX", 6));
    QTRY_VERIFY(counter.count > 0);
    QVERIFY(!drawnTexts(f.paint()).contains("UART0_RX"));
}

void TstPaintCtrl::sharedPackageKeepsView() {
    ShownPage f;
    f.page->chipBox()->setCurrentIndex(2); // vemo5212 (QFN48)
    PinoutPaint* paint = f.paint();
    QCOMPARE(paint->chipName(), QString("vemo5212"));
    f.page->drawButton(PinoutDlg::AmpButton)->click();
    f.page->drawButton(PinoutDlg::RightRotaButton)->click();
    drag(paint, QPoint(5, 5), QPoint(45, 25));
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
    QCOMPARE(paint->rotation(), 0);
    QCOMPARE(paint->offset(), QPointF());
    QCOMPARE(paint->scale(), double(std::min(paint->width(), paint->height())) / paint->chipLayout().S);
}

void TstPaintCtrl::buttonsActOnDrawing_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<double>("factor"); // scale afterwards / before; 0: the fit scale
    QTest::addColumn<int>("rotation");
    QTest::addColumn<bool>("keeps_offset");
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
    paint->setScaleView(true);
    drag(paint, QPoint(5, 5), QPoint(35, 15));
    const double before = paint->scale();
    const QPointF offset = paint->offset();
    QVERIFY(!offset.isNull());

    QTest::mouseClick(f.page->drawButton(static_cast<PinoutDlg::DrawButton>(button)), Qt::LeftButton);
    QCOMPARE(paint->scale(), factor > 0 ? before * factor : fit);
    QCOMPARE(paint->rotation(), rotation);
    QCOMPARE(paint->offset(), keeps_offset ? offset : QPointF());
    QVERIFY(f.main.boxes().empty());
}

QTEST_MAIN(TstPaintCtrl)
#include "tst_paint_ctrl.moc"
