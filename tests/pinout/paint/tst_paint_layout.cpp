// Geometry of the chip drawing without a widget: layout, pin map, hit tests, colours and the description
// box, for the shipped packages and a few made for the purpose.

#include "paint_fixture.h"
#include "paint_fonts.h"
#include "paint_layout.h"

#include "res_ctrl.h"
#include "vemo52x_pack_ctrl.h"

#include <QtTest>

using namespace pinout_paint;
using paint_fixture::blockCentreOnScreen;
using paint_fixture::FixedMeasure;
using paint_fixture::onScreen;
using paint_fixture::padLabelOnScreen;

Q_DECLARE_METATYPE(nlohmann::ordered_json)

namespace {

json fun(const std::string& name, const std::string& type = "I/O") {
    return json::array({name, type, "功能 " + name, "Function " + name});
}

/// A package of plain pins named N01, N02, ... with `view` counts, and an exposed pad when `pad`.
json madePack(const std::string& name, std::array<int, 4> view, bool pad) {
    json p = json::object();
    const int pins = view[0] + view[1] + view[2] + view[3];
    p["pack"] = name;
    p["pins"] = pins;
    p["view"] = json::array({view[0], view[1], view[2], view[3]});
    json infos = json::array();
    for (int i = 1; i <= pins + (pad ? 1 : 0); ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "N%02d", i);
        json pin = json::object();
        pin["fun"] = json::array({fun(n), fun(std::string("F_") + n)});
        pin["group"] = json::array();
        infos.push_back(pin);
    }
    p["pins_info"] = infos;
    return p;
}

/// "a-b" runs of consecutive indices, "|" between screen sides: the pin map in a readable form.
QString mapText(const std::array<std::vector<int>, 4>& map) {
    QStringList sides;
    for (const auto& list : map) {
        QStringList runs;
        size_t i = 0;
        while (i < list.size()) {
            size_t j = i;
            while (j + 1 < list.size() && list[j + 1] == list[j] + 1)
                ++j;
            runs << (i == j ? QString::number(list[i]) : QStringLiteral("%1-%2").arg(list[i]).arg(list[j]));
            i = j + 1;
        }
        sides << runs.join(QLatin1Char(','));
    }
    return sides.join(QLatin1Char('|'));
}

ViewState view(double scale, int rotation, QPointF offset = QPointF(), QSize size = QSize(801, 603)) {
    ViewState v;
    v.scale = scale;
    v.rotation = rotation;
    v.offset = offset;
    v.size = size;
    return v;
}

} // namespace

class TstPaintLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void sizesFromMetrics();
    void pinNames_data();
    void pinNames();
    void refusedPackages_data();
    void refusedPackages();
    void emptyChipName();

    void pinMap_data();
    void pinMap();
    void numberOrderOnScreen_data();
    void numberOrderOnScreen();
    void roundTrip_data();
    void roundTrip();
    void padLabel_data();
    void padLabel();
    void misses_data();
    void misses();

    void blockColours_data();
    void blockColours();
    void descriptionBox_data();
    void descriptionBox();

private:
    const json& shipped(const QString& name) const { return m_packs.getNameOfPack(name); }

    ResControl m_res;
    Vemo52xPackControl m_packs{&m_res};
    std::unique_ptr<PaintFonts> m_fonts;
};

void TstPaintLayout::initTestCase() {
    QVERIFY2(m_packs.load(), qPrintable(m_packs.lastError()));
    m_fonts = std::make_unique<PaintFonts>();
}

// ---- sizes and texts ----

void TstPaintLayout::sizesFromMetrics() {
    // Characters 7 wide, lines 12 high: PW = 6 x 7 + 4, PH = 12 + 4, NW = 2 x 7 + 8; the widest function
    // name on a side is "F_N10" (35) while the pad's longer name must not count.
    json pack = madePack("QFN10", {3, 2, 3, 2}, true);
    pack["pins_info"][10]["fun"][0][0] = "EXPOSED_PAD_GND";
    const ChipLayout l = layoutChip(QStringLiteral("ab"), pack, FixedMeasure(), 0);
    QVERIFY(l.valid);
    QCOMPARE(l.PW, 46);
    QCOMPARE(l.PH, 16);
    QCOMPARE(l.NW, 22);
    QCOMPARE(l.FW, 35 + 8);
    QCOMPARE(l.xn, 2);
    QCOMPARE(l.yn, 3);
    QCOMPARE(l.EW, 2 * (22 + 8));
    QCOMPARE(l.BW, 2 * 20 - 4 + 60);
    QCOMPARE(l.BH, 3 * 20 - 4 + 60);
    QCOMPARE(l.S, 2 * (43 + 46) + 116);
    QCOMPARE(l.body, QRect(-48, -58, 96, 116));
    QCOMPARE(l.CW, 96 - 60);

    // Pin 1 is the top pin of the left side; its block touches the body from outside at every rotation,
    // which is what the extra outward pixel is for when a block has an odd length.
    const PinLayout& p1 = l.pin[0];
    QCOMPARE(p1.num_centre, QPoint(-48 + 4 + 11, -58 + 30 + 8));
    QCOMPARE(p1.angle, 0);
    for (int r : {0, 90, 180, 270}) {
        ChipLayout turned = l;
        rotateLayout(turned, r);
        const QRect b = turned.pin[0].block;
        QCOMPARE(b.width(), 46);
        QCOMPARE(b.height(), 16);
        QVERIFY2(b.right() < l.body.left() && b.right() >= l.body.left() - 2, qPrintable(QString::number(r)));
        // Bottom pin 4: vertical block below the body.
        const QRect bottom = turned.pin[3].block;
        QCOMPARE(bottom.size(), QSize(16, 46));
        QVERIFY2(bottom.top() > l.body.bottom() && bottom.top() <= l.body.bottom() + 2, qPrintable(QString::number(r)));
    }
    // The names: scale sn = min(CW / name width, CW / 6 / name height).
    QCOMPARE(l.sn, std::min(36.0 / 14, 36.0 / 6 / 12));
    QVERIFY(l.qfn);
    QVERIFY(l.has_pad);
    QCOMPARE(l.pad_label.text, QStringLiteral("EXPOSED_PAD_GND"));
}

void TstPaintLayout::pinNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("six letters whole") << "VSS_RF"
                                       << "VSS_RF";
    QTest::newRow("seven letters") << "P0.10_X"
                                   << "P0.10..";
    QTest::newRow("long") << "UART0_RX_LONG"
                          << "UART0..";
    QTest::newRow("short") << "NC"
                           << "NC";
    QTest::newRow("empty") << ""
                           << "";
}

void TstPaintLayout::pinNames() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    json pack = madePack("SOP4", {2, 0, 2, 0}, false);
    pack["pins_info"][2]["fun"][0][0] = name.toStdString();
    const ChipLayout l = layoutChip(QStringLiteral("x"), pack, FixedMeasure(), 0);
    QCOMPARE(l.pin[2].name.text, shown);
    QCOMPARE(l.pin[2].name.width, 7 * shown.size());
    // The menu and the box still know the full name.
    QCOMPARE(l.pin[2].funs[0].name.text, name);
}

void TstPaintLayout::refusedPackages_data() {
    QTest::addColumn<QByteArray>("pack");
    auto with = [](const std::function<void(json&)>& change) {
        json p = madePack("QFN8", {2, 2, 2, 2}, true);
        change(p);
        return QByteArray::fromStdString(p.dump());
    };
    QTest::newRow("three counts") << with([](json& p) { p["view"] = json::array({4, 2, 2}); });
    QTest::newRow("five counts") << with([](json& p) { p["view"] = json::array({2, 2, 2, 2, 0}); });
    QTest::newRow("counts off the pins") << with([](json& p) { p["pins"] = 9; });
    QTest::newRow("negative count") << with([](json& p) { p["view"] = json::array({4, -2, 4, 2}); });
    QTest::newRow("too few entries") << with([](json& p) {
        p["pins_info"].erase(0);
        p["pins_info"].erase(0);
    });
    QTest::newRow("null") << QByteArray("null");
}

void TstPaintLayout::refusedPackages() {
    QFETCH(QByteArray, pack);
    const ChipLayout l = layoutChip(QStringLiteral("x"), json::parse(pack.toStdString()), FixedMeasure(), 0);
    QVERIFY(!l.valid);
    QCOMPARE(hitTest(l, view(1.0, 0), QPoint(400, 300)), -1);
    QVERIFY(descBox(l, nullptr, 0, true, QPoint(), view(1.0, 0), FixedMeasure()).lines.isEmpty());
}

void TstPaintLayout::emptyChipName() {
    const ChipLayout l = layoutChip(QString(), shipped("QFN32"), *m_fonts, 0);
    QVERIFY(l.valid);
    QVERIFY(l.draw_names);
    QVERIFY(std::isfinite(l.sn));
    QCOMPARE(l.sn, double(l.CW) / 6 / l.name_height);
    // The package name keeps its place below where the chip name would be.
    QCOMPARE(l.pack_top, QPointF(0, kE + l.name_height * l.sn));
}

// ---- pin map and order ----

void TstPaintLayout::pinMap_data() {
    QTest::addColumn<QString>("pack");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QString>("map");
    QTest::newRow("QFN32 0") << "QFN32" << 0 << "0-7|8-15|16-23|24-31";
    QTest::newRow("QFN32 90") << "QFN32" << 90 << "8-15|16-23|24-31|0-7";
    QTest::newRow("QFN32 180") << "QFN32" << 180 << "16-23|24-31|0-7|8-15";
    QTest::newRow("QFN32 270") << "QFN32" << 270 << "24-31|0-7|8-15|16-23";
    QTest::newRow("QFN48 0") << "QFN48" << 0 << "0-11|12-23|24-35|36-47";
    QTest::newRow("QFN48 90") << "QFN48" << 90 << "12-23|24-35|36-47|0-11";
    QTest::newRow("QFN48 180") << "QFN48" << 180 << "24-35|36-47|0-11|12-23";
    QTest::newRow("QFN48 270") << "QFN48" << 270 << "36-47|0-11|12-23|24-35";
    QTest::newRow("SIP20 0") << "SIP20" << 0 << "0-6|7-12|13-19|";
    QTest::newRow("SIP20 90") << "SIP20" << 90 << "7-12|13-19||0-6";
    QTest::newRow("SIP20 180") << "SIP20" << 180 << "13-19||0-6|7-12";
    QTest::newRow("SIP20 270") << "SIP20" << 270 << "|0-6|7-12|13-19";
}

void TstPaintLayout::pinMap() {
    QFETCH(QString, pack);
    QFETCH(int, rotation);
    QFETCH(QString, map);
    const ChipLayout l = layoutChip(QStringLiteral("vemo"), shipped(pack), *m_fonts, rotation);
    QVERIFY(l.valid);
    QCOMPARE(mapText(l.pin_map), map);
    // Turning an existing layout gives the same map as laying it out at that rotation.
    ChipLayout turned = layoutChip(QStringLiteral("vemo"), shipped(pack), *m_fonts, 0);
    rotateLayout(turned, rotation);
    QCOMPARE(mapText(turned.pin_map), map);
}

void TstPaintLayout::numberOrderOnScreen_data() {
    QTest::addColumn<QString>("pack");
    QTest::addColumn<int>("rotation");
    for (const char* pack : {"QFN32", "QFN48", "SIP20"})
        for (int r : {0, 90, 180, 270})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(pack)).arg(r))) << pack << r;
}

void TstPaintLayout::numberOrderOnScreen() {
    // On screen the numbers run down the left, left to right along the bottom, up the right and right to
    // left along the top, whatever the rotation, and each pin map list holds the pins drawn on its side.
    QFETCH(QString, pack);
    QFETCH(int, rotation);
    const ChipLayout l = layoutChip(QStringLiteral("vemo"), shipped(pack), *m_fonts, rotation);
    const ViewState v = view(1.0, rotation);
    const QRect body = viewTransform(v).mapRect(QRectF(l.body)).toRect();
    int seen = 0;
    for (int side = 0; side < 4; ++side) {
        QPoint prev;
        for (size_t k = 0; k < l.pin_map[side].size(); ++k, ++seen) {
            const int p = l.pin_map[side][k];
            const QPoint num = onScreen(v, l.pin[p].num_centre);
            const QPoint block = blockCentreOnScreen(l, v, p);
            QVERIFY2(body.contains(num), qPrintable(QStringLiteral("number of pin %1 outside the body").arg(p + 1)));
            switch (side) {
            case kLeft:
                QVERIFY(block.x() < body.left());
                QVERIFY(k == 0 || num.y() > prev.y());
                break;
            case kBottom:
                QVERIFY(block.y() > body.bottom());
                QVERIFY(k == 0 || num.x() > prev.x());
                break;
            case kRight:
                QVERIFY(block.x() > body.right());
                QVERIFY(k == 0 || num.y() < prev.y());
                break;
            default:
                QVERIFY(block.y() < body.top());
                QVERIFY(k == 0 || num.x() < prev.x());
                break;
            }
            prev = num;
        }
    }
    QCOMPARE(seen, l.pins);
    // Blocks touch neither the body nor each other.
    for (int p = 0; p < l.pins; ++p) {
        QVERIFY2(!l.pin[p].block.intersects(l.body), qPrintable(QStringLiteral("pin %1 on the body").arg(p + 1)));
        for (int q = p + 1; q < l.pins; ++q)
            QVERIFY2(!l.pin[p].block.intersects(l.pin[q].block),
                     qPrintable(QStringLiteral("pins %1 and %2 overlap").arg(p + 1).arg(q + 1)));
    }
    // Texts on the pins read from left to right or from bottom to top on screen, never upside down.
    for (int p = 0; p < l.pins; ++p) {
        const int screen_angle = (l.pin[p].angle + rotation) % 360;
        QVERIFY2(screen_angle == 0 || screen_angle == 270, qPrintable(QStringLiteral("pin %1").arg(p + 1)));
    }
}

// ---- hit tests ----

void TstPaintLayout::roundTrip_data() {
    QTest::addColumn<json>("pack");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<bool>("fixed");
    for (const char* pack : {"QFN32", "QFN48", "SIP20"})
        for (int r : {0, 90, 180, 270})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(pack)).arg(r)))
                << m_packs.getNameOfPack(QLatin1String(pack)) << r << false;
    // Sides shorter than the body (the right and the top with empty slots), in odd metrics.
    for (int r : {0, 90, 180, 270})
        QTest::newRow(qPrintable(QStringLiteral("uneven %1").arg(r)))
            << madePack("QFN15", {6, 3, 4, 2}, true) << r << true;
}

void TstPaintLayout::roundTrip() {
    QFETCH(json, pack);
    QFETCH(int, rotation);
    QFETCH(bool, fixed);
    const FixedMeasure odd(7, 13);
    const ChipLayout l =
        layoutChip(QStringLiteral("vemo"), pack, fixed ? static_cast<const TextMeasure&>(odd) : *m_fonts, rotation);
    QVERIFY(l.valid);
    QStringList wrong;
    for (double s : {0.1, 1.0, 10.0}) {
        for (QPointF offset : {QPointF(), QPointF(37.5, -21.25), QPointF(-140.3, 66.6)}) {
            for (QSize size : {QSize(801, 603), QSize(640, 640)}) {
                const ViewState v = view(s, rotation, offset, size);
                for (int p = 0; p < l.pins; ++p) {
                    const int hit = hitTest(l, v, blockCentreOnScreen(l, v, p));
                    if (hit != p)
                        wrong << QStringLiteral("pin %1 found %2 at scale %3, offset %4,%5")
                                     .arg(p + 1)
                                     .arg(hit + 1)
                                     .arg(s)
                                     .arg(offset.x())
                                     .arg(offset.y());
                }
            }
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 8).join(QStringLiteral("; "))));
}

void TstPaintLayout::padLabel_data() {
    QTest::addColumn<QString>("pack");
    QTest::addColumn<int>("rotation");
    for (const char* pack : {"QFN32", "QFN48"})
        for (int r : {0, 90, 180, 270})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(pack)).arg(r))) << pack << r;
}

void TstPaintLayout::padLabel() {
    QFETCH(QString, pack);
    QFETCH(int, rotation);
    const ChipLayout l = layoutChip(QStringLiteral("vemo5210"), shipped(pack), *m_fonts, rotation);
    QVERIFY(l.has_pad);
    for (double s : {0.5, 1.0, 3.0, 10.0}) {
        const ViewState v = view(s, rotation, QPointF(12, -7));
        QCOMPARE(hitTest(l, v, padLabelOnScreen(l, v)), l.pins);
        // The middle of the body is neither a pin nor the label.
        QCOMPARE(hitTest(l, v, onScreen(v, QPointF(0, 0))), -1);
    }
    // Without "QFN" in the name there is no pad label to point at, even with a pad entry.
    json renamed = shipped(pack);
    renamed["pack"] = "LGA" + pack.mid(3).toStdString();
    const ChipLayout plain = layoutChip(QStringLiteral("vemo5210"), renamed, *m_fonts, rotation);
    const ViewState v = view(1.0, rotation);
    QCOMPARE(hitTest(plain, v, padLabelOnScreen(plain, v)), -1);
}

void TstPaintLayout::misses_data() {
    QTest::addColumn<QString>("pack");
    QTest::addColumn<int>("rotation");
    for (const char* pack : {"QFN32", "QFN48", "SIP20"})
        for (int r : {0, 90, 180, 270})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(pack)).arg(r))) << pack << r;
}

void TstPaintLayout::misses() {
    QFETCH(QString, pack);
    QFETCH(int, rotation);
    const ChipLayout l = layoutChip(QStringLiteral("vemo"), shipped(pack), *m_fonts, rotation);
    for (double s : {1.0, 2.5, 10.0}) {
        const ViewState v = view(s, rotation, QPointF(-20, 9));
        // Between two neighbouring blocks of a side: half way across the gap.
        for (const auto& list : l.pin_map) {
            for (size_t k = 0; k + 1 < list.size(); ++k) {
                const QPointF a = QRectF(l.pin[list[k]].block).center();
                const QPointF b = QRectF(l.pin[list[k + 1]].block).center();
                const QPointF mid = (a + b) / 2.0;
                QVERIFY2(hitTest(l, v, onScreen(v, mid)) == -1,
                         qPrintable(QStringLiteral("gap after pin %1 at scale %2").arg(list[k] + 1).arg(s)));
            }
        }
        // The four corners beside the body, at half a block's length from it.
        const double d = l.PW / 2.0;
        const QRectF body(l.body);
        for (QPointF corner : {body.topLeft() + QPointF(-d, -d), body.topRight() + QPointF(d, -d),
                               body.bottomLeft() + QPointF(-d, d), body.bottomRight() + QPointF(d, d)})
            QCOMPARE(hitTest(l, v, onScreen(v, corner)), -1);
        // Past the outer end of a block.
        const QPointF beyond = QRectF(l.pin[0].block).center() + QPointF(l.pin[0].outward) * (l.PW * 0.75);
        QCOMPARE(hitTest(l, v, onScreen(v, beyond)), -1);
    }
}

// ---- colours and the description box ----

void TstPaintLayout::blockColours_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("fun");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<int>("colour");
    QTest::newRow("assignable, reset state") << int(IO_PIN) << -1 << false << int(DEF_BK_COLOR);
    QTest::newRow("assignable, chosen") << int(IO_PIN) << 1 << false << int(SEL_BK_COLOR);
    QTest::newRow("hovered beats all") << int(POW_PIN) << 0 << true << int(MOVE_ON_BK_COLOR);
    QTest::newRow("power") << int(POW_PIN) << 0 << false << int(POW_BK_COLOR);
    QTest::newRow("crystal") << int(XTL_PIN) << 0 << false << int(OSC_BK_COLOR);
    QTest::newRow("reset") << int(RST_PIN) << 0 << false << int(RESET_BK_COLOR);
    QTest::newRow("antenna") << int(ANT_PIN) << 0 << false << int(ANT_BK_COLOR);
    QTest::newRow("not connected") << int(NC_PIN) << 0 << false << int(NOP_BK_COLOR);
    QTest::newRow("power without function") << int(POW_PIN) << -1 << false << int(POW_BK_COLOR);
}

void TstPaintLayout::blockColours() {
    QFETCH(int, mode);
    QFETCH(int, fun);
    QFETCH(bool, hovered);
    QFETCH(int, colour);
    const PinSels sels{{{-1, IO_PIN}}, {{fun, mode}}};
    QCOMPARE(int(blockColorIndex(&sels, 1, hovered ? 1 : 0)), colour);
    // Without a selection record the block is the default grey.
    QCOMPARE(int(blockColorIndex(&sels, 2, -1)), int(DEF_BK_COLOR));
    QCOMPARE(int(blockColorIndex(nullptr, 1, -1)), int(DEF_BK_COLOR));
}

void TstPaintLayout::descriptionBox_data() {
    QTest::addColumn<int>("fun");
    QTest::addColumn<bool>("english");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPoint>("mouse");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<double>("magnify");

    // FixedMeasure: 7 per character, lines 12 high; E = 4; widget 400 x 300.
    const QStringList chosen_en{"3 - F_N03", "Function F_N03"};
    const QStringList chosen_cn{"3 - F_N03", QString::fromUtf8("功能 F_N03")};
    QTest::newRow("chosen, English") << 1 << true << 1.0 << QPoint(50, 60) << chosen_en << QPoint(50, 80) << 1.0;
    QTest::newRow("chosen, Chinese") << 1 << false << 1.0 << QPoint(50, 60) << chosen_cn << QPoint(50, 80) << 1.0;
    QTest::newRow("reset state") << -1 << true << 1.0 << QPoint(50, 60) << QStringList{"3 - Reset state"}
                                 << QPoint(50, 80) << 1.0;
    QTest::newRow("index past the functions")
        << 9 << true << 1.0 << QPoint(50, 60) << QStringList{"3 - Reset state"} << QPoint(50, 80) << 1.0;
    // Width 14 x 7 + 8 = 106; at x 300 the box would end at 406 + 2: it moves to 400 - 106 - 2.
    QTest::newRow("right edge") << 1 << true << 1.0 << QPoint(300, 60) << chosen_en << QPoint(292, 80) << 1.0;
    // Height 12 + 8 + 16 = 36; at y 270 + 20 it moves to 300 - 36 - 2.
    QTest::newRow("bottom edge") << 1 << true << 1.0 << QPoint(50, 270) << chosen_en << QPoint(50, 262) << 1.0;
    // Magnified 3 times: 318 x 108 no longer fits beside x 200; it stops at 400 - 318 - 2.
    QTest::newRow("magnified") << 1 << true << 3.0 << QPoint(200, 10) << chosen_en << QPoint(80, 30) << 3.0;
    // Wider than the widget: the left edge stays at 0.
    QTest::newRow("wider than the widget") << 1 << true << 5.0 << QPoint(200, 10) << chosen_en << QPoint(0, 30) << 5.0;
    QTest::newRow("below scale 1 no shrinking")
        << 1 << true << 0.5 << QPoint(50, 60) << chosen_en << QPoint(50, 80) << 1.0;
}

void TstPaintLayout::descriptionBox() {
    QFETCH(int, fun);
    QFETCH(bool, english);
    QFETCH(double, scale);
    QFETCH(QPoint, mouse);
    QFETCH(QStringList, lines);
    QFETCH(QPoint, pos);
    QFETCH(double, magnify);
    const FixedMeasure m;
    const ChipLayout l = layoutChip(QStringLiteral("x"), madePack("SOP4", {2, 0, 2, 0}, false), m, 0);
    const PinSels sels(4, PinSel{{fun, IO_PIN}});
    const DescBox box = descBox(l, &sels, 2, english, mouse, view(scale, 0, QPointF(), QSize(400, 300)), m);
    QCOMPARE(box.lines, lines);
    QCOMPARE(box.pos, pos);
    QCOMPARE(box.magnify, magnify);
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, 7 * int(line.size()));
    QCOMPARE(box.size, QSize(widest + 8, lines.size() > 1 ? 12 + 8 + 12 + 4 : 12 + 8));
}

QTEST_MAIN(TstPaintLayout)
#include "tst_paint_layout.moc"
