/*
 * Checks the shipped pinout database through the package and chip controls. It checks that the
 * files load as at start-up, that the chip family and packages have the expected shape, and that
 * each package's pins, groups and functions are consistent. It also composes a project file the
 * way the export writes it and compiles it as a device-tree overlay with cpp and dtc. initTestCase
 * loads both controls once and every later slot reads them. The data-driven slots and the overlay
 * slot move the current package, so a slot that reads the current package sets it itself.
 */
#include "face_config.h"
#include "overlay_board.h"
#include "pinout_define.h"
#include "res_ctrl.h"
#include "vemo52x_list_ctrl.h"
#include "vemo52x_pack_ctrl.h"

#include <QDate>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <set>

using json = nlohmann::ordered_json;
using pinout_define::textOf;

namespace {
// Returns an empty list for anything that is not an array, so a missing key reads as no entries.
QStringList texts(const json& list) {
    QStringList out;
    if (list.is_array())
        for (const json& v : list)
            out << textOf(v);
    return out;
}

// Prefix match against each head in turn; an empty head list gives false.
bool startsWithAny(const QString& name, const QStringList& heads) {
    for (const QString& h : heads)
        if (name.startsWith(h))
            return true;
    return false;
}

/// An exported function of the project file, after the prefix replacement.
struct Record {
    QString fun; ///< function word F
    QString pin; ///< pin name
    // Parameters from checkGpioHaveConfig; for GPIO functions, mode[1] and pull[1] may be
    // overwritten to vary the export.
    GpioConfig cfg;
};
} // namespace

// QtTest runs initTestCase first and then the slots in declaration order, with the _data slots
// feeding one row per package.
class TstPinoutData : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void shippedFilesLoad();
    void familyShape();
    void chipsMatchPackages();
    void packagePins_data();
    void packagePins();
    void functionsAgreeEverywhere();
    void parametersOfExportedGroups_data();
    void parametersOfExportedGroups();
    void overlayIsValidDevicetree();

private:
    // Declared before the two controls so it is built before them and destroyed after them, since
    // both receive its address.
    ResControl m_res;
    std::unique_ptr<Vemo52xPackControl> m_pack;
    std::unique_ptr<Vemo52xListControl> m_chip;
};

void TstPinoutData::initTestCase() {
    m_pack = std::make_unique<Vemo52xPackControl>(&m_res);
    m_chip = std::make_unique<Vemo52xListControl>(&m_res);
    // A failure here stops the whole test case; the message joins both controls' last errors.
    QVERIFY2(pinout_define::loadPinout(*m_pack, *m_chip), qPrintable(m_pack->lastError() + m_chip->lastError()));
}

void TstPinoutData::shippedFilesLoad() {
    // The start-up path: files beside the program, the first chip when nothing is stored.
    FaceConfig cfg;
    // A fresh FaceConfig has no stored chip, so loading must fall back to the first chip and store
    // its name.
    QVERIFY(pinout_define::loadPinoutCfg(*m_chip, *m_pack, cfg));
    QCOMPARE(cfg.getText(QStringLiteral("pout_chip")), m_chip->getIndexChipName(0));
    QCOMPARE(m_pack->getName(), m_chip->getPack());
    QVERIFY(m_pack->lastError().isEmpty());
    QVERIFY(m_chip->lastError().isEmpty());
}

void TstPinoutData::familyShape() {
    QVERIFY(m_chip->count() >= 4);
    const QStringList packs = m_pack->getPackNameList();
    QVERIFY(packs.size() >= 3);
    int qfn_with_pad = 0, with_empty_side = 0;
    for (int i = 0; i < packs.size(); ++i) {
        const json& p = m_pack->getIndexPack(i);
        // A QFN package with an exposed pad lists one more pin entry than its pin count, for
        // example 9 entries for 8 pins.
        if (packs[i].contains("QFN") && m_pack->getPinsInfos(p).size() == m_pack->getPins(p).get<size_t>() + 1)
            ++qfn_with_pad;
        for (const json& side : m_pack->getView(p))
            if (side == 0) {
                // The break counts each package at most once, however many of its sides are empty.
                ++with_empty_side;
                break;
            }
        QCOMPARE(m_pack->getView(p).size(), size_t(4));
    }
    QVERIFY(qfn_with_pad >= 2);
    QVERIFY(with_empty_side >= 1);
    // Chips sharing a package, so that switching between them keeps the drawing.
    QStringList chip_packs = texts([&] {
        json l = json::array();
        for (int i = 0; i < m_chip->count(); ++i)
            l.push_back(m_chip->getPack(m_chip->getIndexChip(i)));
        return l;
    }());
    // removeDuplicates returns how many entries it dropped, so a result above zero means at least
    // two chips name the same package; four chips on three packages drop one.
    QVERIFY(chip_packs.removeDuplicates() > 0);
}

void TstPinoutData::chipsMatchPackages() {
    const QRegularExpression name_form(QStringLiteral("^vemo52\\d\\d$"));
    for (int i = 0; i < m_chip->count(); ++i) {
        const json& c = m_chip->getIndexChip(i);
        const QString name = m_chip->getChipName(c);
        // The chip's name must be vemo52 followed by exactly two digits.
        QVERIFY2(name_form.match(textOf(m_chip->getName(c))).hasMatch(), qPrintable(name));
        const json& p = m_pack->getNameOfPack(textOf(m_chip->getPack(c)));
        QVERIFY2(!p.is_null(), qPrintable(name));
        QCOMPARE(m_chip->getPins(c), m_pack->getPins(p));
        int io = 0;
        for (const json& info : m_pack->getPinsInfos(p))
            io += m_pack->getPinFunIoType(m_pack->getIndexPinFun(0, info)) == "I/O";
        QCOMPARE(m_chip->getIo(c), json(io));
        const long long pg = m_chip->getPgSize(c).get<long long>();
        const long long info_addr = textOf(m_chip->getInfoAddr(c)).toLongLong(nullptr, 16);
        // The information page follows the program area, which is one of the download face's choices.
        QVERIFY(pg == 258048 || pg == 520192 || pg == 1044480);
        QCOMPARE(info_addr, textOf(m_chip->getPgAddr(c)).toLongLong(nullptr, 16) + pg);
    }
}

void TstPinoutData::packagePins_data() {
    // One row per package, named after it, carrying its index for setIndexPack.
    QTest::addColumn<int>("pack");
    for (int i = 0; i < m_pack->getPackNameList().size(); ++i)
        QTest::newRow(qPrintable(m_pack->getPackNameList()[i])) << i;
}

void TstPinoutData::packagePins() {
    QFETCH(int, pack);
    QVERIFY(!m_pack->setIndexPack(pack).is_null());
    // Selections are indexed like the pin entries: entry i is pin i + 1.
    const PinSels sels = m_pack->getPinsDefaultSel();
    const json& infos = m_pack->getPinsInfos();
    const QStringList groups = m_pack->getGroups();
    const QRegularExpression pin_form(QStringLiteral("^P\\d\\.\\d\\d$"));
    std::set<QString> pin_names;
    std::map<QString, int> preselected;
    for (size_t i = 0; i < infos.size(); ++i) {
        const json& info = infos[i];
        const QString pin_name = textOf(m_pack->getPinFunName(m_pack->getIndexPinFun(0, info)));
        const QStringList pin_groups = texts(m_pack->getPinGroup(info));
        const QString where = QStringLiteral("pin %1 %2").arg(i + 1).arg(pin_name);
        if (sels[i][PIN_MODE_IDX] != IO_PIN) {
            // Fixed pins carry their one function from the start and belong to no group.
            QCOMPARE(m_pack->getPinsFuns(info).size(), size_t(1));
            QCOMPARE(sels[i][FUN_INDEX], 0);
            QVERIFY2(pin_groups.isEmpty(), qPrintable(where));
            continue;
        }
        QVERIFY2(pin_form.match(pin_name).hasMatch(), qPrintable(where));
        // insert returns false in second when the name is already there, so each pin name appears
        // once per package.
        QVERIFY2(pin_names.insert(pin_name).second, qPrintable(where + " twice"));
        // The list and its set have the same size only when no group repeats on the pin.
        QVERIFY2(pin_groups.size() == QSet<QString>(pin_groups.begin(), pin_groups.end()).size(), qPrintable(where));
        // Every function sits in one of the pin's groups, and every group of the pin has a function there.
        std::set<QString> names;
        for (const json& f : m_pack->getPinsFuns(info)) {
            const QString name = textOf(m_pack->getPinFunName(f));
            QVERIFY2(names.insert(name).second, qPrintable(where + " " + name));
            QVERIFY2(startsWithAny(name, pin_groups), qPrintable(where + " " + name));
        }
        for (const QString& g : pin_groups) {
            bool used = false;
            for (const QString& n : names)
                used = used || n.startsWith(g);
            QVERIFY2(used, qPrintable(where + " " + g));
        }
        // Counts each default function by name, using the one-based pin number; a negative
        // FUN_INDEX means nothing is preselected.
        if (sels[i][FUN_INDEX] >= 0)
            ++preselected[textOf(m_pack->getNumberPinIndexFunName(static_cast<int>(i) + 1, sels[i][FUN_INDEX]))];
    }
    for (const auto& [name, count] : preselected)
        QVERIFY2(count == 1, qPrintable(name + " starts on several pins"));

    // Interface groups offer all their signals; some function is offered on several pins, so choices conflict.
    const std::vector<std::pair<QString, QStringList>> interfaces = {
        {"I2C", texts(m_pack->getI2cName())},
        {"SPI", texts(m_pack->getSpiTxName()) + texts(m_pack->getSpiRxName())},
        {"USB", texts(m_pack->getUsbName())},
        {"UART", texts(m_pack->getUartTxName()) + texts(m_pack->getUartRxName())},
    };
    bool conflicts = false;
    for (const QString& g : groups) {
        const GroupRows rows = m_pack->getGroupInfo(g);
        QVERIFY2(!rows.empty(), qPrintable(g));
        for (const auto& [head, signal_names] : interfaces) {
            if (!g.startsWith(head))
                continue;
            for (const QString& s : signal_names) {
                bool offered = false;
                for (const GroupRow& r : rows)
                    offered = offered || r.fun_name.contains(s);
                QVERIFY2(offered, qPrintable(g + " lacks " + s));
            }
        }
        // Only neighbouring rows are compared, so a conflict is seen when rows of the same
        // function follow each other in the order getGroupInfo returns.
        for (size_t r = 1; r < rows.size(); ++r)
            conflicts = conflicts || rows[r].fun_name == rows[r - 1].fun_name;
    }
    QVERIFY(conflicts);
}

void TstPinoutData::functionsAgreeEverywhere() {
    // One function has one io type and one pair of explanations in every package.
    std::map<QString, json> seen;
    // The CJK check needs at least one character in U+4E00 to U+9FFF; the ASCII check needs the
    // whole text to be printable ASCII and non-empty.
    const QRegularExpression cjk(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    const QRegularExpression ascii(QStringLiteral("^[\\x{20}-\\x{7e}]+$"));
    const QStringList pow = texts(m_pack->getPowType());
    for (int p = 0; p < m_pack->getPackNameList().size(); ++p) {
        for (const json& info : m_pack->getPinsInfos(m_pack->getIndexPack(p))) {
            for (const json& f : m_pack->getPinsFuns(info)) {
                const QString name = textOf(f[0]);
                QCOMPARE(f.size(), size_t(4));
                QVERIFY2(cjk.match(textOf(f[2])).hasMatch(), qPrintable(name));
                QVERIFY2(ascii.match(textOf(f[3])).hasMatch(), qPrintable(name));
                // emplace leaves an existing entry untouched and reports fresh as false, and then
                // the new array must equal the stored one in all four items.
                const auto [it, fresh] = seen.emplace(name, f);
                QVERIFY2(fresh || it->second == f, qPrintable(name));
            }
        }
    }
    // Every listed fixed or download function exists on some pin.
    const std::vector<std::pair<const char*, const json*>> lists = {
        {"xtl_name", &m_pack->getXtlName()}, {"rst_name", &m_pack->getRstName()},   {"ant_name", &m_pack->getAntName()},
        {"nc_name", &m_pack->getNcName()},   {"dld_pin", &m_pack->getDldPinName()},
    };
    for (const auto& [key, list] : lists)
        for (const QString& name : texts(*list))
            QVERIFY2(seen.count(name) == 1,
                     qPrintable(QStringLiteral("%1 lists %2, used by no pin").arg(QLatin1String(key), name)));
    for (const QString& t : pow) {
        bool used = false;
        for (const auto& [name, f] : seen)
            used = used || textOf(f[1]) == t;
        // Each power type must be the io type of at least one function in some package.
        QVERIFY2(used, qPrintable(t));
    }
}

void TstPinoutData::parametersOfExportedGroups_data() {
    QTest::addColumn<int>("pack");
    for (int i = 0; i < m_pack->getPackNameList().size(); ++i)
        QTest::newRow(qPrintable(m_pack->getPackNameList()[i])) << i;
}

void TstPinoutData::parametersOfExportedGroups() {
    // Functions of exported groups get parameters; the others (ADC, SWD, USB, crystals) are not configured.
    QFETCH(int, pack);
    QVERIFY(!m_pack->setIndexPack(pack).is_null());
    const QStringList prefixes = texts(m_pack->getOverlayPci());
    for (const QString& g : m_pack->getGroups()) {
        const bool exported = startsWithAny(g, prefixes);
        for (const GroupRow& r : m_pack->getGroupInfo(g)) {
            const GpioConfig c = m_pack->checkGpioHaveConfig(r.fun_name, r.io_type);
            // A function has parameters exactly when its group starts with one of the overlay
            // prefixes.
            QVERIFY2(c.have == exported, qPrintable(g + " " + r.fun_name));
        }
    }
}

void TstPinoutData::overlayIsValidDevicetree() {
    if (!overlay_board::toolsPresent())
        QSKIP("needs cpp and dtc (device-tree-compiler)");
    QVERIFY(!m_pack->setNamePack(QStringLiteral("QFN48")).is_null());
    const Vemo52xPackControl& db = *m_pack;
    const QStringList pci = texts(db.getOverlayPci());
    const QStringList rpci = texts(db.getOverlayRPci());
    const QStringList gpio_heads = texts(db.getGpioInfo()[0]);
    const QString p_gpio = textOf(db.getPinGpio());

    // Choose interfaces first, then plain GPIO on the pins left free.
    PinSels sel = db.getPinsDefaultSel();
    const QStringList groups = db.getGroups();
    QStringList order = {"UART0", "UART1", "SPI0", "SPI1", "I2C0", "PWM0", "TIM1", "P0", "P1"};
    for (const QString& g : order) {
        QVERIFY(groups.contains(g));
        std::set<QString> chosen;
        for (const GroupRow& r : db.getGroupInfo(g)) {
            PinSel& s = sel[static_cast<size_t>(r.pin_num - 1)];
            if (s[FUN_INDEX] < 0 && s[PIN_MODE_IDX] == IO_PIN && chosen.insert(r.fun_name).second)
                s[FUN_INDEX] = db.getNumberPinFunIndex(r.pin_num, r.fun_name);
        }
    }
    // Replaces every occurrence of the prefix with its replacement; with a pair P0 to GPIO0, P0.05
    // becomes GPIO0.05 and the group P0 becomes GPIO0.
    auto rename = [&](QString text, int prefix) { return text.replace(pci[prefix], rpci[prefix]); };

    // Compose the project file the way the export writes it.
    QString entries, sections;
    std::set<QString> referenced_nodes;
    int variant = 0;
    for (const QString& g : groups) {
        int prefix = -1;
        // The first matching prefix wins, so the order of the prefix list decides which
        // replacement applies.
        for (int i = 0; i < pci.size() && prefix < 0; ++i)
            if (g.startsWith(pci[i]))
                prefix = i;
        if (prefix < 0)
            continue;
        std::vector<Record> records;
        for (const GroupRow& r : db.getGroupInfo(g)) {
            const int idx = sel[static_cast<size_t>(r.pin_num - 1)][FUN_INDEX];
            // Keeps only rows whose selected function on that pin is this row's function.
            if (idx < 0 || textOf(db.getNumberPinIndexFunName(r.pin_num, idx)) != r.fun_name)
                continue;
            GpioConfig c = db.checkGpioHaveConfig(r.fun_name, r.io_type);
            if (!c.have)
                continue;
            // variant cycles the mode through 0 and 1 and the pull through 0, 1 and 2. For
            // example, variant 1 gives mode 1 and pull 1 and variant 5 gives mode 1 and pull 2, so
            // both pulls reach the entries.
            if (c.gpio && c.mode[0] == 0)
                c.mode[1] = variant % 2;
            if (c.gpio && c.pull[0] == 0)
                c.pull[1] = variant % 3;
            ++variant;
            records.push_back({rename(r.fun_name, prefix), r.pin_name, c});
        }
        if (records.empty())
            continue;
        const QString group = rename(g, prefix);
        // Plain GPIO groups name their pin nodes with the gpio word rather than the function, the
        // same rule the board uses for its labels.
        const bool plain = gpio_heads.contains(group);
        QStringList refs;
        QString freq;
        for (Record& rec : records) {
            const QString f = plain ? p_gpio : rec.fun;
            // Pin P0.05 with function UART0_TX gives the reference &p0_05_uart0_tx.
            refs << "&" + QString(rec.pin).replace('.', '_').toLower() + "_" + f.toLower();
            // The frequency comes from the first record that is not GPIO.
            if (!rec.cfg.gpio && freq.isEmpty())
                freq = QString::number(rec.cfg.freq);
            // Only GPIO records with mode 1 or 2 get a pin entry.
            if (!rec.cfg.gpio || (rec.cfg.mode[1] != 1 && rec.cfg.mode[1] != 2))
                continue;
            // The search starts at index 1, so P0.05 gives port P0, number 05 and pin P005; a name
            // with no dot splits after two characters.
            const int dot = rec.pin.indexOf('.', 1);
            const QString port = dot > 0 ? rec.pin.left(dot) : rec.pin.left(2);
            const QString num = dot > 0 ? rec.pin.mid(dot + 1) : rec.pin.mid(2);
            const QString pin = dot > 0 ? QString(rec.pin).remove('.') : rec.pin;
            // The selector is built as the board builds it: pin-function head, the pin without its
            // dot in capitals, an underscore and the function in capitals.
            QString e = textOf(db.getPortHead()) + "(" + port.toLower() + ", " + num + ", " + f.toLower() + ", " +
                        textOf(db.getPinFunHead()) + pin.toUpper() + "_" + f.toUpper() + ", ";
            if (rec.cfg.pull[1] == 1 || rec.cfg.pull[1] == 2)
                e += textOf(db.getPinPull()[rec.cfg.pull[1] - 1]) + ", ";
            entries += QString(12, ' ') + e + textOf(db.getInputEn()) + ");\n";
        }
        sections += "\n&" + group.toLower() + " {\n";
        if (!freq.isEmpty())
            sections += "    " + textOf(db.getFreqName()) + " = <" + freq + ">;\n";
        sections += "    " + textOf(db.getPinCtrl()) + " = <" + refs.join(' ') + ">;\n";
        sections += "    " + textOf(db.getStatusOk()) + "\n};\n";
        referenced_nodes.insert(group.toLower());
    }
    // Only the first %s is replaced, with the current year, and then %% becomes %.
    QString overlay = textOf(db.getOverlayHead());
    overlay.replace(overlay.indexOf("%s"), 2, QString::number(QDate::currentDate().year()));
    overlay.replace("%%", "%");
    overlay += textOf(db.getOverlayCfgHead()) + entries + textOf(db.getOverlayCfgTail()) + sections;
    // Line ends become CRLF, so the compile below also goes through CRLF input.
    overlay.replace("\n", "\r\n");
    QVERIFY(overlay.contains("bias-pull-up") && overlay.contains("bias-pull-down") && overlay.contains("input-enable"));
    QVERIFY(overlay.contains(textOf(db.getFreqName())));

    // The board side: every pin-function node of the package and the peripherals, as the SDK describes them.
    QStringList nodes;
    // Each referenced node gets a disabled peripheral on the board so that its &name resolves.
    for (const QString& n : referenced_nodes)
        nodes << n;
    QString dts;
    const QString error = overlay_board::compile(overlay_board::board(db, nodes), overlay.toUtf8(), &dts);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(dts.contains("bias-pull-up;"));
    QVERIFY(dts.contains("input-enable;"));
    QVERIFY(dts.contains("pinctrl-names = \"default\";"));
    QVERIFY(dts.contains("clock-frequency = <"));
    // The board's peripheral nodes are exactly the referenced ones, and each section sets the
    // status, so no disabled status may be left.
    QVERIFY(!dts.contains("status = \"disabled\""));
}

// Runs the test case with a non-GUI application object.
QTEST_GUILESS_MAIN(TstPinoutData)
#include "tst_pinout_data.moc"
