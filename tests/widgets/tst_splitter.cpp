/*
 * Tests Splitter and its SplitterHandle, whose clickable handles carry two arrow buttons that
 * collapse and restore the panes on either side. makeSplitter builds a shown splitter with exact
 * pane sizes and clickable handles, clickable fetches such a handle, and click and sendMove drive
 * its mouse handling, so the hit test and signal wiring run for real. The tests cover collapse and
 * restore with remembered sizes, handle width limits and the style sheet, which handles become
 * clickable, the computed button and arrow geometry, button hit testing, and dragging.
 */
#include "splitter.h"

#include <QMouseEvent>
#include <QtTest>
#include <memory>

namespace {

// The handle thickness. makeSplitter adds it once per gap so the panes fill the splitter exactly.
constexpr int kHandle = 8;

/// A shown splitter with `sizes.size()` empty panes of exactly those sizes; every handle between panes
/// is clickable with `mode`.
std::unique_ptr<Splitter> makeSplitter(Qt::Orientation o, const QList<int>& sizes, int mode = 0, int across = 300) {
    // Handle 0, before the first pane, is never made clickable. Calling setNextAddClick before
    // every later pane makes each gap handle clickable.
    auto s = std::make_unique<Splitter>(o);
    s->setHandleWidth(kHandle);
    for (int i = 0; i < sizes.size(); ++i) {
        if (i > 0)
            s->setNextAddClick(mode);
        s->addWidget(new QWidget);
    }
    int total = 0;
    for (int v : sizes)
        total += v;
    // For example, {200, 600} gives 200 + 600 + 8 = 808. Sizes are set after show so the requested
    // values hold exactly.
    total += kHandle * (sizes.size() - 1);
    s->resize(o == Qt::Horizontal ? QSize(total, across) : QSize(across, total));
    s->show();
    s->setSizes(sizes);
    return s;
}

// Returns null for a plain handle that has no buttons.
SplitterHandle* clickable(Splitter* s, int idx) {
    return qobject_cast<SplitterHandle*>(s->handle(idx));
}

/// Presses and releases the left button at `along` on the handle, in the middle across it.
void click(SplitterHandle* h, int along) {
    // The click lands at the middle of the handle's thickness and at the given distance along its
    // length.
    const int across = h->orientation() == Qt::Horizontal ? h->width() / 2 : h->height() / 2;
    const QPoint p = h->orientation() == Qt::Horizontal ? QPoint(across, along) : QPoint(along, across);
    QTest::mousePress(h, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(h, Qt::LeftButton, Qt::NoModifier, p);
}

// The event is built by hand so that the currently held buttons are part of the move.
void sendMove(QWidget* w, const QPoint& local, Qt::MouseButtons buttons) {
    QMouseEvent e(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

using Sizes = QList<int>;

} // namespace

class TstSplitter : public QObject {
    Q_OBJECT
private slots:
    void collapseRestore_data();
    void collapseRestore();
    void rememberedSizeTooLargeGivesHalf();
    void handleWidth_data();
    void handleWidth();
    void onlyNextHandleIsClickable();
    void geometry_data();
    void geometry();
    void pressHitsButtons_data();
    void pressHitsButtons();
    void noDragFromButtons();
};

void TstSplitter::collapseRestore_data() {
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<Sizes>("start");
    QTest::addColumn<int>("idx");
    QTest::addColumn<QString>("clicks");     // L or R per click, on handle idx
    QTest::addColumn<QList<Sizes>>("after"); // sizes after each click
    QTest::addColumn<Sizes>("remembered");   // at the end
    const auto H = Qt::Horizontal;
    QTest::newRow("left collapses before, right restores it")
        << H << Sizes{200, 600} << 1 << "LR" << QList<Sizes>{{0, 800}, {200, 600}} << Sizes{200, 0};
    QTest::newRow("right collapses after, left restores it")
        << H << Sizes{200, 600} << 1 << "RL" << QList<Sizes>{{800, 0}, {200, 600}} << Sizes{0, 600};
    QTest::newRow("left on a collapsed before does nothing")
        << H << Sizes{0, 800} << 1 << "L" << QList<Sizes>{{0, 800}} << Sizes{0, 0};
    QTest::newRow("right on a collapsed after does nothing")
        << H << Sizes{800, 0} << 1 << "R" << QList<Sizes>{{800, 0}} << Sizes{0, 0};
    // With nothing remembered, restoring gives the pane half the space: {801, 0} becomes 400 for
    // the after pane and 401 for the before pane. Remembered sizes are indexed by the collapsed
    // pane; in "three panes, second handle", L on handle 2 collapses pane 1 and stores 200 at
    // index 1.
    QTest::newRow("restore after without memory takes half")
        << H << Sizes{801, 0} << 1 << "L" << QList<Sizes>{{401, 400}} << Sizes{0, 0};
    QTest::newRow("restore before without memory takes half")
        << H << Sizes{0, 801} << 1 << "R" << QList<Sizes>{{400, 401}} << Sizes{0, 0};
    QTest::newRow("left twice: collapse, then nothing")
        << H << Sizes{300, 500} << 1 << "LL" << QList<Sizes>{{0, 800}, {0, 800}} << Sizes{300, 0};
    QTest::newRow("right then right again restores nothing")
        << H << Sizes{300, 500} << 1 << "RR" << QList<Sizes>{{800, 0}, {800, 0}} << Sizes{0, 500};
    QTest::newRow("three panes, second handle")
        << H << Sizes{100, 200, 500} << 2 << "LR" << QList<Sizes>{{100, 0, 700}, {100, 200, 500}} << Sizes{0, 200, 0};
    QTest::newRow("three panes, first handle right")
        << H << Sizes{100, 200, 500} << 1 << "RL" << QList<Sizes>{{300, 0, 500}, {100, 200, 500}} << Sizes{0, 200, 0};
    QTest::newRow("vertical: up collapses the top pane")
        << Qt::Vertical << Sizes{120, 480} << 1 << "LR" << QList<Sizes>{{0, 600}, {120, 480}} << Sizes{120, 0};
    QTest::newRow("vertical: down collapses the bottom pane")
        << Qt::Vertical << Sizes{120, 480} << 1 << "RL" << QList<Sizes>{{600, 0}, {120, 480}} << Sizes{0, 480};
}

void TstSplitter::collapseRestore() {
    QFETCH(Qt::Orientation, orientation);
    QFETCH(Sizes, start);
    QFETCH(int, idx);
    QFETCH(QString, clicks);
    QFETCH(QList<Sizes>, after);
    QFETCH(Sizes, remembered);
    // Each row runs in modes 0, 1 and 2. The mode moves the buttons along the handle, but collapse
    // and restore must behave the same in every mode.
    for (int mode : {0, 1, 2}) {
        auto s = makeSplitter(orientation, start, mode);
        QCOMPARE(s->sizes(), start);
        SplitterHandle* h = clickable(s.get(), idx);
        QVERIFY(h);
        QCOMPARE(h->index(), idx);
        for (int i = 0; i < clicks.size(); ++i) {
            // Through the real buttons, so the handle's wiring and hit test are part of the test.
            const int top = h->geometry().top;
            // top + 2 falls inside the left (or up) button, and top + buttonHeight + 2 inside the
            // right (or down) one.
            click(h, clicks.at(i) == QLatin1Char('L') ? top + 2 : top + h->buttonHeight() + 2);
            QCOMPARE(s->sizes(), after.at(i));
        }
        QCOMPARE(s->handlesSize(), remembered);
    }
}

void TstSplitter::rememberedSizeTooLargeGivesHalf() {
    auto s = makeSplitter(Qt::Horizontal, {900, 100});
    // Collapsing the before pane remembers its 900.
    s->onLeftClicked(1);
    QCOMPARE(s->sizes(), (Sizes{0, 1000}));
    QCOMPARE(s->handlesSize().value(0), 900);
    // The window shrinks: the remembered 900 no longer fits beside the other pane.
    s->resize(800 + kHandle, 300);
    QCOMPARE(s->sizes(), (Sizes{0, 800}));
    s->onRightClicked(1);
    QCOMPARE(s->sizes(), (Sizes{400, 400}));

    // Dragging never changes what was remembered.
    s->setSizes({300, 500});
    s->onRightClicked(1);
    QCOMPARE(s->sizes(), (Sizes{800, 0}));
    s->onLeftClicked(1);
    QCOMPARE(s->sizes(), (Sizes{300, 500}));
    // The 900 survives the drag via setSizes; the 500 comes from the later right-click collapse.
    QCOMPARE(s->handlesSize(), (Sizes{900, 500}));

    // Out-of-range indexes are ignored.
    s->onLeftClicked(0);
    s->onRightClicked(2);
    s->onLeftClicked(-1);
    QCOMPARE(s->sizes(), (Sizes{300, 500}));
}

void TstSplitter::handleWidth_data() {
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("style");
    // The width is clamped to at least 3, and the border radius is the width halved with integer
    // division: 3 gives 1, and both 8 and 9 give 4.
    QTest::newRow("below minimum") << 1 << 3 << "QSplitter::handle{background:rgba(0,191,255,100);border-radius:1px;}";
    QTest::newRow("negative") << -5 << 3 << "QSplitter::handle{background:rgba(0,191,255,100);border-radius:1px;}";
    QTest::newRow("minimum") << 3 << 3 << "QSplitter::handle{background:rgba(0,191,255,100);border-radius:1px;}";
    QTest::newRow("faces' width") << 8 << 8 << "QSplitter::handle{background:rgba(0,191,255,100);border-radius:4px;}";
    QTest::newRow("odd") << 9 << 9 << "QSplitter::handle{background:rgba(0,191,255,100);border-radius:4px;}";
}

void TstSplitter::handleWidth() {
    QFETCH(int, asked);
    QFETCH(int, width);
    QFETCH(QString, style);
    Splitter s;
    QCOMPARE(s.styleSheet(), QStringLiteral("QSplitter::handle{background:rgba(0,191,255,100);border-radius:%1px;}")
                                 .arg(s.handleWidth() / 2));
    s.addWidget(new QWidget);
    // This handle exists before setHandleWidth and must still take the new width: arrowWidth
    // equals the width and buttonHeight is twice it.
    s.setNextAddClick(1, Qt::red);
    s.addWidget(new QWidget);
    s.setHandleWidth(asked);
    QCOMPARE(s.handleWidth(), width);
    QCOMPARE(s.styleSheet(), style);
    auto* made_before = clickable(&s, 1);
    QVERIFY(made_before);
    QCOMPARE(made_before->arrowWidth(), width);
    QCOMPARE(made_before->buttonHeight(), 2 * width);
    QCOMPARE(made_before->mode(), 1);
    QCOMPARE(made_before->color(), QColor(Qt::red));
    // A handle added after the change also picks up the width.
    s.setNextAddClick(2);
    s.addWidget(new QWidget);
    QCOMPARE(clickable(&s, 2)->arrowWidth(), width);
    QCOMPARE(clickable(&s, 2)->buttonHeight(), 2 * width);
}

void TstSplitter::onlyNextHandleIsClickable() {
    Splitter s;
    s.addWidget(new QWidget);
    // setNextAddClick applies only to the next addWidget, so handle 1 is clickable and handle 2 is
    // plain.
    s.setNextAddClick(2);
    s.addWidget(new QWidget);
    s.addWidget(new QWidget);
    // itemsHandle and handlesSize have one entry per pane, including the unused handle 0.
    QCOMPARE(s.itemsHandle().size(), 3);
    QCOMPARE(s.handlesSize(), (Sizes{0, 0, 0}));
    QVERIFY(!clickable(&s, 0));
    QVERIFY(clickable(&s, 1));
    QVERIFY(!clickable(&s, 2));
    QCOMPARE(s.itemsHandle().at(1), s.handle(1));
    QCOMPARE(clickable(&s, 1)->mode(), 2);
    QVERIFY(clickable(&s, 1)->hasMouseTracking());
    // The default arrow colour is dark gray, and mouse tracking is on so hovering can change the
    // cursor.
    QCOMPARE(clickable(&s, 1)->color(), QColor(Qt::darkGray));
}

void TstSplitter::geometry_data() {
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("top");
    QTest::addColumn<QRect>("first");
    QTest::addColumn<QPolygon>("first_arrow");
    QTest::addColumn<QPolygon>("second_arrow");
    // A handle 8 thick and 300 long with arrow width 8: buttons 16 long.
    QTest::newRow("mode 0 draws half a handle lower")
        << Qt::Horizontal << 0 << 0 << QRect(0, 0, 8, 16) << QPolygon({{6, 5}, {1, 12}, {6, 19}})
        << QPolygon({{1, 21}, {6, 28}, {1, 35}});
    // The two buttons span 32 of the 300 px: mode 1 centres them at (300 - 32) / 2 = 134, and mode
    // 2 ends them at 300 - 32 = 268. Compared with mode 1's offsets of +1..+15, mode 0's arrows
    // sit 4 px lower, at 5..19.
    QTest::newRow("mode 1 centred") << Qt::Horizontal << 1 << 134 << QRect(0, 134, 8, 16)
                                    << QPolygon({{6, 135}, {1, 142}, {6, 149}})
                                    << QPolygon({{1, 151}, {6, 158}, {1, 165}});
    QTest::newRow("mode 2 at the end") << Qt::Horizontal << 2 << 268 << QRect(0, 268, 8, 16)
                                       << QPolygon({{6, 269}, {1, 276}, {6, 283}})
                                       << QPolygon({{1, 285}, {6, 292}, {1, 299}});
    QTest::newRow("vertical mode 1: up and down arrows")
        << Qt::Vertical << 1 << 134 << QRect(134, 0, 16, 8) << QPolygon({{135, 6}, {142, 1}, {149, 6}})
        << QPolygon({{151, 1}, {158, 6}, {165, 1}});
}

void TstSplitter::geometry() {
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, mode);
    QFETCH(int, top);
    QFETCH(QRect, first);
    QFETCH(QPolygon, first_arrow);
    QFETCH(QPolygon, second_arrow);
    const QSize size = orientation == Qt::Horizontal ? QSize(8, 300) : QSize(300, 8);
    // With arrow width 8 each button is 16 long, so the second rectangle is the first shifted 16
    // along the handle.
    const auto g = SplitterHandle::computeGeometry(orientation, size, 8, mode);
    QCOMPARE(g.top, top);
    QCOMPARE(g.first, first);
    QCOMPARE(g.second, orientation == Qt::Horizontal ? first.translated(0, 16) : first.translated(16, 0));
    QCOMPARE(g.first_arrow, first_arrow);
    QCOMPARE(g.second_arrow, second_arrow);

    // The handle paints its arrows where the geometry says.
    auto s = makeSplitter(orientation, {200, 600}, mode);
    auto* h = clickable(s.get(), 1);
    QCOMPARE(h->size(), size);
    // The pixel at the centre of the first arrow's bounding box must be the default dark gray,
    // showing that the arrow is drawn where the geometry places it.
    const QImage img = h->grab().toImage();
    const QPoint centre = g.first_arrow.boundingRect().center();
    QCOMPARE(img.pixelColor(centre), QColor(Qt::darkGray));
}

void TstSplitter::pressHitsButtons_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("offset"); // from the button area's top
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    // Offsets are measured from the top of the buttons: 0 to 16 hit the left button, 17 to 32 the
    // right, and -1 and 33 hit neither.
    QTest::newRow("first pixel") << 0 << 0 << 1 << 0;
    QTest::newRow("end of the left button") << 1 << 16 << 1 << 0;
    QTest::newRow("start of the right button") << 1 << 17 << 0 << 1;
    QTest::newRow("end of the right button") << 2 << 32 << 0 << 1;
    QTest::newRow("beyond the buttons") << 1 << 33 << 0 << 0;
    QTest::newRow("before the buttons") << 1 << -1 << 0 << 0;
}

void TstSplitter::pressHitsButtons() {
    QFETCH(int, mode);
    QFETCH(int, offset);
    QFETCH(int, left);
    QFETCH(int, right);
    for (auto o : {Qt::Horizontal, Qt::Vertical}) {
        auto s = makeSplitter(o, {200, 600}, mode);
        auto* h = clickable(s.get(), 1);
        const int top = h->geometry().top;
        // Points outside the handle's 300 px length cannot be clicked, so those cases are skipped.
        if (top + offset < 0 || top + offset >= 300)
            continue;
        QSignalSpy l(h, &SplitterHandle::left_clicked);
        QSignalSpy r(h, &SplitterHandle::right_clicked);
        click(h, top + offset);
        QCOMPARE(l.count(), left);
        QCOMPARE(r.count(), right);
        if (left)
            QCOMPARE(l.at(0).at(0).toInt(), 1);
        if (right)
            QCOMPARE(r.at(0).at(0).toInt(), 1);
    }
}

void TstSplitter::noDragFromButtons() {
    for (auto o : {Qt::Horizontal, Qt::Vertical}) {
        // Mode 2 puts the buttons at 268 and beyond, so a point 50 along is clear of them and one
        // 290 along is over them.
        auto s = makeSplitter(o, {200, 600}, 2);
        auto* h = clickable(s.get(), 1);
        auto at = [o](int across, int along) {
            return o == Qt::Horizontal ? QPoint(across, along) : QPoint(along, across);
        };
        // Hovering: a split cursor away from the buttons, a plain one over them.
        sendMove(h, at(4, 50), Qt::NoButton);
        QCOMPARE(h->cursor().shape(), o == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
        sendMove(h, at(4, 290), Qt::NoButton);
        QCOMPARE(h->cursor().shape(), Qt::ArrowCursor);

        // A drag started away from the buttons moves the division...
        QTest::mousePress(h, Qt::LeftButton, Qt::NoModifier, at(4, 50));
        // Moving 50 px across from the press point moves the division from 200 to 250.
        sendMove(h, at(54, 50), Qt::LeftButton);
        QCOMPARE(s->sizes(), (Sizes{250, 550}));
        // ...but not while the pointer is over the buttons.
        sendMove(h, at(104, 290), Qt::LeftButton);
        QCOMPARE(s->sizes(), (Sizes{250, 550}));
        QTest::mouseRelease(h, Qt::LeftButton, Qt::NoModifier, at(4, 50));
    }
}

QTEST_MAIN(TstSplitter)
#include "tst_splitter.moc"
