/*
 * Runs Qt Test cases against the two pinout databases: Vemo52xPackControl, which loads a package
 * file together with a pin-define file, and Vemo52xListControl, which loads a chip list. Each case
 * writes fixture JSON into a temporary directory that init replaces before every case, loads it,
 * and then either reads the accepted data back through the lookup methods or, on rejection, checks
 * that lastError names the file and that no earlier state survives. Data-driven cases pair a
 * `_data` slot that builds rows with the slot of the same name that fetches and checks them. The
 * last cases drive the pinout_define start-up helpers, which load both databases from a resource
 * directory and choose the chip stored in a FaceConfig.
 */
#include "face_config.h"
#include "pinout_define.h"
#include "pinout_fixture.h"
#include "res_ctrl.h"
#include "vemo52x_list_ctrl.h"
#include "vemo52x_pack_ctrl.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// The fixture builders are the vocabulary of every case below.
using namespace fixture;

using SameFuns = std::vector<Vemo52xPackControl::SameFun>;

// Registering these types lets them serve as QTest column types, so addColumn and QFETCH can carry
// GpioConfig values and SameFun lists.
Q_DECLARE_METATYPE(GpioConfig)
Q_DECLARE_METATYPE(SameFuns)

namespace {
/// "FUNCTION@PIN" of each group row, for readable comparisons.
QStringList rowTexts(const GroupRows& rows) {
    QStringList out;
    for (const GroupRow& r : rows)
        out << QStringLiteral("%1@%2").arg(r.fun_name).arg(r.pin_num);
    return out;
}
} // namespace

// QTest runs each private slot as a test case in declaration order; a slot's `_data` companion
// supplies its rows.
class TstPinoutDb : public QObject {
    Q_OBJECT
private slots:
    void init();

    void packChecks_data();
    void packChecks();
    void failedLoadClearsEverything();
    void viewOfOtherThanFourSidesNamed();
    void pinDefineChecks_data();
    void pinDefineChecks();
    void chipChecks_data();
    void chipChecks();
    void characterSets_data();
    void characterSets();
    void unreadableFiles_data();
    void unreadableFiles();

    void emptyDatabasesAnswerNull();
    void packLookups();
    void chipLookups();
    void groupNames();
    void groupRows_data();
    void groupRows();
    void groupRowsStayInPinOrder();
    void sameFunction_data();
    void sameFunction();
    void defaultSelection();
    void gpioConfig_data();
    void gpioConfig();
    void gpioConfigJson();

    void startupLoad();
    void storedChip_data();
    void storedChip();

private:
    /// Loads `packs` with the valid pin-define file into `db`.
    bool loadPacks(Vemo52xPackControl& db, const json& packs, const json& define = fixture::validDefine());
    // Writes data under name in the current temporary directory and returns the full path.
    QString write(const QString& name, const QByteArray& data);

    // Owned here so that replacing it in init destroys the previous directory, and with it every
    // file an earlier case wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstPinoutDb::init() {
    // QTemporaryDir removes its directory on destruction by default, so no case can read a file
    // left by another.
    m_dir = std::make_unique<QTemporaryDir>();
    // A failed QVERIFY in init fails the case before its body runs.
    QVERIFY(m_dir->isValid());
}

QString TstPinoutDb::write(const QString& name, const QByteArray& data) {
    const QString path = m_dir->filePath(name);
    if (!fixture::writeFile(path, data))
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

bool TstPinoutDb::loadPacks(Vemo52xPackControl& db, const json& packs, const json& define) {
    // Both files keep the same names on every call and overwrite the previous ones, which is why
    // the failure checks look for "pack.json".
    return db.load(write("pack.json", fixture::bytes(packs)), write("define.json", fixture::bytes(define)));
}

// ---- checks while loading ----

void TstPinoutDb::packChecks_data() {
    QTest::addColumn<QByteArray>("packs");
    QTest::addColumn<bool>("ok");

    // The package is taken by value, so each row changes its own copy of the fixture; the result
    // is a one-element package list.
    auto with = [](json p, const std::function<void(json&)>& change) {
        change(p);
        return bytes(json::array({p}));
    };
    // qfn8 holds eight pins plus one exposed-pad entry, nine entries in all, with a view of two
    // pins per side.
    QTest::newRow("QFN with exposed pad") << bytes(json::array({qfn8(), sop8()})) << true;
    // The last plainPack argument is the entry count; across these rows entries must equal pins,
    // or pins plus one only when the name holds upper-case "QFN" anywhere, and the view needs
    // exactly four non-negative counts adding up to pins, e.g. {8,8,8,7} adds to 31 of 32 and
    // fails, while {7,6,7,0} adds to 20 and passes.
    QTest::newRow("QFN32 with 33 entries") << bytes(json::array({plainPack("QFN32", 32, {8, 8, 8, 8}, 33)})) << true;
    QTest::newRow("QFN32 without pad") << bytes(json::array({plainPack("QFN32", 32, {8, 8, 8, 8}, 32)})) << true;
    QTest::newRow("QFN inside the name") << bytes(json::array({plainPack("XQFN8B", 8, {2, 2, 2, 2}, 9)})) << true;
    QTest::newRow("pad entry without QFN") << bytes(json::array({plainPack("SOP16", 16, {8, 0, 8, 0}, 17)})) << false;
    QTest::newRow("pad entry with small qfn")
        << bytes(json::array({plainPack("qfn32", 32, {8, 8, 8, 8}, 33)})) << false;
    QTest::newRow("QFN with two extra entries")
        << bytes(json::array({plainPack("QFN8", 8, {2, 2, 2, 2}, 10)})) << false;
    QTest::newRow("missing pin entry") << bytes(json::array({plainPack("QFN8", 8, {2, 2, 2, 2}, 7)})) << false;
    QTest::newRow("view short of pins") << bytes(json::array({plainPack("QFN32", 32, {8, 8, 8, 7}, 32)})) << false;
    QTest::newRow("side of 0 pins") << bytes(json::array({plainPack("SIP20", 20, {7, 6, 7, 0}, 20)})) << true;
    QTest::newRow("negative side") << bytes(json::array({plainPack("SIP20", 20, {12, -2, 10, 0}, 20)})) << false;
    QTest::newRow("view of three sides") << bytes(json::array({plainPack("SIP20", 20, {10, 0, 10}, 20)})) << false;
    QTest::newRow("view of five sides") << bytes(json::array({plainPack("QFN8", 8, {2, 2, 2, 2, 0}, 9)})) << false;
    QTest::newRow("view of no sides") << bytes(json::array({plainPack("NONE0", 0, {}, 0)})) << false;
    QTest::newRow("pins as text") << with(sop8(), [](json& p) { p["pins"] = "8"; }) << false;
    // Each key gets two rows, one with the key removed and one set to null; both must fail, so
    // null never stands in for an absent key.
    for (const char* key : {"pack", "pins", "view", "pins_info"}) {
        QTest::newRow(qPrintable(QStringLiteral("no %1").arg(key)))
            << with(sop8(), [&](json& p) { p.erase(key); }) << false;
        QTest::newRow(qPrintable(QStringLiteral("null %1").arg(key)))
            << with(sop8(), [&](json& p) { p[key] = nullptr; }) << false;
    }
    // A function is read as name, io type and two explanations (see packLookups); fewer than four
    // elements fail, while a fifth is ignored.
    QTest::newRow("function of three elements")
        << with(qfn8(), [](json& p) { p["pins_info"][2]["fun"][1].erase(3); }) << false;
    QTest::newRow("function of five elements")
        << with(qfn8(), [](json& p) { p["pins_info"][2]["fun"][1].push_back("extra"); }) << true;
    QTest::newRow("function with null explanation")
        << with(qfn8(), [](json& p) { p["pins_info"][2]["fun"][1][2] = nullptr; }) << false;
    QTest::newRow("function that is no array")
        << with(qfn8(), [](json& p) { p["pins_info"][2]["fun"][1] = "UART0_RX"; }) << false;
    QTest::newRow("pin without fun") << with(qfn8(), [](json& p) { p["pins_info"][4].erase("fun"); }) << false;
    QTest::newRow("fun that is no array") << with(qfn8(), [](json& p) { p["pins_info"][4]["fun"] = "NRST"; }) << false;
    // Index 8 is the pad entry of qfn8, which needs a group like every other pin.
    QTest::newRow("pad without group") << with(qfn8(), [](json& p) { p["pins_info"][8].erase("group"); }) << false;
    QTest::newRow("null group") << with(qfn8(), [](json& p) { p["pins_info"][1]["group"] = nullptr; }) << false;
    // Duplicate package names fail even when they are not next to each other.
    QTest::newRow("same package twice") << bytes(json::array({sop8(), qfn8(), sop8()})) << false;
    QTest::newRow("empty list") << bytes(json::array()) << false;
    // The top level must be an array, and every element of it an object.
    QTest::newRow("object instead of list") << bytes(qfn8()) << false;
    QTest::newRow("package that is no object") << bytes(json::array({qfn8(), "SOP8"})) << false;
}

void TstPinoutDb::packChecks() {
    QFETCH(QByteArray, packs);
    QFETCH(bool, ok);
    // Built without a ResControl; these cases hand load explicit file paths.
    Vemo52xPackControl db(nullptr);
    // The define file is always valid here, so any failure comes from pack.json.
    QCOMPARE(db.load(write("pack.json", packs), write("define.json", fixture::bytes(fixture::validDefine()))), ok);
    if (ok) {
        QVERIFY(db.lastError().isEmpty());
        QCOMPARE(db.getCurrentIndex(), 0);
        // After a good load the first package is current, so its name must equal the "pack" of the
        // first array element.
        QCOMPARE(db.getName(), json::parse(packs.toStdString())[0]["pack"]);
    } else {
        // On failure the message names the file and every package query answers null or empty.
        QVERIFY(db.lastError().contains(QStringLiteral("pack.json")));
        QVERIFY(db.getCurrentPack().is_null());
        QVERIFY(db.getPackNameList().isEmpty());
        QVERIFY(db.getPowType().is_null());
    }
}

void TstPinoutDb::viewOfOtherThanFourSidesNamed() {
    // The chip drawing has four sides; the load tells which file and package hold another count.
    Vemo52xPackControl db(nullptr);
    // SIP20 is the second element, so the expected "package 2" shows packages are counted from one
    // in the message.
    QVERIFY(!loadPacks(db, json::array({fixture::sop8(), fixture::plainPack("SIP20", 20, {10, 0, 10}, 20)})));
    const QString error = db.lastError();
    QVERIFY2(error.contains(QStringLiteral("pack.json")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("package 2 (SIP20)")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("\"view\" holds 3 pin counts")), qPrintable(error));
}

void TstPinoutDb::failedLoadClearsEverything() {
    Vemo52xPackControl db(nullptr);
    QVERIFY(loadPacks(db, json::array({fixture::qfn8(), fixture::sop8()})));
    // Selecting the second package first makes sure the failed reload also resets a non-zero
    // selection.
    QVERIFY(!db.setIndexPack(1).is_null());
    // A good package file followed by a broken pin-define file leaves nothing behind.
    json define = fixture::validDefine();
    // Without "p_pull" the define is rejected, while the single qfn8 package on its own is valid.
    define.erase("p_pull");
    QVERIFY(!loadPacks(db, json::array({fixture::qfn8()}), define));
    QVERIFY(db.getCurrentPack().is_null());
    QVERIFY(db.getIndexPack(0).is_null());
    QVERIFY(db.getPackNameList().isEmpty());
    QVERIFY(db.getGroups().isEmpty());
    QVERIFY(db.getPinsDefaultSel().empty());

    Vemo52xListControl list(nullptr);
    QVERIFY(list.load(write("list.json", fixture::bytes(json::array({fixture::chip("A", "QFN8")})))));
    // An empty chip array is rejected and, like the package case, wipes the list loaded just
    // before.
    QVERIFY(!list.load(write("list.json", fixture::bytes(json::array()))));
    QVERIFY(list.getCurrentChip().is_null());
    QVERIFY(list.getChipNameList().isEmpty());
}

void TstPinoutDb::pinDefineChecks_data() {
    QTest::addColumn<QByteArray>("define");
    QTest::addColumn<QString>("badKey");

    // Every row starts from the valid define and applies one change, so a failure points at that
    // change alone.
    auto with = [](const std::function<void(json&)>& change) {
        json d = fixture::validDefine();
        change(d);
        return fixture::bytes(d);
    };
    // A null badKey means the row must load; the empty "" in the last row is a different, non-null
    // value and expects failure.
    QTest::newRow("complete") << fixture::bytes(fixture::validDefine()) << QString();
    QTest::newRow("extra keys are ignored") << with([](json& d) { d["note"] = 5; }) << QString();
    // Empty name lists pass, but gpio must still be a pair of arrays; the "three arrays" row shows
    // a third array fails.
    QTest::newRow("empty lists") << with([](json& d) {
        d["nc_name"] = json::array();
        d["gpio"] = json::array({json::array(), json::array()});
    }) << QString();
    // Together with the head rows below, overlay_head needs exactly one `%s` and any other percent
    // written as `%%`: "%%%s%%" passes, "%s 100%" fails because the lone percent starts another
    // conversion.
    QTest::newRow("doubled percent and placeholder")
        << with([](json& d) { d["overlay_head"] = "%%%s%%"; }) << QString();
    // Each required key is dropped in turn and the message must name that same key.
    for (const char* key : {"pow_type", "dld_pin", "uart_rx", "gpio", "gpio_timer", "gpio_type", "overlay_rpci",
                            "overlay_head", "overlay_cfg_tail", "p_gpio", "p_pull"})
        QTest::newRow(qPrintable(QStringLiteral("no %1").arg(key)))
            << with([&](json& d) { d.erase(key); }) << QString::fromLatin1(key);
    QTest::newRow("null text") << with([](json& d) { d["input_en"] = nullptr; }) << "input_en";
    QTest::newRow("number in a name list") << with([](json& d) { d["xtl_name"].push_back(3); }) << "xtl_name";
    QTest::newRow("text instead of list") << with([](json& d) { d["i2c"] = "SCL"; }) << "i2c";
    QTest::newRow("heads without list") << with([](json& d) { d["gpio_spi"] = json::array({json::array({"SPI"})}); })
                                        << "gpio_spi";
    QTest::newRow("three arrays") << with([](json& d) { d["gpio_uart"].push_back(json::array()); }) << "gpio_uart";
    QTest::newRow("list instead of text")
        << with([](json& d) { d["port_head"] = json::array({"PIN"}); }) << "port_head";
    // p_pull takes exactly two words; one or three fail.
    QTest::newRow("one pull word") << with([](json& d) { d["p_pull"].erase(1); }) << "p_pull";
    QTest::newRow("three pull words") << with([](json& d) { d["p_pull"].push_back("x"); }) << "p_pull";
    QTest::newRow("head without placeholder")
        << with([](json& d) { d["overlay_head"] = "/* head */"; }) << "overlay_head";
    QTest::newRow("head with two placeholders") << with([](json& d) { d["overlay_head"] = "%s %s"; }) << "overlay_head";
    QTest::newRow("head with another conversion")
        << with([](json& d) { d["overlay_head"] = "%s 100%"; }) << "overlay_head";
    QTest::newRow("head with a number conversion")
        << with([](json& d) { d["overlay_head"] = "%d %s"; }) << "overlay_head";
    // Removing the first replacement leaves the list too short.
    QTest::newRow("replacements short") << with([](json& d) { d["overlay_rpci"].erase(0); }) << "overlay_rpci";
    // A top-level array is refused before any key is looked at, so the reported key is empty
    // rather than null.
    QTest::newRow("array document") << fixture::bytes(json::array({fixture::validDefine()})) << "";
}

void TstPinoutDb::pinDefineChecks() {
    QFETCH(QByteArray, define);
    QFETCH(QString, badKey);
    Vemo52xPackControl db(nullptr);
    const bool ok = db.load(write("pack.json", fixture::bytes(json::array({fixture::qfn8()}))),
                            write("vemo52x_pin_define.json", define));
    QCOMPARE(ok, badKey.isNull());
    if (ok)
        return;
    // The message names the file and the key, so the start-up failure box can tell the user what to fix.
    QVERIFY2(db.lastError().contains(QStringLiteral("vemo52x_pin_define.json")), qPrintable(db.lastError()));
    // The key appears in quotes, e.g. `"p_pull"`, inside the message.
    QVERIFY2(db.lastError().contains(QStringLiteral("\"%1\"").arg(badKey)), qPrintable(db.lastError()));
    QString key;
    // checkPinDefine is static and works on the parsed document; it must report the same key that
    // load reported.
    QVERIFY(!Vemo52xPackControl::checkPinDefine(json::parse(define.toStdString()), &key));
    QCOMPARE(key, badKey);
}

void TstPinoutDb::chipChecks_data() {
    QTest::addColumn<QByteArray>("chips");
    QTest::addColumn<bool>("ok");
    // A1 stays valid in every row, so a failure can only come from the changed B1 record in second
    // place.
    auto changed = [](const std::function<void(json&)>& change) {
        json c = chip("B1", "SOP8");
        change(c);
        return bytes(json::array({chip("A1", "QFN8"), c}));
    };
    QTest::newRow("two chips") << bytes(json::array({chip("A1", "QFN8"), chip("B1", "SOP8")})) << true;
    // Chip names must be unique on their own: "A1 (QFN8)" and "A1 (SOP8)" differ as display names,
    // yet the list fails.
    QTest::newRow("same name in two packages") << bytes(json::array({chip("A1", "QFN8"), chip("A1", "SOP8")})) << false;
    QTest::newRow("empty list") << bytes(json::array()) << false;
    QTest::newRow("object instead of list") << bytes(chip("A1", "QFN8")) << false;
    QTest::newRow("chip that is no object") << bytes(json::array({chip("A1", "QFN8"), "B1"})) << false;
    // temp may be a number or text, even 0 or an empty string, but not null.
    QTest::newRow("temp null") << changed([](json& c) { c["temp"] = nullptr; }) << false;
    QTest::newRow("temp 0") << changed([](json& c) { c["temp"] = 0; }) << true;
    QTest::newRow("temp empty text") << changed([](json& c) { c["temp"] = ""; }) << true;
    // requiredKeys supplies the key list, so each key it names gets its own removal row.
    for (const char* key : Vemo52xListControl::requiredKeys())
        QTest::newRow(qPrintable(QStringLiteral("no %1").arg(key))) << changed([&](json& c) { c.erase(key); }) << false;
}

void TstPinoutDb::chipChecks() {
    QFETCH(QByteArray, chips);
    QFETCH(bool, ok);
    Vemo52xListControl list(nullptr);
    QCOMPARE(list.load(write("vemo52x_list.json", chips)), ok);
    if (ok) {
        QCOMPARE(list.getCurrentIndex(), 0);
        // The display name is the chip name followed by its package in parentheses.
        QCOMPARE(list.getChipName(), QStringLiteral("A1 (QFN8)"));
    } else {
        QVERIFY(list.lastError().contains(QStringLiteral("vemo52x_list.json")));
        // A failed load leaves no chips and an empty, not null, display name.
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.getChipName(), QString(""));
    }
}

// UTF-8 is tried with and without a BOM, GB18030 without, and UTF-16 in both byte orders only with
// a BOM.
void TstPinoutDb::characterSets_data() {
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<bool>("bom");
    QTest::newRow("UTF-8") << QByteArray("UTF-8") << false;
    QTest::newRow("UTF-8 with BOM") << QByteArray("UTF-8") << true;
    QTest::newRow("GB18030") << QByteArray("GB18030") << false;
    QTest::newRow("UTF-16LE with BOM") << QByteArray("UTF-16LE") << true;
    QTest::newRow("UTF-16BE with BOM") << QByteArray("UTF-16BE") << true;
}

void TstPinoutDb::characterSets() {
    QFETCH(QByteArray, codec);
    QFETCH(bool, bom);
    // Non-ASCII text, so a wrong decoding shows up as a different string.
    const QString type = QStringLiteral("低功耗蓝牙系统级芯片，内置闪存与射频收发器，工作温度范围宽，适合可穿戴设备");
    json c = fixture::chip("芯片甲", "QFN8");
    c["type"] = type.toStdString();
    const QString text = QString::fromStdString(json::array({c}).dump(4, ' ', false));
    QTextCodec* tc = QTextCodec::codecForName(codec);
    // codecForName gives null when Qt lacks the named codec, which fails the case here.
    QVERIFY(tc);
    QByteArray data = tc->fromUnicode(text);
    // Qt writes a BOM for UTF-16 on its own; drop it so that the flag alone decides.
    if (codec.startsWith("UTF-16") && data.size() >= 2 && (data.startsWith("\xff\xfe") || data.startsWith("\xfe\xff")))
        data.remove(0, 2);
    // The rows pair GB18030 only with bom false, so the last branch is reached only for UTF-16BE.
    if (bom) {
        if (codec == "UTF-8")
            data.prepend("\xef\xbb\xbf");
        else if (codec == "UTF-16LE")
            data.prepend("\xff\xfe");
        else
            data.prepend("\xfe\xff");
    }
    Vemo52xListControl list(nullptr);
    QVERIFY2(list.load(write("list.json", data)), qPrintable(list.lastError()));
    QCOMPARE(list.getChipName(), QString::fromUtf8("芯片甲 (QFN8)"));
    // textOf turns the stored JSON string back into a QString for an exact comparison with the
    // original text.
    QCOMPARE(pinout_define::textOf(list.getType()), type);
}

// Each row must fail in the chip list and in the package control whether it is given as the
// package file or the define file.
void TstPinoutDb::unreadableFiles_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("present");
    QTest::newRow("missing file") << QByteArray() << false;
    // An empty file and a missing path carry the same empty data and differ only in whether the
    // file is written.
    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("not JSON") << QByteArray("[{\"name\": \"A1\", ") << true;
    QTest::newRow("text after the document") << QByteArray("[1] [2]") << true;
    // The length is given because the bytes hold zeros that would end a plain C string.
    QTest::newRow("binary bytes") << QByteArray("\x00\x01\x02\xff\xfe\x00\x9c\x80", 8) << true;
    QTest::newRow("broken UTF-8 inside JSON")
        << QByteArray("[{\"name\": \"\xe8\xaf\x00\", \"pack\": \"Q\"}]", 30) << true;
}

void TstPinoutDb::unreadableFiles() {
    QFETCH(QByteArray, data);
    QFETCH(bool, present);
    // For the missing case a path in the directory is used that nothing ever writes.
    const QString path = present ? write("list.json", data) : m_dir->filePath("none.json");
    Vemo52xListControl list(nullptr);
    QVERIFY(!list.load(path));
    // The message holds the path in native separators, so the check converts it the same way.
    QVERIFY(list.lastError().contains(QDir::toNativeSeparators(path)));
    Vemo52xPackControl db(nullptr);
    // The bad file is tried first as the package file and then as the define file.
    QVERIFY(!db.load(path, write("define.json", fixture::bytes(fixture::validDefine()))));
    QVERIFY(!db.load(write("pack.json", fixture::bytes(json::array({fixture::qfn8()}))), path));
    QVERIFY(db.getCurrentPack().is_null());
}

// ---- lookups ----

void TstPinoutDb::emptyDatabasesAnswerNull() {
    // A const, never-loaded instance shows that every getter can run on const data and answer null
    // or empty.
    const Vemo52xPackControl db(nullptr);
    QVERIFY(db.getCurrentPack().is_null());
    QVERIFY(db.getName().is_null());
    QVERIFY(db.getPinsInfo().is_null());
    // getPinsInfos answers an empty array where getPinsInfo answers null.
    QVERIFY(db.getPinsInfos().is_array() && db.getPinsInfos().empty());
    QVERIFY(db.getIndexPinInfo(0).is_null());
    QVERIFY(db.getNumberOfPinFuns(1).is_null());
    QVERIFY(db.getNumberPinIndexFunName(1, 0).is_null());
    // -1 is the not-found answer for index lookups.
    QCOMPARE(db.getNumberPinFunIndex(1, "P0.01"), -1);
    QVERIFY(db.getNumberPinFunSameFun(1, "P0.01").empty());
    QVERIFY(db.getGroups().isEmpty());
    QVERIFY(db.getGroupInfo("UART").empty());
    QVERIFY(db.getPinsDefaultSel().empty());
    QVERIFY(!db.checkGpioHaveConfig("P0.01", "I/O").have);
    QVERIFY(db.getPinPull().is_null());
    QVERIFY(db.getPackNameList().isEmpty());

    const Vemo52xListControl list(nullptr);
    QVERIFY(list.getCurrentChip().is_null());
    QVERIFY(list.getTemp().is_null());
    QCOMPARE(list.getChipName(), QString(""));
    QVERIFY(list.getChipNameList().isEmpty());
    QCOMPARE(list.getIndexChipName(0), QString(""));
    QCOMPARE(list.getChipNameIndex(""), -1);
}

void TstPinoutDb::packLookups() {
    Vemo52xPackControl db(nullptr);
    json qfn = fixture::qfn8();
    QVERIFY(loadPacks(db, json::array({qfn, fixture::sop8()})));
    QCOMPARE(db.getPackNameList(), QStringList({"QFN8", "SOP8"}));
    // With QFN8 current, the pin count excludes the pad although nine entries exist.
    QCOMPARE(db.getPins(), json(8));
    QCOMPARE(db.getView(), json::array({2, 2, 2, 2}));
    QCOMPARE(db.getPinsInfos().size(), size_t(9));
    // getIndexPinInfo takes a zero-based index, so 8 is the pad and both 9 and -1 fall outside.
    QCOMPARE(db.getIndexPinInfo(8), qfn["pins_info"][8]);
    QVERIFY(db.getIndexPinInfo(9).is_null());
    QVERIFY(db.getIndexPinInfo(-1).is_null());
    // Records are references into the loaded document, not copies.
    QCOMPARE(&db.getIndexPinInfo(1), &db.getPinsInfo()[1]);
    // getNumberOfPinFuns takes a one-based pin number: pin 2 is the entry at index 1.
    QCOMPARE(&db.getNumberOfPinFuns(2), &db.getPinFuns(db.getIndexPinInfo(1)));

    QCOMPARE(db.getNumberOfPinFuns(3), qfn["pins_info"][2]["fun"]);
    // Valid numbers run from 1 to 9, the pad included, so 0 and 10 answer null.
    QVERIFY(db.getNumberOfPinFuns(0).is_null());
    QVERIFY(db.getNumberOfPinFuns(10).is_null());
    // The overload with an explicit pack reaches the pad's functions as pin 9.
    QCOMPARE(db.getNumberOfPinFuns(9, db.getCurrentPack()), qfn["pins_info"][8]["fun"]);
    // Pin 2, function index 1 is UART0_TX; the four getters read its name, io type and the Cn and
    // En explanation elements.
    QCOMPARE(db.getNumberPinIndexFunName(2, 1), json("UART0_TX"));
    QCOMPARE(db.getNumberPinIndexFunIoType(2, 1), json("O"));
    QCOMPARE(db.getNumberPinIndexFunCnExplain(2, 1), json("功能 UART0_TX"));
    QCOMPARE(db.getNumberPinIndexFunEnExplain(2, 1), json("Function UART0_TX"));
    // Pin 2 has three functions, so index 3 is past the end.
    QVERIFY(db.getNumberPinIndexFunName(2, 3).is_null());
    QVERIFY(db.getPinIndexFun(2, -1).is_null());
    QCOMPARE(db.getNumberPinIndexFun(3, 2), db.getPinIndexFun(3, 2));
    // Name lookup is exact and case-sensitive; pins 3 and 6 both hold UART0_TX at index 2.
    QCOMPARE(db.getNumberPinFunIndex(3, "UART0_TX"), 2);
    QCOMPARE(db.getNumberPinFunIndex(6, "UART0_TX"), 2);
    QCOMPARE(db.getNumberPinFunIndex(3, "uart0_tx"), -1);
    QCOMPARE(db.getNumberPinFunIndex(99, "UART0_TX"), -1);

    const json& pin2 = db.getIndexPinInfo(1);
    QCOMPARE(db.getPinGroup(pin2), json::array({"P0", "UART0", "I2C0"}));
    QCOMPARE(db.getPinsFuns(pin2).size(), size_t(3));
    // getIndexPinFun takes the index first and the pin record second; function 2 of pin 2 is
    // I2C0_SCL, whose element 0 is its name.
    QCOMPARE(db.getIndexPinFun(2, pin2)[0], json("I2C0_SCL"));
    // The record getters accept malformed input: a null pin still gives an array, and a function
    // too short or not an array gives null.
    QVERIFY(db.getPinsFuns(json()).is_array());
    QVERIFY(db.getPinFunName(json::array()).is_null());
    QVERIFY(db.getPinFunEnExplain(json::array({"a", "b", "c"})).is_null());
    QVERIFY(db.getPinFunName(json("text")).is_null());

    QCOMPARE(db.getPinPull(), json::array({"bias-pull-up", "bias-pull-down"}));
    // The head is returned as stored, with `%%` still doubled.
    QCOMPARE(db.getOverlayHead(), json("/* (c) %s, 100%% ours */\n"));

    // A failed selection answers null and leaves the current package where it was; package names
    // match case-sensitively.
    QVERIFY(db.setIndexPack(2).is_null());
    QVERIFY(db.setNamePack("sop8").is_null());
    QCOMPARE(db.getCurrentIndex(), 0);
    QCOMPARE(db.setNamePack("SOP8")["pack"], json("SOP8"));
    QCOMPARE(db.getName(), json("SOP8"));
    // getName with an explicit record reads that package instead of the current one.
    QCOMPARE(db.getName(db.getIndexPack(0)), json("QFN8"));
    QCOMPARE(db.getNameOfPack("QFN8")["pins"], json(8));
    QVERIFY(db.getNameOfPack("QFN9").is_null());
    QCOMPARE(db.setIndexPack(0)["pack"], json("QFN8"));
}

void TstPinoutDb::chipLookups() {
    Vemo52xListControl list(nullptr);
    json b = fixture::chip("B1", "SOP8");
    // temp 0 checks that a falsy value is stored and returned unchanged.
    b["temp"] = 0;
    QVERIFY(list.load(write("list.json", fixture::bytes(json::array({fixture::chip("A1", "QFN8"), b})))));
    QCOMPARE(list.getChipNameList(), QStringList({"A1 (QFN8)", "B1 (SOP8)"}));
    // Passing false drops the package suffix from every name.
    QCOMPARE(list.getChipNameList(false), QStringList({"A1", "B1"}));
    QCOMPARE(list.getChipName(list.getIndexChip(1), false), QStringLiteral("B1"));
    QCOMPARE(list.getIndexChipName(1), QStringLiteral("B1 (SOP8)"));
    QCOMPARE(list.getIndexChipName(2), QString(""));
    QCOMPARE(list.getChipNameIndex("B1 (SOP8)"), 1);
    // Index lookup matches display names by default and bare names only with false.
    QCOMPARE(list.getChipNameIndex("B1"), -1);
    QCOMPARE(list.getChipNameIndex("B1", false), 1);
    QCOMPARE(list.getChipNameIndex("C1 (SOP8)"), -1);
    QCOMPARE(list.getNameOfChip("A1 (QFN8)")["pack"], json("QFN8"));
    QVERIFY(list.getNameOfChip("A1").is_null());

    QCOMPARE(list.getPack(), json("QFN8"));
    // Out-of-range or bare-name selections fail and keep chip 0 current.
    QVERIFY(list.setIndexChip(5).is_null());
    QVERIFY(list.setNameOfChip("B1").is_null());
    QCOMPARE(list.getCurrentIndex(), 0);
    QCOMPARE(list.setNameOfChip("B1", false)["name"], json("B1"));
    QCOMPARE(list.getTemp(), json(0));
    QCOMPARE(list.getPack(), json("SOP8"));
    // These values come from B1's record as fixture::chip builds it; getInfoAddr with an explicit
    // record reads A1 instead.
    QCOMPARE(list.getPgSize(), json(258048));
    QCOMPARE(list.getInfoAddr(list.getIndexChip(0)), json("0x0003F000"));
    QCOMPARE(list.getRamSize(), json(32768));
    QCOMPARE(list.getPinW(), json("0.4 mm"));
    QCOMPARE(list.getPins(), json(8));
    QCOMPARE(list.getIo(), json(3));
    QCOMPARE(list.getPgAddr(), json("0x00000000"));
    QCOMPARE(list.getInfoSize(), json(4096));
    QCOMPARE(list.getType(), json("BLE SoC"));
    // A record without "name" answers null.
    QVERIFY(list.getName(json::object()).is_null());
    QCOMPARE(list.setIndexChip(0)["name"], json("A1"));
}

void TstPinoutDb::groupNames() {
    Vemo52xPackControl db(nullptr);
    json p = qfn8();
    // "b" and "B" stay separate groups, while "b" listed on two pins appears once.
    p["pins_info"][0]["group"] = json::array({"b", "UART0", "B"});
    p["pins_info"][3]["group"] = json::array({"a", "ADC", "b"});
    QVERIFY(loadPacks(db, json::array({p})));
    // Plain character-code order: capitals before small letters; the pad's group is included; no repeats.
    QCOMPARE(db.getGroups(), QStringList({"ADC", "B", "EP", "I2C0", "P0", "UART0", "UART1", "a", "b"}));
}

void TstPinoutDb::groupRows_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("rows");
    // Rows come from every pin, sorted by function name; equal names stay in pin order.
    QTest::newRow("UART holds UART0 and UART1")
        << "UART" << QStringList({"UART0_RX@3", "UART0_TX@2", "UART0_TX@3", "UART0_TX@6", "UART0_TX@6", "UART1_RX@6"});
    QTest::newRow("UART0") << "UART0"
                           << QStringList({"UART0_RX@3", "UART0_TX@2", "UART0_TX@3", "UART0_TX@6", "UART0_TX@6"});
    QTest::newRow("pin names") << "P0" << QStringList({"P0.01@2", "P0.02@3", "P0.03@6"});
    // @9 is the pad, the ninth entry, so row pin numbers are one-based too.
    QTest::newRow("group of the pad") << "VSS" << QStringList({"VSS_EP@9"});
    QTest::newRow("case-sensitive") << "uart" << QStringList();
    // An empty name gives no rows, so it does not match every group.
    QTest::newRow("empty name") << "" << QStringList();
}

void TstPinoutDb::groupRows() {
    QFETCH(QString, group);
    QFETCH(QStringList, rows);
    Vemo52xPackControl db(nullptr);
    QVERIFY(loadPacks(db, json::array({fixture::qfn8()})));
    QCOMPARE(rowTexts(db.getGroupInfo(group)), rows);
}

void TstPinoutDb::groupRowsStayInPinOrder() {
    // Enough rows of equal names that an unstable sort would mix up their pins.
    std::vector<json> pins;
    QStringList expected_rx, expected_tx;
    // Odd pins list TX before RX and even pins the reverse, so function order within a pin
    // disagrees with pin order.
    for (int i = 1; i <= 48; ++i) {
        // For i = 1, 100 + i is "101" and substr(1) leaves "01", giving "P0.01" up to "P0.48".
        const std::string name = "P0." + std::to_string(100 + i).substr(1);
        pins.push_back(
            i % 2 ? fixture::pin({fixture::fun(name), fixture::fun("UART0_TX", "O"), fixture::fun("UART0_RX", "I")})
                  : fixture::pin({fixture::fun(name), fixture::fun("UART0_RX", "I"), fixture::fun("UART0_TX", "O")}));
        expected_rx << QStringLiteral("UART0_RX@%1").arg(i);
        expected_tx << QStringLiteral("UART0_TX@%1").arg(i);
    }
    Vemo52xPackControl db(nullptr);
    // Forty-eight entries with no pad, which the QFN rule accepts.
    QVERIFY(loadPacks(db, json::array({fixture::pack("QFN48", 48, {12, 12, 12, 12}, pins)})));
    // RX sorts before TX, and each name keeps pins 1 to 48 in order.
    QCOMPARE(rowTexts(db.getGroupInfo("UART0")), expected_rx + expected_tx);
}

void TstPinoutDb::sameFunction_data() {
    QTest::addColumn<int>("num");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("idx");
    QTest::addColumn<SameFuns>("same");
    // Pin 6 offers UART0_TX twice: only its first position counts.
    QTest::newRow("from pin 2") << 2 << "UART0_TX" << 1 << SameFuns{{3, 2}, {6, 2}};
    QTest::newRow("from pin 6") << 6 << "UART0_TX" << 2 << SameFuns{{2, 1}, {3, 2}};
    // Pin 3 is the only pin offering UART0_RX, so nothing else shares it.
    QTest::newRow("offered once") << 3 << "UART0_RX" << 1 << SameFuns{};
    QTest::newRow("pin name") << 2 << "P0.01" << 0 << SameFuns{};
    // Pin 0 matches no pin, so nothing is left out and all three offering pins come back; idx -1
    // marks that the index overload must answer empty.
    QTest::newRow("unknown pin") << 0 << "UART0_TX" << -1 << SameFuns{{2, 1}, {3, 2}, {6, 2}};
}

void TstPinoutDb::sameFunction() {
    QFETCH(int, num);
    QFETCH(QString, name);
    QFETCH(int, idx);
    QFETCH(SameFuns, same);
    Vemo52xPackControl db(nullptr);
    QVERIFY(loadPacks(db, json::array({fixture::qfn8()})));
    QCOMPARE(db.getNumberPinFunSameFun(num, name), same);
    // Passing the current pack explicitly must give the same result.
    QCOMPARE(db.getNumberPinFunSameFun(num, name, db.getCurrentPack()), same);
    if (idx >= 0)
        QCOMPARE(db.getNumberPinIndexSameFun(num, idx), same);
    else
        QVERIFY(db.getNumberPinIndexSameFun(num, 0).empty());
}

void TstPinoutDb::defaultSelection() {
    json define = validDefine();
    // DUAL sits in both the antenna and not-connected lists to show which list is tried first; VDD
    // in the not-connected list is set against a power io type.
    define["ant_name"].push_back("DUAL");
    define["nc_name"].push_back("DUAL");
    define["nc_name"].push_back("VDD");
    // Twelve pins plus the pad make thirteen entries, one expected selection each.
    const json p = pack("QFN12", 12, {3, 3, 3, 3},
                        {
                            pin({fun("P0.01"), fun("VDD", "PWR"), fun("X"), fun("VSS", "GND")}),
                            pin({fun("XC1", "AI")}),
                            pin({fun("NRST", "I")}),
                            pin({fun("ANT", "RF")}),
                            pin({fun("NC", "NC")}),
                            pin({fun("P0.05"), fun("SWDIO")}),
                            pin({fun("P0.06"), fun("XC2", "AI"), fun("SWCLK", "I")}),
                            pin({fun("P0.07"), fun("SWCLK", "I"), fun("XC2", "AI")}),
                            pin({fun("P0.08"), fun("UART0_TX", "O")}),
                            pin({fun("DUAL", "I")}),
                            pin({fun("VDD", "PWR")}),
                            pin({fun("P0.11"), fun("SWDIO"), fun("NRST", "I"), fun("P0.11B")}),
                            pin({fun("VSS_EP", "GND")}),
                        });
    Vemo52xPackControl db(nullptr);
    QVERIFY(loadPacks(db, json::array({sop8(), p}), define));
    // getPinsDefaultSel without an argument uses the current pack, so QFN12 must be selected
    // first.
    QVERIFY(!db.setNamePack("QFN12").is_null());
    // Each entry holds the preselected function index and the pin kind for one entry in order; -1
    // means no function is preselected.
    const PinSels expected = {
        {{3, POW_PIN}}, // second and fourth functions are power: the last wins
        {{0, XTL_PIN}}, //
        {{0, RST_PIN}}, //
        {{0, ANT_PIN}}, //
        {{0, NC_PIN}},  //
        {{1, IO_PIN}},  // a download pin starts selected and stays assignable
        {{2, IO_PIN}},  // download after crystal: the later one wins
        {{2, XTL_PIN}}, // crystal after download
        {{-1, IO_PIN}}, // nothing fixed: reset state
        {{0, ANT_PIN}}, // listed as antenna and not-connected: antenna is tried first
        {{0, POW_PIN}}, // a power io type beats a listed name
        {{2, RST_PIN}}, // a later plain function does not undo a match
        {{0, POW_PIN}}, // the exposed pad counts too
    };
    QCOMPARE(db.getPinsDefaultSel(), expected);
    // The explicit pack overload on SOP8 gives eight reset entries, since none of its functions
    // match a fixed kind.
    QCOMPARE(db.getPinsDefaultSel(db.getIndexPack(0)), PinSels(8, PinSel{{-1, IO_PIN}}));
}

void TstPinoutDb::gpioConfig_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("gpioHeads");
    QTest::addColumn<GpioConfig>("config");
    // gpio builds a GpioConfig from two pairs and timer from one pair and a frequency, matching
    // the toJson layouts checked in gpioConfigJson.
    const auto gpio = [](int mv, int mi, int pv, int pi) { return GpioConfig::gpioParam({{mv, mi}}, {{pv, pi}}); };
    const auto timer = [](int mv, int mi, int f) { return GpioConfig::timerParam({{mv, mi}}, f); };
    const GpioConfig none = GpioConfig::none();
    const QByteArray heads = R"([["P0", "GP"], ["I/O", "I"]])";

    QTest::newRow("gpio, first io type: free choice") << "P0.05"
                                                      << "I/O" << heads << gpio(0, 0, 0, 0);
    QTest::newRow("gpio, second io type: fixed input") << "P0.05"
                                                       << "I" << heads << gpio(1, 1, 0, 0);
    QTest::newRow("gpio, second head") << "GP7"
                                       << "I/O" << heads << gpio(0, 0, 0, 0);
    QTest::newRow("gpio head, io type not listed, other case") << "P0.05"
                                                               << "OD" << heads << gpio(1, 1, 0, 0);
    QTest::newRow("gpio head, io type not listed, nothing") << "P0.05"
                                                            << "AI" << heads << none;
    // With only "UA" as a gpio head, UART0_TX is caught by the gpio rule before any UART rule, so
    // the result follows the gpio io-type list: O is not listed, I/O is listed first.
    QTest::newRow("gpio head over a UART function") << "UART0_TX"
                                                    << "O" << QByteArray(R"([["UA"], ["I/O"]])") << gpio(1, 0, 0, 0);
    QTest::newRow("gpio first, before UART") << "UART0_TX"
                                             << "I/O" << QByteArray(R"([["UA"], ["I/O"]])") << gpio(0, 0, 0, 0);
    QTest::newRow("I2C clock") << "I2C0_SCL"
                               << "I/O" << heads << gpio(1, 0, 1, 1);
    QTest::newRow("I2C data") << "I2C0_SDA"
                              << "I/O" << heads << gpio(1, 2, 1, 1);
    QTest::newRow("I2C without signal, other case") << "I2C0_INT"
                                                    << "I/O" << heads << gpio(1, 1, 0, 0);
    QTest::newRow("SPI clock") << "SPI0_CLK"
                               << "O" << heads << gpio(1, 0, 0, 0);
    QTest::newRow("SPI chip select") << "SPI0_CS"
                                     << "O" << heads << gpio(0, 0, 0, 0);
    QTest::newRow("SPI MISO") << "SPI0_MISO"
                              << "I" << heads << gpio(1, 1, 0, 0);
    QTest::newRow("SPI MOSI") << "SPI0_MOSI"
                              << "O" << heads << gpio(1, 0, 0, 0);
    // The name holds both MISO and CS, and the result equals the chip-select row.
    QTest::newRow("SPI: first listed signal in the name") << "SPI0_MISO_CS"
                                                          << "I" << heads << gpio(0, 0, 0, 0);
    QTest::newRow("SPI without signal, nothing") << "SPI0_INT"
                                                 << "O" << heads << none;
    QTest::newRow("timer, second io type") << "PWM0_CH0"
                                           << "O" << heads << timer(1, 0, 16000000);
    QTest::newRow("timer, first io type") << "TIM1_CAP0"
                                          << "I" << heads << gpio(1, 1, 0, 0);
    QTest::newRow("timer, io type not listed") << "PWM0_CH0"
                                               << "AI" << heads << none;
    QTest::newRow("timer, io type not listed, other case") << "PWM0_CH0"
                                                           << "I/O" << heads << gpio(1, 1, 0, 0);
    QTest::newRow("UART receive") << "UART0_RX"
                                  << "I" << heads << gpio(1, 1, 0, 0);
    QTest::newRow("UART transmit") << "UART0_TX"
                                   << "O" << heads << gpio(1, 0, 0, 0);
    QTest::newRow("UART CTS") << "UART0_CTS"
                              << "I" << heads << gpio(1, 1, 0, 0);
    QTest::newRow("UART RTS") << "UART0_RTS"
                              << "O" << heads << gpio(1, 0, 0, 0);
    QTest::newRow("UART without signal, other case") << "UART0_IRDA"
                                                     << "I/O" << heads << gpio(1, 1, 0, 0);
    QTest::newRow("UART without signal, nothing") << "UART0_IRDA"
                                                  << "O" << heads << none;
    QTest::newRow("other GPIO-capable") << "QDEC_A"
                                        << "I/O" << heads << gpio(1, 1, 0, 0);
    QTest::newRow("other io type") << "QDEC_A"
                                   << "I" << heads << none;
    QTest::newRow("not exported prefix") << "USB_DP"
                                         << "I/O" << heads << none;
    // Heads and io types are compared case-sensitively, so lower-case spellings fall through to
    // none.
    QTest::newRow("heads are case-sensitive") << "uart0_tx"
                                              << "O" << heads << none;
    QTest::newRow("io types are case-sensitive") << "P0.05"
                                                 << "i/o" << heads << none;
}

void TstPinoutDb::gpioConfig() {
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QByteArray, gpioHeads);
    QFETCH(GpioConfig, config);
    json define = fixture::validDefine();
    // Each row replaces the define's gpio pair with its own heads.
    define["gpio"] = json::parse(gpioHeads.toStdString());
    // OD is added to gpio_type; it is the io type the OD row expects to give a gpio result
    // although that row's head list does not name it.
    define["gpio_type"].push_back("OD");
    Vemo52xPackControl db(nullptr);
    QVERIFY(loadPacks(db, json::array({fixture::qfn8()}), define));
    const GpioConfig got = db.checkGpioHaveConfig(name, type);
    // The actual config is dumped as JSON into the failure message, since only == is compared.
    QVERIFY2(got == config, got.toJson().dump().c_str());
}

void TstPinoutDb::gpioConfigJson() {
    // The first element tells whether a config exists; for gpio and timer the second element
    // separates the two, followed by their parameters.
    QCOMPARE(GpioConfig::none().toJson(), json::array({false}));
    QCOMPARE(GpioConfig::gpioParam({{1, 2}}, {{1, 1}}).toJson(), json::parse("[true, true, [1, 2], [1, 1]]"));
    QCOMPARE(GpioConfig::timerParam({{1, 0}}, 16000000).toJson(), json::parse("[true, false, [1, 0], 16000000]"));
}

// ---- start-up ----

void TstPinoutDb::startupLoad() {
    // The resource control is rooted at the temporary directory, and the start-up loader reads
    // fixed file names under res/file/.
    ResControl res(m_dir->path());
    const QString file_dir = m_dir->filePath("res/file/");
    const QByteArray chips = fixture::bytes(json::array({fixture::chip("A1", "QFN8")}));
    QVERIFY(fixture::writeFile(file_dir + "vemo52x_list.json", chips));
    QVERIFY(fixture::writeFile(file_dir + "vemo52x_pin_define.json", fixture::bytes(fixture::validDefine())));

    // A broken package file stops the load before the chip list is read.
    QVERIFY(fixture::writeFile(file_dir + "vemo52x_pack.json", "[]"));
    Vemo52xPackControl pack(&res);
    Vemo52xListControl chip(&res);
    QVERIFY(!pinout_define::loadPinout(pack, chip));
    // A count of 0 confirms the chip list was never loaded.
    QCOMPARE(chip.count(), 0);
    QVERIFY(pack.lastError().contains(QStringLiteral("vemo52x_pack.json")));

    QVERIFY(fixture::writeFile(file_dir + "vemo52x_pack.json",
                               fixture::bytes(json::array({fixture::sop8(), fixture::qfn8()}))));
    QVERIFY(pinout_define::loadPinout(pack, chip));
    QCOMPARE(chip.getChipNameList(), QStringList({"A1 (QFN8)"}));
    // Package names keep the file's order, SOP8 before QFN8.
    QCOMPARE(pack.getPackNameList(), QStringList({"SOP8", "QFN8"}));

    QVERIFY(fixture::writeFile(file_dir + "vemo52x_list.json", "[]"));
    QVERIFY(!pinout_define::loadPinout(pack, chip));
    // With the packages now valid, the empty chip list fails and its own lastError names the list
    // file.
    QVERIFY(chip.lastError().contains(QStringLiteral("vemo52x_list.json")));
}

void TstPinoutDb::storedChip_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("pack");
    QTest::addColumn<QByteArray>("storedAfter");
    // Rows give the stored "pout_chip" value, the chip and package expected afterwards, and the
    // value stored back; a value that does not match a display name falls back to the first chip
    // and is overwritten.
    QTest::newRow("default, empty text") << QByteArray("\"\"") << "A1 (QFN8)"
                                         << "QFN8" << QByteArray("\"A1 (QFN8)\"");
    QTest::newRow("known chip") << QByteArray("\"B1 (SOP8)\"") << "B1 (SOP8)"
                                << "SOP8" << QByteArray("\"B1 (SOP8)\"");
    QTest::newRow("bare name is no display name") << QByteArray("\"B1\"") << "A1 (QFN8)"
                                                  << "QFN8" << QByteArray("\"A1 (QFN8)\"");
    QTest::newRow("unknown chip") << QByteArray("\"Z9 (QFN8)\"") << "A1 (QFN8)"
                                  << "QFN8" << QByteArray("\"A1 (QFN8)\"");
    QTest::newRow("wrong shape") << QByteArray("5") << "A1 (QFN8)"
                                 << "QFN8" << QByteArray("\"A1 (QFN8)\"");
    // C1 is a known chip whose package is missing from the database, so the chip is taken and
    // stored while the current package stays SOP8.
    QTest::newRow("package not in the database: current package stays") << QByteArray("\"C1 (QFN99)\"") << "C1 (QFN99)"
                                                                        << "SOP8" << QByteArray("\"C1 (QFN99)\"");
}

void TstPinoutDb::storedChip() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, chip);
    QFETCH(QString, pack);
    QFETCH(QByteArray, storedAfter);
    Vemo52xPackControl packs(nullptr);
    // SOP8 comes first so it is current after loading, which the QFN99 row relies on.
    QVERIFY(loadPacks(packs, json::array({fixture::sop8(), fixture::qfn8()})));
    Vemo52xListControl chips(nullptr);
    const json list =
        json::array({fixture::chip("A1", "QFN8"), fixture::chip("B1", "SOP8"), fixture::chip("C1", "QFN99")});
    QVERIFY(chips.load(write("list.json", fixture::bytes(list))));
    FaceConfig cfg;
    // The stored text is parsed as JSON, so the "5" row stores a number, not a string.
    cfg.setConfig(QStringLiteral("pout_chip"), json::parse(stored.toStdString()));
    // loadPinoutCfg reports success in every row, fallbacks included.
    QVERIFY(pinout_define::loadPinoutCfg(chips, packs, cfg));
    QCOMPARE(chips.getChipName(), chip);
    QCOMPARE(pinout_define::textOf(packs.getName()), pack);
    QCOMPARE(cfg.value(QStringLiteral("pout_chip")), json::parse(storedAfter.toStdString()));
}

// QTEST_GUILESS_MAIN runs the cases under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstPinoutDb)
#include "tst_pinout_db.moc"
