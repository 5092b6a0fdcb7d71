// The chip drawing widget, offscreen, with a stand-in for the page: zoom, fit, drag, rotation, hover,
// the pin menu, the picture and what the painting writes.

#include "paint_fixture.h"
#include "paint_widget.h"
#include "widget_input.h"

#include "language_ctrl.h"
#include "res_ctrl.h"
#include "vemo52x_pack_ctrl.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

using namespace pinout_paint;
using paint_fixture::blockCentreOnScreen;
using paint_fixture::FakeOwner;
using paint_fixture::padLabelOnScreen;

using namespace widget_input;

namespace {

void moveTo(QWidget* w, QPoint at) {
    // No button is held, so the widget treats this as hovering at `at`.
    mouse(w, QEvent::MouseMove, at);
}

void wheel(QWidget* w, QPoint delta) {
    // The event is placed at the widget centre with a zero pixel delta, so only the angle delta
    // counts. wheelZoom shows that one 120 notch and a 15 step both count as one zoom step, and a
    // purely sideways delta zooms nothing.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at.toPoint()), QPoint(), delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

QAction* menuEntry(const QMenu* menu, const QString& text) {
    // The text must match exactly. nullptr is returned when no action matches.
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

void settle() {
    // Posted events such as update requests are delivered first, then the rest are processed, so
    // paint counts are stable before they are compared.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TstPaintWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void takesThePlaceholdersPlace();
    void nothingWithoutPackage();
    void zoomLimits_data();
    void zoomLimits();
    void wheelZoom_data();
    void wheelZoom();
    void fitAfterDragReturnsToCentre();
    void fitsWhenFirstLaidOut();
    void rotationKeepsOffsetAndFindsPins();
    void hoverRepaintsOnlyOnChange();
    void pinMenuAssigns();
    void noMenuOnPowerPin();
    void padLabelShowsPad();
    void longPinNameDrawnShort();
    void emptyChipNameDrawsNoName();
    void sharedPackageKeepsView();
    void pictureAndExportFit();
    void enable();

private:
    // Packages come from those loaded once in initTestCase.
    const json& pack(const char* name) const { return m_packs.getNameOfPack(QLatin1String(name)); }
    /// A drawing of `pack_json` as chip `name`, sized and shown, with the owner's selection set to the
    /// package's default.
    PinoutPaint* show(const json& pack_json, const QString& name = QStringLiteral("vemo5210"), QSize size = {700, 500});

    ResControl m_res;
    LanguageControl m_language;
    Vemo52xPackControl m_packs{&m_res};
    // Reset in cleanup after the drawing, because the drawing was constructed with a reference to
    // it.
    std::unique_ptr<FakeOwner> m_owner;
    std::unique_ptr<PinoutPaint> m_paint;
};

void TstPaintWidget::initTestCase() {
    // Loading happens once for all tests; if it fails, the whole run stops.
    QVERIFY(m_language.load());
    QVERIFY2(m_packs.load(), qPrintable(m_packs.lastError()));
}

void TstPaintWidget::init() {
    // Mode 1 is the language whose descriptions pinMenuAssigns matches with the En explanations;
    // every test starts in it.
    m_language.setMode(1);
    m_owner = std::make_unique<FakeOwner>();
}

void TstPaintWidget::cleanup() {
    m_paint.reset();
    m_owner.reset();
}

PinoutPaint* TstPaintWidget::show(const json& pack_json, const QString& name, QSize size) {
    // The selection is filled before the widget exists, because setChipView is given a pointer to
    // this list rather than a copy of it.
    m_owner->sels = m_packs.getPinsDefaultSel(pack_json);
    m_paint = std::make_unique<PinoutPaint>(nullptr, *m_owner, m_language, m_res);
    m_paint->resize(size);
    m_paint->setChipView(name, pack_json, &m_owner->sels);
    m_paint->show();
    // A window that is never exposed only causes a warning; later checks may then fail on their
    // own.
    if (!QTest::qWaitForWindowExposed(m_paint.get()))
        qWarning("the drawing was not exposed");
    return m_paint.get();
}

// ---- construction ----

void TstPaintWidget::takesThePlaceholdersPlace() {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* above = new QLabel(QStringLiteral("above"), &page);
    auto* area = new QWidget(&page);
    area->setMinimumSize(300, 310);
    area->setMaximumSize(2000, 1500);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    layout->addWidget(above);
    layout->addWidget(area);
    QPointer<QWidget> placeholder(area);

    // Given the placeholder and its layout, the drawing takes the placeholder's index, parent,
    // size limits and size policy. It then removes the placeholder from the layout and schedules
    // its deletion.
    PinoutPaint paint(&page, *m_owner, m_language, m_res, area, layout);
    QCOMPARE(layout->indexOf(&paint), 1);
    QCOMPARE(paint.parentWidget(), &page);
    QCOMPARE(paint.minimumSize(), QSize(300, 310));
    QCOMPARE(paint.maximumSize(), QSize(2000, 1500));
    QCOMPARE(paint.sizePolicy(), area->sizePolicy());
    QVERIFY(paint.hasMouseTracking());
    QCOMPARE(layout->indexOf(area), -1);
    // Delivering the deferred deletion shows that the placeholder was deleted through deleteLater
    // and was not kept alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(placeholder.isNull());
}

void TstPaintWidget::nothingWithoutPackage() {
    m_paint = std::make_unique<PinoutPaint>(nullptr, *m_owner, m_language, m_res);
    m_paint->resize(400, 300);
    // An empty json is treated as having no package: nothing is drawn, hovering finds no pin, the
    // box is empty and the picture is null.
    m_paint->setChipView(QStringLiteral("vemo5210"), json(), nullptr);
    QVERIFY(drawnTexts(m_paint.get()).isEmpty());
    moveTo(m_paint.get(), QPoint(200, 150));
    QCOMPARE(m_paint->hoveredPin(), -1);
    QVERIFY(m_paint->descBox().lines.isEmpty());
    QVERIFY(m_paint->getPicture().isNull());
    // Zoom and rotation still work on the empty view, and a later package is drawn.
    m_paint->setScaleView(true);
    m_paint->setRotateView(true);
    m_paint->setChipView(QStringLiteral("vemo5210"), pack("QFN32"), &m_owner->sels);
    // Loading a package starts at rotation 0 even though the empty view was rotated before.
    QCOMPARE(m_paint->rotation(), 0);
    QVERIFY(drawnTexts(m_paint.get()).contains(QStringLiteral("vemo5210")));
}

// ---- zoom, fit, drag, rotation ----

void TstPaintWidget::zoomLimits_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<bool>("in");
    QTest::addColumn<double>("expected");
    // Each step multiplies the scale by 1.1 or 0.9 and keeps it between 0.1 and 10. For example
    // 9.5 * 1.1 = 10.45 becomes 10, and 0.105 * 0.9 = 0.0945 becomes 0.1.
    QTest::newRow("9.5 in") << 9.5 << true << 10.0;
    QTest::newRow("10 in") << 10.0 << true << 10.0;
    QTest::newRow("10 out") << 10.0 << false << 9.0;
    QTest::newRow("1 in") << 1.0 << true << 1.1;
    QTest::newRow("1 out") << 1.0 << false << 0.9;
    QTest::newRow("0.105 out") << 0.105 << false << 0.1;
    QTest::newRow("0.1 out") << 0.1 << false << 0.1;
    QTest::newRow("0.1 in") << 0.1 << true << 0.11;
    // An export fit may leave the scale beyond the limits; zooming further that way does nothing.
    QTest::newRow("20 in") << 20.0 << true << 20.0;
    // 20 * 0.9 = 18 is still above the limit but is kept, because zooming out moves toward the
    // allowed range.
    QTest::newRow("20 out") << 20.0 << false << 18.0;
    QTest::newRow("0.05 out") << 0.05 << false << 0.05;
}

void TstPaintWidget::zoomLimits() {
    QFETCH(double, start);
    QFETCH(bool, in);
    QFETCH(double, expected);
    PinoutPaint* w = show(pack("QFN32"));
    const int S = w->chipLayout().S;
    // setChipSize is the export fit, which does not clamp, so scales outside 0.1 to 10 can be set
    // here.
    w->setChipSize(start * S, start * S);
    QCOMPARE(w->scale(), start);
    w->setScaleView(in);
    QCOMPARE(w->scale(), expected);
}

void TstPaintWidget::wheelZoom_data() {
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<double>("factor");
    QTest::newRow("forward") << QPoint(0, 120) << 1.1;
    QTest::newRow("back") << QPoint(0, -120) << 0.9;
    QTest::newRow("small step back") << QPoint(0, -15) << 0.9;
    QTest::newRow("sideways") << QPoint(120, 0) << 1.0;
}

void TstPaintWidget::wheelZoom() {
    QFETCH(QPoint, delta);
    QFETCH(double, factor);
    PinoutPaint* w = show(pack("QFN48"));
    w->setChipSize(2.0 * w->chipLayout().S, 2.0 * w->chipLayout().S);
    wheel(w, delta);
    // From 2.0, one notch forward gives 2.2, one back gives 1.8, and a sideways turn leaves 2.0.
    QCOMPARE(w->scale(), 2.0 * factor);
    // Many turns stop at the limit.
    for (int i = 0; i < 60; ++i)
        wheel(w, QPoint(0, 120));
    QCOMPARE(w->scale(), kMaxScale);
}

void TstPaintWidget::fitAfterDragReturnsToCentre() {
    PinoutPaint* w = show(pack("QFN48"), QStringLiteral("vemo5212"), QSize(700, 500));
    // The fit uses the smaller side of the 700 x 500 widget.
    const double fit = 500.0 / w->chipLayout().S;
    QCOMPARE(w->scale(), fit);
    QCOMPARE(w->offset(), QPointF());
    w->setScaleView(true);
    const double s = w->scale();

    // A press off the pins drags; the offset is in screen pixels divided by the scale.
    mouse(w, QEvent::MouseButtonPress, QPoint(4, 4), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(w->cursor().shape(), Qt::SizeAllCursor);
    mouse(w, QEvent::MouseMove, QPoint(34, 24), Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, QPoint(64, 44), Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, QPoint(64, 44), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
    // From the press at (4, 4) to the release at (64, 44) is (60, 40) screen pixels; the
    // intermediate move at (34, 24) adds nothing extra.
    QCOMPARE(w->offset(), QPointF(60, 40) / s);
    QCOMPARE(w->hoveredPin(), -1);
    // The pins moved with the chip: pointing where pin 5 now is finds it.
    moveTo(w, blockCentreOnScreen(w->chipLayout(), w->viewState(), 4));
    QCOMPARE(w->hoveredPin(), 4);

    // The fit clears the offset and the zoom, so the chip body's centre maps to within a pixel of
    // the widget centre (350, 250).
    w->setSuitScoleView();
    QCOMPARE(w->offset(), QPointF());
    QCOMPARE(w->scale(), fit);
    const QPoint centre = viewTransform(w->viewState()).map(QRectF(w->chipLayout().body).center()).toPoint();
    QVERIFY(std::abs(centre.x() - 350) <= 1 && std::abs(centre.y() - 250) <= 1);
}

void TstPaintWidget::fitsWhenFirstLaidOut() {
    // The page hands over the chip before it is shown, when the drawing has no size of its own yet.
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* area = new QWidget(&page);
    layout->addWidget(area);
    auto* w = new PinoutPaint(&page, *m_owner, m_language, m_res, area, layout);
    m_owner->sels = m_packs.getPinsDefaultSel(pack("QFN32"));
    w->setChipView(QStringLiteral("vemo5210"), pack("QFN32"), &m_owner->sels);
    page.resize(640, 420);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The chip arrived before the first layout, and the fit still uses the laid-out size: 420 is
    // the smaller side, so the scale is 420 / S.
    QCOMPARE(w->size(), QSize(640, 420));
    QCOMPARE(w->scale(), 420.0 / w->chipLayout().S);
    page.resize(640, 520);
    // Resizes reach the widget through events, so the check retries until the refit has happened.
    QTRY_COMPARE(w->scale(), 520.0 / w->chipLayout().S);
    // Once the user has changed the view, sizes no longer change it.
    w->setScaleView(true);
    const double zoomed = w->scale();
    page.resize(700, 600);
    QTRY_COMPARE(w->size(), QSize(700, 600));
    QCOMPARE(w->scale(), zoomed);
}

void TstPaintWidget::rotationKeepsOffsetAndFindsPins() {
    PinoutPaint* w = show(pack("QFN32"));
    drag(w, QPoint(3, 3), QPoint(23, 13));
    const QPointF offset = w->offset();
    w->setRotateView(true);
    // Each call turns the view by 90 degrees, keeping the angle in 0 to 359: two left turns from
    // 90 give 0 and then 270, and two right turns give 0 and then 90.
    QCOMPARE(w->rotation(), 90);
    QCOMPARE(w->offset(), offset);
    w->setRotateView(false);
    w->setRotateView(false);
    QCOMPARE(w->rotation(), 270);
    w->setRotateView(true);
    w->setRotateView(true);
    QCOMPARE(w->rotation(), 90);
    // After one clockwise turn the chip's bottom pins (9 to 16) are on the left of the screen.
    const ChipLayout& l = w->chipLayout();
    // Index 8 is pin 9, the first of the bottom pins 9 to 16 in the comment above.
    QCOMPARE(l.pin_map[kLeft].front(), 8);
    const QPoint at = blockCentreOnScreen(l, w->viewState(), 8);
    QVERIFY(at.x() < viewTransform(w->viewState()).mapRect(QRectF(l.body)).left());
    moveTo(w, at);
    QCOMPARE(w->hoveredPin(), 8);
}

void TstPaintWidget::hoverRepaintsOnlyOnChange() {
    PinoutPaint* w = show(pack("QFN32"));
    PaintCounter counter;
    w->installEventFilter(&counter);
    // Paints queued while showing are flushed first, so they are not counted as hover repaints.
    settle();
    const ChipLayout& l = w->chipLayout();
    const QPoint p5 = blockCentreOnScreen(l, w->viewState(), 4);

    int before = counter.count;
    moveTo(w, p5);
    QCOMPARE(w->hoveredPin(), 4);
    // The repaint is asynchronous, so the check retries.
    QTRY_VERIFY(counter.count > before);

    // Moving within the same block changes nothing and paints nothing.
    before = counter.count;
    moveTo(w, p5 + QPoint(1, 1));
    moveTo(w, p5 + QPoint(-1, 0));
    settle();
    QCOMPARE(counter.count, before);
    // The box stays where the hover entered the block and is lowered by kBoxDrop; it does not
    // follow small moves inside the block.
    QCOMPARE(w->descBox().pos, p5 + QPoint(0, kBoxDrop));

    moveTo(w, blockCentreOnScreen(l, w->viewState(), 5));
    QCOMPARE(w->hoveredPin(), 5);
    QTRY_VERIFY(counter.count > before);

    // Leaving the widget takes the box away.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
    QCOMPARE(w->hoveredPin(), -1);
    QVERIFY(w->descBox().lines.isEmpty());
}

// ---- pin menu ----

void TstPaintWidget::pinMenuAssigns() {
    PinoutPaint* w = show(pack("QFN32"));
    const ChipLayout& l = w->chipLayout();
    // Pins are indexed from 0 here, while the box, the menu calls and the notifications use the
    // number from 1.
    const int pin = 7; // pin 8: P0.06, UART0_TX, SPI1_CLK
    const QPoint at = blockCentreOnScreen(l, w->viewState(), pin);
    moveTo(w, at);
    QCOMPARE(w->descBox().lines, QStringList{QStringLiteral("8 - Reset state")});

    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(w->clickedPin(), pin);
    QCOMPARE(w->hoveredPin(), -1);
    QVERIFY(w->pinMenu()->isVisible());
    QCOMPARE(menuTexts(w->pinMenu()), (QStringList{"Reset State", "P0.06", "UART0_TX", "SPI1_CLK"}));
    QTRY_VERIFY(!w->pinMenu()->geometry().isEmpty());

    menuEntry(w->pinMenu(), QStringLiteral("UART0_TX"))->trigger();
    QCOMPARE(m_owner->calls.size(), size_t(1));
    QCOMPARE(m_owner->calls[0].pin_num, 8);
    // The function index counts from the first function, P0.06 at 0, so UART0_TX is 1 and the
    // menu's Reset State entry is not counted.
    QCOMPARE(m_owner->calls[0].fun_idx, 1);
    QCOMPARE(m_owner->calls[0].pack, QStringLiteral("QFN32"));
    QCOMPARE(m_owner->sels[pin][FUN_INDEX], 1);
    QCOMPARE(m_owner->notified, std::vector<int>{8});
    QVERIFY(drawnTexts(w).contains(QStringLiteral("UART0_TX")));

    // Moving away and back rebuilds the box for the newly chosen function.
    moveTo(w, QPoint(1, 1));
    moveTo(w, at);
    const QString en = pinout_define::textOf(m_packs.getNumberPinIndexFunEnExplain(8, 1, pack("QFN32")));
    const QString cn = pinout_define::textOf(m_packs.getNumberPinIndexFunCnExplain(8, 1, pack("QFN32")));
    QVERIFY(!en.isEmpty() && !cn.isEmpty());
    QCOMPARE(w->descBox().lines, (QStringList{QStringLiteral("8 - UART0_TX"), en}));
    // The box follows the language mode without any new move, so it is read from the current mode
    // when queried.
    m_language.setMode(0);
    QCOMPARE(w->descBox().lines, (QStringList{QStringLiteral("8 - UART0_TX"), cn}));

    // The same choice again changes nothing, so the page is not told.
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    menuEntry(w->pinMenu(), QStringLiteral("UART0_TX"))->trigger();
    QCOMPARE(m_owner->calls.size(), size_t(2));
    QCOMPARE(m_owner->notified.size(), size_t(1));

    moveTo(w, QPoint(1, 1));
    moveTo(w, at);
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    menuEntry(w->pinMenu(), QStringLiteral("Reset State"))->trigger();
    // Reset State is passed on as function index -1, which also becomes the stored selection.
    QCOMPARE(m_owner->calls.back().fun_idx, -1);
    QCOMPARE(m_owner->sels[pin][FUN_INDEX], -1);
    QCOMPARE(m_owner->notified, (std::vector<int>{8, 8}));
    moveTo(w, QPoint(1, 1));
    moveTo(w, at);
    QCOMPARE(w->descBox().lines, QStringList{QStringLiteral("8 - Reset state")});
    QVERIFY(!drawnTexts(w).contains(QStringLiteral("UART0_TX")));
}

void TstPaintWidget::noMenuOnPowerPin() {
    PinoutPaint* w = show(pack("QFN32"));
    QCOMPARE(m_owner->sels[0][PIN_MODE_IDX], int(POW_PIN));
    // The power pins show their function: VDD on pins 1 and 15, each as pin name and as function.
    QCOMPARE(drawnTexts(w).count(QStringLiteral("VDD")), 4);
    const QPoint at = blockCentreOnScreen(w->chipLayout(), w->viewState(), 0);
    moveTo(w, at);
    QCOMPARE(w->hoveredPin(), 0);
    // The click is still recorded as the clicked pin, but a power pin opens no menu and calls the
    // owner nothing.
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(w->clickedPin(), 0);
    QVERIFY(!w->pinMenu()->isVisible());
    QVERIFY(m_owner->calls.empty());
    // A right click on an assignable pin opens nothing either.
    const QPoint io = blockCentreOnScreen(w->chipLayout(), w->viewState(), 7);
    moveTo(w, io);
    mouse(w, QEvent::MouseButtonPress, io, Qt::RightButton, Qt::RightButton);
    QVERIFY(!w->pinMenu()->isVisible());
    // The right click leaves the hover as it was.
    QCOMPARE(w->hoveredPin(), 7);
}

void TstPaintWidget::padLabelShowsPad() {
    PinoutPaint* w = show(pack("QFN32"));
    // One turn the other way gives rotation 270 before the pad label is located.
    w->setRotateView(false);
    moveTo(w, padLabelOnScreen(w->chipLayout(), w->viewState()));
    // Index 32 follows the 32 numbered pins of QFN32 and names the exposed pad, shown as number
    // 33.
    QCOMPARE(w->hoveredPin(), 32);
    QCOMPARE(w->descBox().lines.value(0), QStringLiteral("33 - VSS_EP"));
}

// ---- what is drawn ----

void TstPaintWidget::longPinNameDrawnShort() {
    json p = pack("QFN32");
    // Function 0 of pin index 3 gets the seven-character name P0.02_X, which the drawing is
    // expected to show as P0.02.. instead.
    p["pins_info"][3]["fun"][0][0] = "P0.02_X";
    PinoutPaint* w = show(p);
    const QStringList texts = drawnTexts(w);
    QVERIFY(texts.contains(QStringLiteral("P0.02..")));
    QVERIFY(!texts.contains(QStringLiteral("P0.02_X")));
    // The menu keeps the whole name.
    const QPoint at = blockCentreOnScreen(w->chipLayout(), w->viewState(), 3);
    moveTo(w, at);
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // Entry 1 is the first function after Reset State, and the menu shows the name in full.
    QCOMPARE(menuTexts(w->pinMenu()).value(1), QStringLiteral("P0.02_X"));
}

void TstPaintWidget::emptyChipNameDrawsNoName() {
    PinoutPaint* w = show(pack("QFN32"), QString());
    const QStringList texts = drawnTexts(w);
    QVERIFY(texts.contains(QStringLiteral("QFN32")));
    // Besides the package name, no empty string is drawn, and a picture is still produced.
    QVERIFY(!texts.contains(QString()));
    QVERIFY(!w->getPicture().isNull());
}

void TstPaintWidget::sharedPackageKeepsView() {
    PinoutPaint* w = show(pack("QFN48"), QStringLiteral("vemo5212"));
    w->setScaleView(true);
    w->setScaleView(true);
    w->setRotateView(true);
    drag(w, QPoint(2, 2), QPoint(32, -8));
    const double s = w->scale();
    const QPointF offset = w->offset();
    QVERIFY(offset != QPointF());

    // The other chip of the package comes with the page's fresh default selection (another list).
    PinSels other = m_packs.getPinsDefaultSel(pack("QFN48"));
    other[7][FUN_INDEX] = 1; // pin 8: UART0_TX
    const json copy = pack("QFN48");
    // The json is a separate copy with the same content, and the scale, rotation and offset are
    // kept. The widget uses the new selection list from here on.
    w->setChipView(QStringLiteral("vemo5220"), copy, &other);
    QCOMPARE(w->scale(), s);
    QCOMPARE(w->rotation(), 90);
    QCOMPARE(w->offset(), offset);
    QCOMPARE(w->chipName(), QStringLiteral("vemo5220"));
    QStringList texts = drawnTexts(w);
    QVERIFY(texts.contains(QStringLiteral("vemo5220")));
    QVERIFY(!texts.contains(QStringLiteral("vemo5212")));
    QVERIFY(texts.contains(QStringLiteral("UART0_TX")));
    // A change of the page's list shows at the next paint.
    other[7][FUN_INDEX] = 2;
    texts = drawnTexts(w);
    QVERIFY(texts.contains(QStringLiteral("SPI1_CLK")));
    QVERIFY(!texts.contains(QStringLiteral("UART0_TX")));

    // Another package starts afresh.
    PinSels qfn32 = m_packs.getPinsDefaultSel(pack("QFN32"));
    // A different package resets rotation and offset and fits again to 500 / S.
    w->setChipView(QStringLiteral("vemo5210"), pack("QFN32"), &qfn32);
    QCOMPARE(w->rotation(), 0);
    QCOMPARE(w->offset(), QPointF());
    QCOMPARE(w->scale(), 500.0 / w->chipLayout().S);
}

void TstPaintWidget::pictureAndExportFit() {
    PinoutPaint* w = show(pack("QFN32"));
    const QImage plain = w->getPicture().toImage();
    // The picture side is S times the current scale, rounded, and does not depend on the widget
    // size.
    const int fit_side = qRound(w->chipLayout().S * w->scale());
    QCOMPARE(plain.size(), QSize(fit_side, fit_side));
    // The drag offset is not in the picture.
    drag(w, QPoint(2, 2), QPoint(42, 22));
    // The picture is drawn without the drag offset, so it is identical to the one before the drag.
    QCOMPARE(w->getPicture().toImage(), plain);
    // A zoomed view gives a larger picture, also where the chip no longer fits the widget.
    w->setScaleView(true);
    w->setScaleView(true);
    const int side = qRound(w->chipLayout().S * w->scale());
    // Two zoom steps make the chip larger than the 500 pixel high widget, yet the picture still
    // holds the whole chip.
    QVERIFY(side > w->height());
    QCOMPARE(w->getPicture().size(), QSize(side, side));
    w->setRotateView(true);
    QVERIFY(w->getPicture().toImage() != plain);

    // The export fit: rotation 0, no offset, the scale of the box even past the zoom limit.
    w->setChipSize(1200, 1200);
    QCOMPARE(w->rotation(), 0);
    QCOMPARE(w->offset(), QPointF());
    QCOMPARE(w->scale(), 1200.0 / w->chipLayout().S);
    QCOMPARE(w->getPicture().size(), QSize(1200, 1200));
    w->setChipSize(30.0 * w->chipLayout().S, 20.0 * w->chipLayout().S);
    // For a 30 S by 20 S box the smaller side decides, so the scale is 20, twice the zoom limit.
    QCOMPARE(w->scale(), 20.0);
}

void TstPaintWidget::enable() {
    PinoutPaint* w = show(pack("SIP20"), QStringLiteral("vemo5211"));
    // The widget's enabled state follows the flag passed in.
    w->sendEnable(false);
    QVERIFY(!w->isEnabled());
    w->sendEnable(true);
    QVERIFY(w->isEnabled());
}

QTEST_MAIN(TstPaintWidget)
#include "tst_paint_widget.moc"
