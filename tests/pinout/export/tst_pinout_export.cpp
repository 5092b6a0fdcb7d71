// The pinout exports without widgets: file names, the head of the project file, the project file of
// chosen functions with the shipped pin-define words, and the project file of every shipped chip with a
// full assignment built into a device tree.

#include "export_names.h"
#include "overlay_board.h"
#include "overlay_file.h"
#include "pinout_fixture.h"

#include "face_config.h"
#include "language_ctrl.h"
#include "pinout_model.h"
#include "res_ctrl.h"
#include "vemo52x_list_ctrl.h"
#include "vemo52x_pack_ctrl.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <set>

using json = nlohmann::ordered_json;
using fixture::fun;
using fixture::pin;
using pinout_define::textOf;

namespace {
/// A package for the project-file cases; its groups in export order are I2C0, P0 (written GPIO0), P1,
/// TIM2 (written TIMER2) and UART0, and GPIO0 has parameters but no exported prefix.
///   1 VDD | 2 P0.01 | 3 P0.02 UART0_RX | 4 P0.03 UART0_TX | 5 P1.04 TIM2_CH0 (timer) | 6 P1.05 TIM2_CAP0
///   (input) | 7 XC1 | 8 NRST | 9 P0.06 GPIO0_6 | 10 P0.07 I2C0_SDA | 11 ANT | 12 NC
json overlayPack() {
    // Pins are numbered by their place in the list, so the n-th pin() entry is pin n. A pin's
    // first function is the one the choices below name for plain GPIO, and the list after its
    // functions names the groups the pin shows up in. VDD, XC1, NRST, ANT and NC have no group.
    return fixture::pack("OVL12", 12, {3, 3, 3, 3},
                         {
                             pin({fun("VDD", "PWR")}),
                             pin({fun("P0.01")}, {"P0"}),
                             pin({fun("P0.02"), fun("UART0_RX", "I")}, {"P0", "UART0"}),
                             pin({fun("P0.03"), fun("UART0_TX", "O")}, {"P0", "UART0"}),
                             pin({fun("P1.04"), fun("TIM2_CH0", "O")}, {"P1", "TIM2"}),
                             pin({fun("P1.05"), fun("TIM2_CAP0", "I")}, {"P1", "TIM2"}),
                             pin({fun("XC1", "AI")}),
                             pin({fun("NRST", "I")}),
                             pin({fun("P0.06"), fun("GPIO0_6")}, {"P0", "GPIO0"}),
                             pin({fun("P0.07"), fun("I2C0_SDA")}, {"P0", "I2C0"}),
                             pin({fun("ANT", "RF")}),
                             pin({fun("NC", "NC")}),
                         });
}

/// The package above with the shipped pin-define file, as a page holds it.
struct OverlayEnv {
    // Declared before pack and chip because both take &res in their initializers, and members are
    // built in declaration order.
    ResControl res;
    // Holds the two fixture files written by the constructor and removes them when the environment
    // goes away.
    QTemporaryDir dir;
    Vemo52xPackControl pack{&res};
    Vemo52xListControl chip{&res};
    FaceConfig cfg;
    LanguageControl language;
    // A pointer because the model can only be built in the constructor body, once both files have
    // loaded.
    std::unique_ptr<PinoutModel> model;

    // Steps run in a fixed order: language, fixture files, loads, stored configuration, then the
    // model and its two init calls. The model reads the loaded pack, chip list and configuration,
    // so it must come last.
    OverlayEnv() {
        language.load();
        // Mode 1 is the mode the English row of the PDF report test uses.
        language.setMode(1);
        const QString pack_path = dir.filePath("pack.json");
        const QString list_path = dir.filePath("list.json");
        // A fixture that cannot be written or loaded ends the whole run with qFatal, because every
        // case here builds on it. The chip list has one chip, vemo5299, whose package is OVL12.
        if (!fixture::writeFile(pack_path, fixture::bytes(json::array({overlayPack()}))) ||
            !fixture::writeFile(list_path, fixture::bytes(json::array({fixture::chip("vemo5299", "OVL12")}))))
            qFatal("cannot write the fixture");
        // The pins come from the fixture, but the pin-define words come from the shipped
        // chip_define file that ResControl resolves. This is why projectFile compares against the
        // shipped head and tail texts.
        if (!pack.load(pack_path, res.getFileRealPath(QStringLiteral("chip_define"))) || !chip.load(list_path))
            qFatal("the fixture does not load: %s%s", qPrintable(pack.lastError()), qPrintable(chip.lastError()));
        // Picks the stored chip and its package, as the page does at start-up, before the model
        // reads the configuration.
        pinout_define::loadPinoutCfg(chip, pack, cfg);
        model = std::make_unique<PinoutModel>(pack, chip, cfg, language);
        // Face configuration first, then the data, the same order shippedChipsBuild uses.
        model->initFaceConfig();
        model->initData();
    }
};

// True when every LF has a CR before it and every CR has an LF after it. Examples: "a\r\nb"
// passes, "a\nb" fails at the LF, and a trailing lone "\r" fails. An empty array passes.
bool crlfOnly(const QByteArray& bytes) {
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return false;
        if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))
            return false;
    }
    return true;
}
} // namespace

// Each slot ending in _data fills the rows that the slot of the same name without it runs once per
// row.
class TstPinoutExport : public QObject {
    Q_OBJECT
private slots:
    void defaultFileName_data();
    void defaultFileName();
    void withExtension_data();
    void withExtension();
    void formatHead_data();
    void formatHead();
    void headWithoutPlaceholderFails();
    void projectFile_data();
    void projectFile();
    void shippedChipsBuild_data();
    void shippedChipsBuild();
};

// present lists the names already taken; the expected name is the first free one.
void TstPinoutExport::defaultFileName_data() {
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList{} << "_info"
                          << ".pdf"
                          << "vemo5212_QFN48_info.pdf";
    // With the plain name taken, counting starts at 1 and the number goes right after the suffix,
    // before the extension.
    QTest::newRow("second gets 1") << QStringList{"vemo5212_QFN48_info.pdf"} << "_info"
                                   << ".pdf"
                                   << "vemo5212_QFN48_info1.pdf";
    QTest::newRow("third gets 2") << QStringList{"vemo5212_QFN48_evb.overlay", "vemo5212_QFN48_evb1.overlay"} << "_evb"
                                  << ".overlay"
                                  << "vemo5212_QFN48_evb2.overlay";
    // Names 0 and 2 are taken but 1 is free, so the search takes the lowest free number rather
    // than one past the highest.
    QTest::newRow("a gap is taken") << QStringList{"vemo5212_QFN48_info.pdf", "vemo5212_QFN48_info2.pdf"} << "_info"
                                    << ".pdf"
                                    << "vemo5212_QFN48_info1.pdf";
    // Without a suffix the digit follows the package name directly.
    QTest::newRow("picture") << QStringList{"vemo5212_QFN48.png"} << ""
                             << ".png"
                             << "vemo5212_QFN481.png";
}

// The existence check is a lambda over present, so defaultFileName probes candidate names without
// touching the disk. baseFileName joins chip and package, giving the vemo5212_QFN48 prefix seen in
// the rows.
void TstPinoutExport::defaultFileName() {
    QFETCH(QStringList, present);
    QFETCH(QString, suffix);
    QFETCH(QString, ext);
    QFETCH(QString, expected);
    const QString base = pinout_export::baseFileName("vemo5212", "QFN48");
    QCOMPARE(pinout_export::defaultFileName(base, suffix, ext, [&](const QString& n) { return present.contains(n); }),
             expected);
}

// The extension is only appended when the file name does not already end with it, compared without
// case. A different extension stays and gets ".overlay" after it. Only the last path part counts,
// so the dot in "v1.2" is ignored. A name that is only ".overlay" counts as having no extension.
void TstPinoutExport::withExtension_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("without extension") << "/tmp/out/board"
                                       << "/tmp/out/board.overlay";
    QTest::newRow("its own extension") << "/tmp/out/board.overlay"
                                       << "/tmp/out/board.overlay";
    QTest::newRow("in capitals") << "/tmp/out/board.OVERLAY"
                                 << "/tmp/out/board.OVERLAY";
    QTest::newRow("another extension") << "/tmp/out/board.dts"
                                       << "/tmp/out/board.dts.overlay";
    QTest::newRow("a dot in the folder only") << "/tmp/v1.2/board"
                                              << "/tmp/v1.2/board.overlay";
    QTest::newRow("a leading dot is no extension") << "/tmp/out/.overlay"
                                                   << "/tmp/out/.overlay.overlay";
}

void TstPinoutExport::withExtension() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    // The extension is passed with its leading dot.
    QCOMPARE(pinout_export::withExtension(chosen, ".overlay"), expected);
}

// A head is accepted only with exactly one %s and no other conversion; %% becomes a single %.
// Example: "100%% %s %%" with 2031 gives "100% 2031 %".
void TstPinoutExport::formatHead_data() {
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("expected"); // null: refused
    QTest::newRow("year") << "(c) %s\n"
                          << "(c) 2031\n";
    QTest::newRow("percent signs") << "100%% %s %%"
                                   << "100% 2031 %";
    QTest::newRow("no placeholder") << "(c) 2024" << QString();
    QTest::newRow("two placeholders") << "%s-%s" << QString();
    QTest::newRow("another conversion") << "%s %d" << QString();
    QTest::newRow("a lone percent at the end") << "%s %" << QString();
}

void TstPinoutExport::formatHead() {
    QFETCH(QString, head);
    QFETCH(QString, expected);
    const std::optional<QString> out = pinout_export::formatHead(head, 2031);
    QCOMPARE(out.has_value(), !expected.isNull());
    if (out)
        QCOMPARE(*out, expected);
    // Checked on every row, independent of the row's data: a three-digit year is padded to four
    // digits, so 987 gives "0987".
    QCOMPARE(pinout_export::formatHead("%s", 987), QString("0987"));
}

// Uses the shipped words but swaps in a head without %s. The refusal must leave no bytes and name
// the overlay_head key in the error.
void TstPinoutExport::headWithoutPlaceholderFails() {
    OverlayEnv env;
    pinout_export::OverlayWords words = pinout_export::OverlayWords::fromDefine(env.pack);
    words.head = QStringLiteral("/* no year */\n");
    // The first argument is empty, so the refusal comes from the head alone.
    const pinout_export::OverlayText text = pinout_export::overlayFile({}, words, 2031);
    QVERIFY(!text.ok);
    QVERIFY(text.bytes.isEmpty());
    QVERIFY(text.error.contains("overlay_head"));
}

// A params entry such as "P0:P0.01:2:1:1" means group P0, function P0.01, pin 2, mode 1, pull 1.
// In the rows, pull 0 gives no bias word, 1 gives bias-pull-up and 2 gives bias-pull-down. For a
// timer the last field is the frequency, e.g. "TIM2:TIM2_CH0:5:0:32768".
void TstPinoutExport::projectFile_data() {
    QTest::addColumn<QStringList>("choices");  // "pin:FUNCTION"
    QTest::addColumn<QStringList>("params");   // "GROUP:FUNCTION:pin:mode:pull or frequency"
    QTest::addColumn<QStringList>("entries");  // pin-control entries in order
    QTest::addColumn<QStringList>("sections"); // group sections in order
    // The closing lines every group section ends with.
    const QString ok = "    pinctrl-names = \"default\";\n    status = \"okay\";\n};\n";
    // Group P0 is written as the gpio0 node, and its pin label is p0_01_gpio.
    const QString gpio0 = "&gpio0 {\n    pinctrl-0 = <&p0_01_gpio>;\n" + ok;

    QTest::newRow("nothing chosen") << QStringList{} << QStringList{} << QStringList{} << QStringList{};
    // Without parameters, P0.01 gives no pin-control entry, yet its label still appears in the
    // gpio0 section.
    QTest::newRow("output-only GPIO: reference, no entry")
        << QStringList{"2:P0.01"} << QStringList{} << QStringList{} << QStringList{gpio0};
    QTest::newRow("input without pull: entry without pull word")
        << QStringList{"2:P0.01"} << QStringList{"P0:P0.01:2:1:0"}
        << QStringList{"VEMO52X_PIN(p0, 01, gpio, VEMO52X_PSEL_P001_GPIO, input-enable);"} << QStringList{gpio0};
    QTest::newRow("input with pull-up")
        << QStringList{"2:P0.01"} << QStringList{"P0:P0.01:2:1:1"}
        << QStringList{"VEMO52X_PIN(p0, 01, gpio, VEMO52X_PSEL_P001_GPIO, bias-pull-up, input-enable);"}
        << QStringList{gpio0};
    QTest::newRow("input with pull-down")
        << QStringList{"2:P0.01"} << QStringList{"P0:P0.01:2:1:2"}
        << QStringList{"VEMO52X_PIN(p0, 01, gpio, VEMO52X_PSEL_P001_GPIO, bias-pull-down, input-enable);"}
        << QStringList{gpio0};
    // Rows go by function name, so the GPIO record comes first; the frequency still comes from the timer.
    QTest::newRow("timer and GPIO in one group: one frequency line")
        << QStringList{"5:TIM2_CH0", "6:TIM2_CAP0"} << QStringList{"TIM2:TIM2_CH0:5:0:32768"}
        << QStringList{"VEMO52X_PIN(p1, 05, timer2_cap0, VEMO52X_PSEL_P105_TIMER2_CAP0, input-enable);"}
        << QStringList{"&timer2 {\n    clock-frequency = <32768>;\n"
                       "    pinctrl-0 = <&p1_05_timer2_cap0 &p1_04_timer2_ch0>;\n" +
                       ok};
    // GPIO0_6 is chosen, but GPIO0 has no exported prefix, so neither an entry nor a section is
    // written.
    QTest::newRow("group without an exported prefix is absent")
        << QStringList{"9:GPIO0_6"} << QStringList{} << QStringList{} << QStringList{};
    // I2C0_SDA gets bias-pull-up although no parameter was set for it. UART0_TX, being an output,
    // gives no entry. Entries and sections follow the group order I2C0, P0, UART0, and GPIO0_6 is
    // left out.
    QTest::newRow("several groups in group order")
        << QStringList{"3:UART0_RX", "4:UART0_TX", "10:I2C0_SDA", "2:P0.01", "9:GPIO0_6"}
        << QStringList{"P0:P0.01:2:1:2"}
        << QStringList{"VEMO52X_PIN(p0, 07, i2c0_sda, VEMO52X_PSEL_P007_I2C0_SDA, bias-pull-up, input-enable);",
                       "VEMO52X_PIN(p0, 01, gpio, VEMO52X_PSEL_P001_GPIO, bias-pull-down, input-enable);",
                       "VEMO52X_PIN(p0, 02, uart0_rx, VEMO52X_PSEL_P002_UART0_RX, input-enable);"}
        << QStringList{"&i2c0 {\n    pinctrl-0 = <&p0_07_i2c0_sda>;\n" + ok, gpio0,
                       "&uart0 {\n    pinctrl-0 = <&p0_02_uart0_rx &p0_03_uart0_tx>;\n" + ok};
}

// Every choice must report a change, so a row naming a function the pin lacks fails here instead
// of silently giving a smaller file.
void TstPinoutExport::projectFile() {
    QFETCH(QStringList, choices);
    QFETCH(QStringList, params);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, sections);
    OverlayEnv env;
    PinoutModel& m = *env.model;
    for (const QString& c : choices) {
        const QStringList p = c.split(':');
        QVERIFY2(m.choose(p[0].toInt(), p[1]).changed, qPrintable(c));
    }
    for (const QString& c : params) {
        const QStringList p = c.split(':');
        // The group index comes from its name; the record then picks the setter. gpio records take
        // (mode, pull), the others take (mode, frequency).
        const int g = m.groups().names().indexOf(p[0]);
        const std::optional<GpioConfig> cfg = m.params().getIndexParamConfig(g, p[1], p[2].toInt());
        QVERIFY2(cfg, qPrintable(c));
        QVERIFY2(cfg->gpio ? m.params().setGpioConfigParam(g, p[1], p[2].toInt(), p[3].toInt(), p[4].toInt())
                           : m.params().setTimerGpioConfigParam(g, p[1], p[2].toInt(), p[3].toInt(), p[4].toInt()),
                 qPrintable(c));
    }

    // A fixed year keeps the head comparable.
    const pinout_export::OverlayText text = pinout_export::overlayFile(m, 2031);
    QVERIFY2(text.ok, qPrintable(text.error));
    // The file: head with the year, configuration head, the entries, configuration tail, the sections.
    QString expected =
        QString(textOf(env.pack.getOverlayHead())).replace("%s", "2031") + textOf(env.pack.getOverlayCfgHead());
    for (const QString& e : entries)
        expected += QString(12, ' ') + e + "\n";
    expected += textOf(env.pack.getOverlayCfgTail());
    for (const QString& s : sections)
        expected += "\n" + s;
    // The file uses CRLF throughout, so the LF-built text is converted before comparing.
    expected.replace("\n", "\r\n");
    QCOMPARE(QString::fromUtf8(text.bytes), expected);
    QVERIFY(text.bytes.contains("Copyright (c) 2031"));
    // The file must not start with a UTF-8 byte-order mark.
    QVERIFY(!text.bytes.startsWith("\xEF\xBB\xBF"));
    // Also catches a lone CR, which the CRLF-converted comparison above could not tell apart.
    QVERIFY(crlfOnly(text.bytes));
}

// Loads the shipped chip list from its default place and adds one row per chip, named after it,
// holding its index.
void TstPinoutExport::shippedChipsBuild_data() {
    QTest::addColumn<int>("chip");
    ResControl res;
    Vemo52xListControl chips(&res);
    QVERIFY(chips.load());
    for (int i = 0; i < chips.count(); ++i)
        QTest::newRow(qPrintable(chips.getIndexChipName(i))) << i;
}

// The overlay is compiled with cpp and dtc against a board tree made from the package, so the case
// is skipped where those tools are missing.
void TstPinoutExport::shippedChipsBuild() {
    QFETCH(int, chip);
    if (!overlay_board::toolsPresent())
        QSKIP("needs cpp and dtc (device-tree-compiler)");
    ResControl res;
    Vemo52xPackControl pack(&res);
    Vemo52xListControl chips(&res);
    QVERIFY2(pinout_define::loadPinout(pack, chips), qPrintable(pack.lastError() + chips.lastError()));
    FaceConfig cfg;
    LanguageControl language;
    language.load();
    pinout_define::loadPinoutCfg(chips, pack, cfg);
    PinoutModel m(pack, chips, cfg, language);
    m.initFaceConfig();
    m.initData();
    // The model starts on the list's current chip, so only other chips are switched to.
    if (chip != chips.getCurrentIndex())
        QVERIFY(m.setChip(chip));

    // Nothing chosen yet: head, configuration head and tail only, and it builds.
    const pinout_export::OverlayText bare = pinout_export::overlayFile(m, 2031);
    QVERIFY(bare.ok);
    QVERIFY(overlay_board::referencedNodes(bare.bytes).isEmpty());
    QString error = overlay_board::compile(overlay_board::board(pack, {}), bare.bytes);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Some interfaces, plain GPIO on the pins left free, the remaining interfaces wherever they still fit;
    // the plain GPIO records take every mode and pull on the way.
    const QStringList groups = m.groups().names();
    // Groups come in this order, and groups the chip lacks are skipped. Earlier groups take their
    // pins first, so later groups only get pins still free.
    for (const char* g : {"UART0", "SPI1", "I2C0", "PWM0", "TIM1", "P0", "P1", "UART1", "SPI0"}) {
        const int idx = groups.indexOf(QLatin1String(g));
        if (idx < 0)
            continue;
        // Holds the function names taken in this group. Each name is chosen only once, on the
        // first free IO pin offering it; later rows with the same name fail the insert and are
        // skipped.
        std::set<QString> chosen;
        for (const GroupRow& r : m.groups().getGroupsInfos()[static_cast<size_t>(idx)]) {
            const PinSel* s = m.sels().getChipNumberPinSelInfo(r.pin_num);
            if ((*s)[FUN_INDEX] < 0 && (*s)[PIN_MODE_IDX] == IO_PIN && chosen.insert(r.fun_name).second)
                QVERIFY(m.choose(r.pin_num, r.fun_name).changed);
        }
    }
    // Cycles through input without pull, input with pull-up, input with pull-down, then output.
    const std::array<std::array<int, 2>, 4> settings{{{{1, 0}}, {{1, 1}}, {{1, 2}}, {{0, 0}}}}; // mode, pull
    size_t variant = 0;
    // Only plain GPIO records with mode 0 whose function is really chosen on their pin get a
    // setting. The n-th such record takes settings[n % 4], so the fifth record is again an input
    // without pull.
    for (int g = 0; g < m.groups().count(); ++g)
        for (const GpioParam& p : *m.params().group(g))
            if (p.cfg.gpio && p.cfg.mode[0] == 0 && m.sels().checkChipPinSelFun(p.pin_num, p.fun_name)) {
                const std::array<int, 2>& s = settings[variant++ % settings.size()];
                QVERIFY(m.params().setGpioConfigParam(g, p.fun_name, p.pin_num, s[0], s[1]));
            }
    // At least one plain GPIO pin must be left after the interfaces.
    QVERIFY2(variant > 0, "no plain GPIO pin left");
    const pinout_export::OverlayText full = pinout_export::overlayFile(m, 2031);
    QVERIFY(full.ok);
    const QStringList nodes = overlay_board::referencedNodes(full.bytes);
    // uart0 and one of the GPIO ports must be referenced, or the build below proves little.
    QVERIFY2(nodes.contains("uart0") && (nodes.contains("gpio0") || nodes.contains("gpio1")),
             qPrintable(nodes.join(' ')));
    QString dts;
    // The board gets exactly the nodes the overlay references; the preprocessed tree comes back in
    // dts for the checks below.
    error = overlay_board::compile(overlay_board::board(pack, nodes), full.bytes, &dts);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(dts.contains("bias-pull-up;")); // the I2C pins
    // Pull-down is only given from the third record on, because records 1 and 2 take no pull and
    // pull-up.
    if (variant >= 3)
        QVERIFY(dts.contains("bias-pull-down;"));
    QVERIFY(dts.contains("input-enable;"));
    // The timer chosen through TIM1 brings a frequency line.
    QVERIFY(dts.contains("clock-frequency = <"));
    QVERIFY(!dts.contains("status = \"disabled\""));
}

// No widget is built, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TstPinoutExport)
#include "tst_pinout_export.moc"
