/*
 * Checks the RSSI bar chart at two levels: the pure layout computed by Layout::compute from an
 * Input of size, dBm range, label sizes and values, and the RfRssiPaint widget, which keeps a
 * window of recent scans, derives the newest and maximum value per channel and turns them into a
 * layout, a painted picture and tool tips. initTestCase loads the texts once. init then builds a
 * fresh 800 x 500 chart for each case, so kept scans, range and scale never carry over between
 * cases. Widget cases feed scans through addOnceRssiDatas before reading layout(), getPicture() or
 * toolTipAt().
 */
#include "language_ctrl.h"
#include "rf_rssi_paint_layout.h"
#include "rf_rssi_paint_widget.h"

#include <QtTest>

#include <memory>

using Layout = RfRssiPaintLayout;

namespace {
// Sets only size and dBm range, so no bars are laid out. The 800 x 500 default equals the widget
// size set in init, which is why the same pixel numbers hold for both layoutFor results and widget
// layouts.
Layout layoutFor(int min_dbm, int max_dbm, int w = 800, int h = 500) {
    Layout::Input in;
    in.width = w;
    in.height = h;
    in.min_dbm = min_dbm;
    in.max_dbm = max_dbm;
    return Layout::compute(in);
}

// One scan of n equal values; n = 40 fills the default full channel range.
QVector<int> scan(int n, int value) {
    return QVector<int>(n, value);
}
} // namespace

class TstRfRssiChart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void frameAndChannelAxis();
    void narrowChartThinsFrequencies();
    void marks_data();
    void marks();
    void barHeights_data();
    void barHeights();
    void maximumOverLastScans();
    void newestEqualToMaximum();
    void barColumns();
    void dataMustCoverTheRange();
    void rangeChangeClears();
    void loweringTheLimitKeepsNewest();
    void advertisingChannelsGreen();
    void zeroRange();
    void pictureAndToolTip();

private:
    // Every chart is built from these texts, which live as long as the test object.
    LanguageControl m_texts;
    std::unique_ptr<RfRssiPaint> m_chart;
};

void TstRfRssiChart::initTestCase() {
    // Loading must succeed before any chart is built; the expected strings, such as the tool tip
    // text, are checked in the mode set here.
    QVERIFY(m_texts.load());
    m_texts.setMode(1);
}

void TstRfRssiChart::init() {
    // A new chart per case resets kept scans, channel range and scale. The resize makes its layout
    // match layoutFor's default size.
    m_chart = std::make_unique<RfRssiPaint>(m_texts);
    m_chart->resize(800, 500);
}

void TstRfRssiChart::frameAndChannelAxis() {
    const Layout l = layoutFor(-110, -20);
    // The frame's bottom edge is 24 + 424 = 448, the baseline that bar, mark and label positions
    // in later cases are measured from.
    QCOMPARE(l.frame, QRect(52, 24, 743, 424));
    QCOMPARE(int(l.channel_ticks.size()), 40);
    // Slot width (743 - 10) / 40 = 18.325.
    QCOMPARE(l.channel_ticks[0].x, 57 + 9);
    // The inner plot starts at 57, 5 pixels inside the frame. The last tick sits 39.5 slots in:
    // 39.5 * 18.325 = 723.8, truncated to 723.
    QCOMPARE(l.channel_ticks[39].x, 57 + 723);
    QCOMPARE(l.channel_ticks[0].tick, QLine(66, 448, 66, 453));
    // Frequencies run 2402 + 2 * channel, so channel 12 gives 2426 and channel 39 gives 2480.
    QCOMPARE(l.channel_ticks[0].label.text, QStringLiteral("2402"));
    QCOMPARE(l.channel_ticks[39].label.text, QStringLiteral("2480"));
    QCOMPARE(l.channel_ticks[12].label.text, QStringLiteral("2426"));
    QCOMPARE(l.channel_ticks[0].label.anchor, QPoint(66, 448 + 5 + 14));
    QVERIFY(l.channel_ticks[0].label.rotated);
    QCOMPARE(l.x_title_anchor.anchor, QPoint(400, 500 - 5 - 7));
    QCOMPARE(l.y_title_anchor.anchor, QPoint(12, 250));
    QVERIFY(l.y_title_anchor.rotated);
    QCOMPARE(l.legend_new_blue, QRect(52, 5, 42, 14));
    QCOMPARE(l.legend_new_green, QRect(99, 5, 42, 14));
    QCOMPARE(l.legend_new_text.anchor, QPoint(146, 12));
    // The maximum legend starts 371 pixels right of the frame's left edge, half of 743 rounded
    // down.
    QCOMPARE(l.legend_max_blue, QRect(52 + 371, 5, 42, 14));
    // Text follows two 42-pixel swatches, each with a 5-pixel gap: 42 + 5 + 42 + 5 = 94, matching
    // the new-scan legend text at 52 + 94 = 146.
    QCOMPARE(l.legend_max_text.anchor, QPoint(52 + 371 + 94, 12));
    for (const auto& t : l.channel_ticks)
        QVERIFY(t.shown);
}

// label_step is how many ticks share one shown label, chosen by comparing the slot width with
// label_extent: at 800 wide every label fits, while at 500 wide only every second one does.
void TstRfRssiChart::narrowChartThinsFrequencies() {
    Layout::Input in;
    in.height = 500;
    in.label_extent = 15;
    in.width = 800; // slots of 18.3 pixels: every frequency fits
    QCOMPARE(Layout::compute(in).label_step, 1);
    in.width = 500; // the narrowest the face allows: slots of 10.8 pixels
    const Layout narrow = Layout::compute(in);
    QCOMPARE(narrow.label_step, 2);
    QCOMPARE(int(narrow.channel_ticks.size()), 40); // every tick stays
    for (int i = 0; i < 40; ++i)
        QCOMPARE(narrow.channel_ticks[i].shown, i % 2 == 0);
    in.width = 57; // no plot at all
    QCOMPARE(Layout::compute(in).label_step, 40);

    // Value labels wider than their bar and its gap are left out; the tip still tells the value.
    in.newest = QVector<int>(40, -99);
    in.maximum = QVector<int>(40, -48);
    // Channel 1's maximum of -100 makes its label three digits wide; labels show the value without
    // its sign.
    in.maximum[1] = -100;
    // With 7 pixels per digit, a two-digit label needs 14 pixels and a three-digit label needs 21.
    in.digit_width = 7;
    in.width = 800; // bars 16 or 17 pixels wide
    Layout wide = Layout::compute(in);
    QVERIFY(wide.bars[0].labelled);  // "48": 14 pixels
    QVERIFY(!wide.bars[1].labelled); // "100": 21 pixels
    in.width = 500;                  // bars 9 or 10 pixels wide
    Layout thin = Layout::compute(in);
    QVERIFY(!thin.bars[0].labelled);
    QVERIFY(!thin.bars[0].max_bar.isEmpty()); // the bars themselves stay
}

void TstRfRssiChart::marks_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("step");
    QTest::addColumn<QVector<int>>("values");
    // R = 90, floor(R / 5) = 18: a mark every 10 dB.
    QTest::newRow("-110..-20") << -110 << -20 << 10 << QVector<int>{-110, -100, -90, -80, -70, -60, -50, -40, -30, -20};
    QVector<int> ones;
    for (int v = -60; v <= -40; ++v)
        ones << v;
    QTest::newRow("-60..-40: every dB") << -60 << -40 << 1 << ones;
    QTest::newRow("-50..-20: multiples of 5") << -50 << -20 << 5 << QVector<int>{-50, -45, -40, -35, -30, -25, -20};
    // R = 110 gives a step of 20. Marks fall on multiples of the step, so the first one is -100,
    // not the minimum of -110.
    QTest::newRow("-110..0") << -110 << 0 << 20 << QVector<int>{-100, -80, -60, -40, -20, 0};
    // R = 50 gives a step of 10.
    QTest::newRow("-100..-50: step 10") << -100 << -50 << 10 << QVector<int>{-100, -90, -80, -70, -60, -50};
    QTest::newRow("-41..-37: floored remainder") << -41 << -37 << 1 << QVector<int>{-41, -40, -39, -38, -37};
}

void TstRfRssiChart::marks() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, step);
    QFETCH(QVector<int>, values);
    const Layout l = layoutFor(min, max);
    QCOMPARE(l.mark_step, step);
    QVector<int> got;
    for (const auto& m : l.marks) {
        got << m.dbm;
        // Mirrors the layout's mapping: the baseline 448 minus the floored share of 424 pixels.
        // For example, -60 in -110..-20 gives 448 - floor(50 * 424 / 90) = 448 - 235 = 213.
        const int y = 448 - static_cast<int>(std::floor(double(m.dbm - min) * 424 / (max - min)));
        // Ticks run from 5 pixels left of the frame's edge at 52 to the edge; their labels are
        // anchored 14 pixels further left.
        QCOMPARE(m.tick, QLine(47, y, 52, y));
        QCOMPARE(m.label.anchor, QPoint(47 - 14, y));
        QCOMPARE(m.label.text, QString::number(m.dbm));
    }
    QCOMPARE(got, values);
}

void TstRfRssiChart::barHeights_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("height");
    // Plot height at 800 x 500: 424 pixels over -110..-20.
    QTest::newRow("-15 above the top fills the height") << -15 << 424;
    QTest::newRow("-20 at the top") << -20 << 424;
    QTest::newRow("-65 halfway") << -65 << 212;
    // (-67 + 110) * 424 / 90 = 202.6, floored to 202.
    QTest::newRow("-67") << -67 << 202;
    QTest::newRow("-110 at the bottom") << -110 << 0;
    QTest::newRow("-115 below the bottom") << -115 << 0;
}

void TstRfRssiChart::barHeights() {
    QFETCH(int, value);
    QFETCH(int, height);
    // A full-range scan of one value; bar 5 stands for any channel.
    m_chart->addOnceRssiDatas(scan(40, value));
    const Layout l = m_chart->layout();
    QCOMPARE(int(l.bars.size()), 40);
    const Layout::Bar& b = l.bars[5];
    QCOMPARE(b.new_bar.height(), height);
    // A zero-height bar counts as empty and carries no label.
    QCOMPARE(b.new_bar.isEmpty(), height == 0);
    if (height > 0)
        QCOMPARE(b.new_bar.bottom(), 447); // filled down to the frame's bottom edge at 448
    // Only one scan: newest and maximum agree, so no translucent bar; the label rides on the bar.
    QVERIFY(b.max_bar.isEmpty());
    QCOMPARE(b.labelled, height > 0);
    if (height > 0) {
        // The label shows the value without its sign, so -65 reads 65.
        QCOMPARE(b.label.text, QString::number(std::abs(value)));
        QCOMPARE(b.label.anchor.y(), 448 - height);
        QCOMPARE(b.label.align, Layout::Align::CentreTop);
    }
}

void TstRfRssiChart::maximumOverLastScans() {
    // A scale left at std::nullopt stays at -110..-20, as the heights checked below show. The
    // range is channel 0 alone and the window keeps 3 scans.
    m_chart->initData({std::nullopt, std::nullopt, 0, 0, 3});
    // Four scans into a window of three drop -80, leaving -50, -70 and -90, with -90 the newest.
    for (int v : {-80, -50, -70, -90})
        m_chart->addOnceRssiDatas({v});
    QCOMPARE(m_chart->keptScans(), 3);
    QCOMPARE(m_chart->newest(), QVector<int>{-90});
    QCOMPARE(m_chart->maximum(), QVector<int>{-50});
    const Layout l = m_chart->layout();
    QCOMPARE(int(l.bars.size()), 1);
    const Layout::Bar& b = l.bars[0];
    QCOMPARE(b.channel, 0);
    QCOMPARE(b.newest, -90);
    QCOMPARE(b.maximum, -50);
    QCOMPARE(b.max_bar.height(), 282); // floor(424 * 60 / 90)
    QCOMPARE(b.new_bar.height(), 94);  // floor(424 * 20 / 90)
    QCOMPARE(b.label.text, QStringLiteral("50"));
    // A fourth scan drops -50 from the window: the maximum falls to -70.
    m_chart->addOnceRssiDatas({-95});
    QCOMPARE(m_chart->maximum(), QVector<int>{-70});
}

void TstRfRssiChart::newestEqualToMaximum() {
    // Channels 10 and 11, so each scan carries two values.
    m_chart->initData({std::nullopt, std::nullopt, 10, 11, 30});
    m_chart->addOnceRssiDatas({-70, -80});
    m_chart->addOnceRssiDatas({-60, -90});
    const Layout l = m_chart->layout();
    QCOMPARE(int(l.bars.size()), 2);
    // Channel 10: newest -60 is the maximum: the opaque bar alone, with its label.
    QVERIFY(l.bars[0].max_bar.isEmpty());
    QVERIFY(!l.bars[0].new_bar.isEmpty());
    QCOMPARE(l.bars[0].label.text, QStringLiteral("60"));
    // Channel 11: newest -90 under the maximum -80.
    QVERIFY(!l.bars[1].max_bar.isEmpty());
    // The label follows the maximum, not the newest value.
    QVERIFY(l.bars[1].new_bar.height() < l.bars[1].max_bar.height());
    QCOMPARE(l.bars[1].label.text, QStringLiteral("80"));
}

void TstRfRssiChart::barColumns() {
    const Layout l = layoutFor(-110, -20);
    // Inner plot 57..790 shared by 40 columns, 2 pixels apart.
    QCOMPARE(int(l.columns.size()), 40);
    QCOMPARE(l.columns[0], QRect(58, 24, 16, 424));
    for (int c = 1; c < 40; ++c)
        QCOMPARE(l.columns[c].left() - l.columns[c - 1].right(), 3);
    // The last column ends 2 pixels short of the inner plot's right end at 790.
    QCOMPARE(l.columns[39].right(), 57 + 733 - 2);
    // x = 60 lies inside column 0, which spans 58..73.
    QCOMPARE(l.channelAt(QPoint(60, 100)), 0);
    QCOMPARE(l.channelAt(l.columns[12].center()), 12);
    QCOMPARE(l.channelAt(QPoint(30, 100)), -1); // left of the plot
    QCOMPARE(l.channelAt(QPoint(60, 470)), -1); // under the axis
}

void TstRfRssiChart::dataMustCoverTheRange() {
    // The range 5..9 needs scans of exactly five values. A three-value scan is ignored and leaves
    // no bars.
    m_chart->initData({std::nullopt, std::nullopt, 5, 9, 30});
    m_chart->addOnceRssiDatas(scan(3, -50)); // a scan of another range
    QVERIFY(m_chart->layout().bars.empty());
    // Empties the scan window, as rangeChangeClears checks, before a matching scan is given.
    m_chart->setStart();
    m_chart->addOnceRssiDatas(scan(5, -50));
    const Layout l = m_chart->layout();
    QCOMPARE(int(l.bars.size()), 5);
    QCOMPARE(l.bars.front().channel, 5);
    QCOMPARE(l.bars.back().channel, 9);
    // Columns exist for all 40 channels whatever the range, so channel 7's bar (index 2 in 5..9)
    // sits in column 7.
    QCOMPARE(l.bars[2].new_bar.left(), l.columns[7].left());
}

void TstRfRssiChart::rangeChangeClears() {
    m_chart->addOnceRssiDatas(scan(40, -60));
    m_chart->setCnSidx(0); // no change: nothing cleared
    QCOMPARE(m_chart->keptScans(), 1);
    m_chart->setCnSidx(3);
    QCOMPARE(m_chart->keptScans(), 0);
    // 37 values cover channels 3..39 after the start moved to 3.
    m_chart->addOnceRssiDatas(scan(37, -60));
    // Changing the end clears the window too, so the 37-value scan is dropped.
    m_chart->setCnEidx(20);
    QCOMPARE(m_chart->keptScans(), 0);
    QCOMPARE(m_chart->startIndex(), 3);
    QCOMPARE(m_chart->endIndex(), 20);
    // A new scale keeps the scans.
    m_chart->addOnceRssiDatas(scan(18, -60));
    // Changing the dBm scale only redraws; the kept scan stays.
    m_chart->setMinRssi(-100);
    m_chart->setMaxRssi(-30);
    QCOMPARE(m_chart->keptScans(), 1);
    m_chart->setStart();
    QCOMPARE(m_chart->keptScans(), 0);
}

void TstRfRssiChart::loweringTheLimitKeepsNewest() {
    for (int i = 0; i < 10; ++i)
        m_chart->addOnceRssiDatas(scan(40, -100 + i));
    QCOMPARE(m_chart->keptScans(), 10);
    // Shrinking the window keeps the five newest scans (-95..-91), so both newest and maximum are
    // -91.
    m_chart->setMaxTempNum(5);
    QCOMPARE(m_chart->keptScans(), 5);
    QCOMPARE(m_chart->newest(), scan(40, -91));
    QCOMPARE(m_chart->maximum(), scan(40, -91));
    // -99 pushes out -95; -91 is still in the window and stays the maximum.
    m_chart->addOnceRssiDatas(scan(40, -99));
    QCOMPARE(m_chart->keptScans(), 5);
    QCOMPARE(m_chart->maximum(), scan(40, -91));
    m_chart->setMaxTempNum(0); // at least one scan is kept
    QCOMPARE(m_chart->maxTempNum(), 1);
    QCOMPARE(m_chart->keptScans(), 1);
}

void TstRfRssiChart::advertisingChannelsGreen() {
    QVector<int> values = scan(40, -60);
    // The first scan at -40 becomes every channel's maximum. The second scan's values are the
    // newest: -80 on channels 0, 12 and 39 and -60 elsewhere.
    values[0] = values[12] = values[39] = -80;
    m_chart->addOnceRssiDatas(scan(40, -40));
    m_chart->addOnceRssiDatas(values);
    const Layout l = m_chart->layout();
    for (const auto& b : l.bars)
        QCOMPARE(b.advertising, b.channel == 0 || b.channel == 12 || b.channel == 39);
    // What is painted: opaque green on 12, opaque blue on 13, translucent above them.
    const QImage img = m_chart->getPicture().toImage();
    // Samples the picture at a column's horizontal centre.
    auto at = [&](int c, int y) { return img.pixelColor(l.columns[c].center().x(), y); };
    const int low = 448 - 5; // inside both bars
    QCOMPARE(at(12, low), QColor(0, 200, 0));
    QCOMPARE(at(13, low), QColor(0, 0, 255));
    QCOMPARE(at(0, low), QColor(0, 200, 0));
    QCOMPARE(at(39, low), QColor(0, 200, 0));
    // Between the newest's top and the maximum's top only the translucent bar covers the background.
    const int between = l.bars[13].max_bar.top() + 20;
    QVERIFY(between < l.bars[13].new_bar.top());
    const QColor translucent = at(13, between);
    QVERIFY(translucent.blue() > translucent.red() + 50);
    QVERIFY(translucent.red() > 100); // the background shows through
}

void TstRfRssiChart::zeroRange() {
    // Minimum equal to maximum: a threshold, at or above it fills the plot, below it nothing.
    m_chart->initData({-50, -50, 0, 2, 30});
    const Layout empty = m_chart->layout();
    QCOMPARE(int(empty.marks.size()), 1);
    QCOMPARE(empty.marks[0].dbm, -50);
    // The single mark is drawn at the frame's top edge.
    QCOMPARE(empty.marks[0].tick.y1(), empty.frame.top());
    m_chart->addOnceRssiDatas({-49, -50, -51});
    const Layout l = m_chart->layout();
    // -49 is above the threshold and -50 equals it; both fill the full 424 pixels.
    QCOMPARE(l.bars[0].new_bar.height(), 424);
    QCOMPARE(l.bars[1].new_bar.height(), 424);
    QVERIFY(l.bars[2].new_bar.isEmpty());
    QVERIFY(!l.bars[2].labelled);
    QVERIFY(!m_chart->getPicture().isNull()); // painting divides by nothing
}

void TstRfRssiChart::pictureAndToolTip() {
    // Resizing an existing chart is enough: layout() and getPicture() follow the new size.
    m_chart->resize(640, 360);
    m_chart->initData({std::nullopt, std::nullopt, 10, 14, 30});
    m_chart->addOnceRssiDatas({-70, -71, -72, -73, -74});
    // For channel 12 (index 2 in 10..14), the newest is -82 and the maximum over both scans is
    // -72.
    m_chart->addOnceRssiDatas({-80, -60, -82, -83, -84});
    QCOMPARE(m_chart->getPicture().size(), QSize(640, 360));
    const Layout l = m_chart->layout();
    const QString tip = m_chart->toolTipAt(l.columns[12].center());
    QCOMPARE(tip, QStringLiteral("Collection channel 12: 2426 MHz\nRSSI: -82 dBm\nMax RSSI: -72 dBm"));
    // Channel 3 lies outside 10..14, so its tip names only the channel and frequency.
    QCOMPARE(m_chart->toolTipAt(l.columns[3].center()), QStringLiteral("Collection channel 3: 2408 MHz"));
    // A point outside every column gives an empty tip.
    QVERIFY(m_chart->toolTipAt(QPoint(5, 5)).isEmpty());
}

// QTEST_MAIN supplies the application object that the widget and its painting need.
QTEST_MAIN(TstRfRssiChart)
#include "tst_rf_rssi_chart.moc"
