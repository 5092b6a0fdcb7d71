/*
 * Tests FaceConfig, a settings store built on a fixed table of known keys with default values.
 * Values go in through setConfig and come out through getConfig, the typed readers getInt,
 * getBool, getText, getNumber and getList, or through value. saveToFile writes either the whole
 * table or one head's keys as CRLF JSON with four-space indents and ASCII-only escapes.
 * loadFromFile takes in known keys from a file and must leave the store unchanged when it refuses
 * one. Each test builds its own FaceConfig and writes its files into the temporary folder m_dir.
 */
#include "face_config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using json = FaceConfig::json;

class TstFaceConfig : public QObject {
    Q_OBJECT
private slots:
    // Every path the tests use lies under m_dir, so each test first checks that the folder exists.
    void init() { QVERIFY(m_dir.isValid()); }

    void defaults();
    void getConfigSkipsUnknownAndNull();
    void setConfig();

    void saveHeads_data();
    void saveHeads();
    void saveWholeTableForm();
    void unicodeEscapesAndRoundTrip();
    void integerAndFloatKeptApart();

    void loadRefused_data();
    void loadRefused();
    void loadPartial();
    void loadStoresAnyShape();
    void typedReadersFallBack_data();
    void typedReadersFallBack();

    void saveIsAtomic();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // A failed read gives a marker rather than an empty array, so an unreadable file can never
    // match expected content.
    QByteArray readAll(const QString& p) const {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    void write(const QString& p, const QByteArray& bytes) const {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }

    QTemporaryDir m_dir;
};

// The whole-table save lists all 57 keys with "language" first. The eight rf_sweep keys fill
// places 49 to 56, right after prod_plans at 48, and 49 + 8 = 57 ends the table.
void TstFaceConfig::defaults() {
    FaceConfig cfg;
    QVERIFY(cfg.saveToFile(path("d.temp")));
    const FaceConfig::json saved = FaceConfig::json::parse(readAll(path("d.temp")).toStdString());
    QCOMPARE(int(saved.size()), 57);
    QCOMPARE(QString::fromStdString(saved.begin().key()), QStringLiteral("language"));
    QStringList keys;
    for (const auto& item : saved.items())
        keys << QString::fromStdString(item.key());
    // Keys added later come after those before them.
    QCOMPARE(keys.indexOf("prod_plans"), 48);
    QCOMPARE(keys.mid(49), (QStringList{"rf_sweep", "rf_sweep_from", "rf_sweep_to", "rf_sweep_step", "rf_sweep_dwell",
                                        "rf_sweep_expected", "rf_sweep_per_max", "rf_sweep_rssi_min"}));
    QCOMPARE(keys.indexOf("pout_chip"), 34);
    QCOMPARE(cfg.getInt("rf_usb_vid"), 0x046D);
    QCOMPARE(cfg.getInt("rf_usb_pid"), 0xC077);
    QCOMPARE(cfg.getText("rf_port"), QStringLiteral("COM1"));
    QCOMPARE(cfg.getBool("rf_rx_rssi"), true);
    // The default for rf_port_stop is stored as an integer, while a float 1.0 set later is kept as
    // a float.
    QVERIFY(cfg.value("rf_port_stop").is_number_integer());
    QCOMPARE(cfg.getInt("scol_min_rssi"), -110);

    // reset() brings back exactly that table.
    cfg.setConfig({{"rf_port", "COM9"}, {"scol_min_rssi", -50}});
    // The bytes saved after reset must equal the bytes from a fresh object, which proves both
    // changed values went back to their defaults.
    cfg.reset();
    QVERIFY(cfg.saveToFile(path("r.temp")));
    QCOMPARE(readAll(path("r.temp")), readAll(path("d.temp")));
}

// getConfig returns values in the order of the requested keys and skips unknown keys. In the
// second call fun_face is null and is also skipped, so v[1] is rf_port's default, COM1.
void TstFaceConfig::getConfigSkipsUnknownAndNull() {
    FaceConfig cfg;
    cfg.setConfig({{"language", 1}, {"fun_face", 2}});
    auto v = cfg.getConfig({"language", "no_such_key", "fun_face"});
    QCOMPARE(int(v.size()), 2);
    QCOMPARE(v[0].get<int>(), 1);
    QCOMPARE(v[1].get<int>(), 2);

    cfg.setConfig("fun_face", json());
    v = cfg.getConfig({"language", "fun_face", "rf_port"});
    QCOMPARE(int(v.size()), 2);
    QCOMPARE(v[1].get<std::string>(), std::string("COM1"));
}

void TstFaceConfig::setConfig() {
    FaceConfig cfg;
    // setConfig returns false when no key is known or the list is empty. It returns true if at
    // least one key is known, and the unknown keys are dropped.
    QVERIFY(!cfg.setConfig({{"no_such_key", 1}}));
    QVERIFY(!cfg.setConfig({}));
    QVERIFY(cfg.setConfig({{"no_such_key", 1}, {"language", 1}}));
    QCOMPARE(cfg.getInt("language"), 1);
    QVERIFY(cfg.value("no_such_key").is_null());
    // Values are not validated by the store.
    QVERIFY(cfg.setConfig("dfu_size", "2"));
    QVERIFY(cfg.value("dfu_size").is_string());
}

// A head save writes the two general keys and then the keys that start with the head, in table
// order. Empty strings and empty lists stay inline, and the file has no final newline.
void TstFaceConfig::saveHeads_data() {
    QTest::addColumn<QString>("head");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("pout_") << "pout_"
                           << QByteArray(
                                  "{\r\n    \"language\": 0,\r\n    \"fun_face\": 0,\r\n    \"pout_chip\": \"\",\r\n"
                                  "    \"pout_sel\": [],\r\n    \"pout_param\": []\r\n}");
    QTest::newRow("dfu_") << "dfu_"
                          << QByteArray(
                                 "{\r\n    \"language\": 0,\r\n    \"fun_face\": 0,\r\n    \"dfu_dev\": \"\",\r\n"
                                 "    \"dfu_size\": 1,\r\n    \"dfu_pgs\": [],\r\n    \"dfu_dld_mode\": 1\r\n}");
}

void TstFaceConfig::saveHeads() {
    QFETCH(QString, head);
    QFETCH(QByteArray, bytes);
    FaceConfig cfg;
    QVERIFY(cfg.saveToFile(path("h.json"), head));
    QCOMPARE(readAll(path("h.json")), bytes);
}

void TstFaceConfig::saveWholeTableForm() {
    FaceConfig cfg;
    // A nested list is expanded one element per line, four more spaces deep for each level.
    cfg.setConfig("dfu_pgs", json::parse(R"([[4096, "a.hex"]])"));
    QVERIFY(cfg.saveToFile(path("w.temp")));
    const QByteArray bytes = readAll(path("w.temp"));
    QVERIFY(bytes.startsWith("{\r\n    \"language\": 0,\r\n    \"fun_face\": 0,\r\n"));
    QVERIFY(bytes.contains("    \"dfu_pgs\": [\r\n        [\r\n            4096,\r\n            \"a.hex\"\r\n"
                           "        ]\r\n    ],\r\n"));
    QVERIFY(bytes.contains("\"rf_auto_open\": false,\r\n"));
    QVERIFY(bytes.contains("    \"scol_max_rssi\": -20,\r\n    \"prod_plans\": [],\r\n"));
    QVERIFY(bytes.endsWith("    \"rf_sweep_rssi_min\": -127\r\n}"));
    // There are no blank lines, and every line feed comes after a carriage return.
    QVERIFY(!bytes.contains("\n\n"));
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));

    // Head scol_: the two general keys and the 11 collection keys, in table order.
    QVERIFY(cfg.saveToFile(path("s.json"), "scol_"));
    const json s = json::parse(readAll(path("s.json")).toStdString());
    // The scol_ head gives 2 general keys plus 11 collection keys, so the file has 13 keys.
    QCOMPARE(int(s.size()), 13);
    QStringList keys;
    for (const auto& item : s.items())
        keys << QString::fromStdString(item.key());
    QCOMPARE(keys.mid(0, 3), QStringList({"language", "fun_face", "scol_port"}));
    QCOMPARE(keys.last(), QStringLiteral("scol_max_rssi"));

    // A general key that is null is left out of a face's file.
    cfg.setConfig("language", json());
    QVERIFY(cfg.saveToFile(path("n.json"), "scol_"));
    // With language null, the file has 13 - 1 = 12 keys.
    QCOMPARE(int(json::parse(readAll(path("n.json")).toStdString()).size()), 12);
}

void TstFaceConfig::unicodeEscapesAndRoundTrip() {
    FaceConfig cfg;
    const QString program = QString::fromUtf8("D:/固件/应用 1.hex");
    const QString emoji = QString::fromUtf8("dev \xF0\x9F\x98\x80");
    cfg.setConfig("dfu_pgs", json::array({json::array({0, program.toStdString()})}));
    cfg.setConfig("dfu_dev", emoji.toStdString());
    QVERIFY(cfg.saveToFile(path("u.temp")));
    const QByteArray bytes = readAll(path("u.temp"));
    for (char c : bytes)
        QVERIFY(static_cast<unsigned char>(c) < 0x80);
    QVERIFY(bytes.contains("\"D:/\\u56fa\\u4ef6/\\u5e94\\u7528 1.hex\""));
    QVERIFY(bytes.contains("\"dev \\ud83d\\ude00\""));

    FaceConfig back;
    QVERIFY(back.loadFromFile(path("u.temp")));
    QCOMPARE(QString::fromStdString(back.getList("dfu_pgs")[0][1].get<std::string>()), program);
    QCOMPARE(back.getText("dfu_dev"), emoji);
}

// Integer and float stay apart in both directions. A float 1.0 is written as 1.0 and an integer 1
// as 1. A 2.0 read from a file stays a float and is written back as 2.0.
void TstFaceConfig::integerAndFloatKeptApart() {
    FaceConfig cfg;
    cfg.setConfig({{"rf_port_stop", 1.0}, {"scol_stop", 1}});
    QVERIFY(cfg.saveToFile(path("f.json"), "rf_"));
    QVERIFY(readAll(path("f.json")).contains("\"rf_port_stop\": 1.0,"));
    QVERIFY(cfg.saveToFile(path("g.json"), "scol_"));
    QVERIFY(readAll(path("g.json")).contains("\"scol_stop\": 1,"));

    write(path("h.json"), "{\"rf_port_stop\": 1.5, \"scol_stop\": 2.0}");
    FaceConfig back;
    QVERIFY(back.loadFromFile(path("h.json")));
    QVERIFY(back.value("scol_stop").is_number_float());
    QCOMPARE(back.getNumber("rf_port_stop"), 1.5);
    QVERIFY(back.saveToFile(path("i.json"), "scol_"));
    QVERIFY(readAll(path("i.json")).contains("\"scol_stop\": 2.0,"));
}

// Each row must be refused: no bytes, text that is not JSON, cut-off JSON, a top level that is not
// an object, a UTF-8 byte order mark, no known key, invalid UTF-8, and nesting that is too deep.
void TstFaceConfig::loadRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not json") << QByteArray("language = 1");
    QTest::newRow("truncated") << QByteArray("{\"language\": 1, \"fun_face\"");
    QTest::newRow("list") << QByteArray("[{\"language\": 1}]");
    QTest::newRow("number") << QByteArray("1");
    QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF{\"language\": 1}");
    QTest::newRow("only unknown keys") << QByteArray("{\"colour\": 1}");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("bad utf8") << QByteArray("{\"rf_port\": \"\xC3\x28\"}");
    // Copying or writing such a value would recurse once per level and overflow the stack.
    QTest::newRow("nested far too deep") << QByteArray(
        "{\"rf_port\": \"COM2\", \"pout_sel\": " + QByteArray(200000, '[') + QByteArray(200000, ']') + "}");
    // Counting the outer object as one level, kMaxDepth lists make kMaxDepth + 1 levels. That is
    // one more than the kMaxDepth - 1 lists that loadPartial shows still load.
    QTest::newRow("nested one level too deep") << QByteArray(
        "{\"pout_sel\": " + QByteArray(FaceConfig::kMaxDepth, '[') + QByteArray(FaceConfig::kMaxDepth, ']') + "}");
}

void TstFaceConfig::loadRefused() {
    QFETCH(QByteArray, bytes);
    write(path("bad.temp"), bytes);
    FaceConfig cfg;
    // language is set to 1 first, so a refused load that reset or partly applied values would show
    // up in the checks below.
    cfg.setConfig("language", 1);
    QVERIFY(!cfg.loadFromFile(path("bad.temp")));
    QCOMPARE(cfg.getInt("language"), 1);
    QCOMPARE(cfg.getText("rf_port"), QStringLiteral("COM1"));
}

void TstFaceConfig::loadPartial() {
    // The unknown key is ignored and rf_port is taken. Keys absent from the file, such as
    // rf_port_baud, keep their defaults.
    write(path("p.json"), "{\"colour\": 1, \"rf_port\": \"COM7\"}");
    FaceConfig cfg;
    QVERIFY(cfg.loadFromFile(path("p.json")));
    QCOMPARE(cfg.getText("rf_port"), QStringLiteral("COM7"));
    QCOMPARE(cfg.getInt("rf_port_baud"), 115200);
    QVERIFY(!cfg.loadFromFile(path("missing.json")));

    // Brackets inside texts are not nesting; the deepest nesting allowed still loads.
    const int lists = FaceConfig::kMaxDepth - 1;
    // The rf_port text holds brackets, braces and an escaped quote. Counting them as nesting, or
    // ending the string at the escaped quote, would break this load.
    write(path("deep.json"),
          "{\"rf_port\": \"[[[{{{\\\"[\", \"pout_param\": " + QByteArray(lists, '[') + QByteArray(lists, ']') + "}");
    FaceConfig deep;
    QVERIFY(deep.loadFromFile(path("deep.json")));
    QCOMPARE(deep.getText("rf_port"), QStringLiteral("[[[{{{\"["));
    QVERIFY(deep.getList("pout_param").is_array());

    // A file over the size limit is not read at all.
    QFile big(path("big.temp"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // resize makes a file one byte over the limit without writing content. Refusing it leaves COM7
    // from the earlier load in place.
    QVERIFY(big.resize(FaceConfig::kMaxFileSize + 1));
    big.close();
    QVERIFY(!cfg.loadFromFile(path("big.temp")));
    QCOMPARE(cfg.getText("rf_port"), QStringLiteral("COM7"));
}

// Loading does not check value types. A text where a number is expected is kept, and so are a null
// and an object; getConfig then skips the null.
void TstFaceConfig::loadStoresAnyShape() {
    write(path("s.json"), "{\"dfu_size\": \"2\", \"fun_face\": null, \"pout_sel\": {\"a\": 1}}");
    FaceConfig cfg;
    QVERIFY(cfg.loadFromFile(path("s.json")));
    QVERIFY(cfg.value("dfu_size").is_string());
    QVERIFY(cfg.value("fun_face").is_null());
    QVERIFY(cfg.value("pout_sel").is_object());
    QCOMPARE(int(cfg.getConfig({"fun_face"}).size()), 0);
}

// When a value has the wrong JSON type or is null, each typed reader gives the key's default:
// fun_face 0, rf_auto_open false, rf_port COM1, rf_port_stop 1.0, and an empty dfu_pgs list.
void TstFaceConfig::typedReadersFallBack_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("fun_face");
    QTest::addColumn<bool>("auto_open");
    QTest::addColumn<QString>("port");
    QTest::addColumn<double>("stop");
    QTest::addColumn<int>("pgs");
    QTest::newRow("good values") << QByteArray(R"({"fun_face": 3, "rf_auto_open": true, "rf_port": "COM9",
        "rf_port_stop": 1.5, "dfu_pgs": [[0, "a.hex"]]})")
                                 << 3 << true << "COM9" << 1.5 << 1;
    QTest::newRow("wrong shapes") << QByteArray(R"({"fun_face": "3", "rf_auto_open": 1, "rf_port": 5,
        "rf_port_stop": "2", "dfu_pgs": {"x": 1}})")
                                  << 0 << false << "COM1" << 1.0 << 0;
    QTest::newRow("nulls") << QByteArray(R"({"fun_face": null, "rf_auto_open": null, "rf_port": null,
        "rf_port_stop": null, "dfu_pgs": null})")
                           << 0 << false << "COM1" << 1.0 << 0;
    // getInt takes only JSON integers, so 2.0 falls back to 0. getBool takes only true or false,
    // so the text "true" is refused.
    QTest::newRow("float and bool for ints") << QByteArray(R"({"fun_face": 2.0, "rf_auto_open": "true",
        "rf_port": ["COM2"], "rf_port_stop": true, "dfu_pgs": "a.hex"})")
                                             << 0 << false << "COM1" << 1.0 << 0;
    QTest::newRow("out of int range") << QByteArray(R"({"fun_face": 99999999999999999999})") << 0 << false << "COM1"
                                      << 1.0 << 0;
    // Read as unsigned 64-bit: it must not wrap to -1.
    QTest::newRow("largest unsigned 64-bit")
        << QByteArray(R"({"fun_face": 18446744073709551615})") << 0 << false << "COM1" << 1.0 << 0;
}

void TstFaceConfig::typedReadersFallBack() {
    QFETCH(QByteArray, file);
    write(path("t.json"), file);
    FaceConfig cfg;
    QVERIFY(cfg.loadFromFile(path("t.json")));
    QTEST(cfg.getInt("fun_face"), "fun_face");
    QTEST(cfg.getBool("rf_auto_open"), "auto_open");
    QTEST(cfg.getText("rf_port"), "port");
    QTEST(cfg.getNumber("rf_port_stop"), "stop");
    QTEST(int(cfg.getList("dfu_pgs").size()), "pgs");
}

// Saving to a missing folder, or to a path taken by a directory, returns false and leaves the
// directory in place. A later good save must still replace the file.
void TstFaceConfig::saveIsAtomic() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("a.temp");
    FaceConfig cfg;
    QVERIFY(cfg.saveToFile(file));
    const QByteArray before = readAll(file);
    // A folder that does not exist cannot be written: false, and nothing half-written anywhere.
    QVERIFY(!cfg.saveToFile(dir.filePath("no/such/dir/a.temp")));
    // A directory in the target's place stays as it is.
    QVERIFY(QDir(dir.path()).mkdir("taken"));
    QVERIFY(!cfg.saveToFile(dir.filePath("taken")));
    QVERIFY(QFileInfo(dir.filePath("taken")).isDir());
    cfg.setConfig("rf_port", "COM3");
    QVERIFY(cfg.saveToFile(file));
    QVERIFY(readAll(file) != before);
    // No temporary file is left beside the settings file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.temp"});
}

QTEST_GUILESS_MAIN(TstFaceConfig)
#include "tst_face_config.moc"
