/*
 * Tests the fixed text table in language_string and LanguageControl, which looks texts up by key
 * in mode 0 (Chinese) or mode 1 (English). The table must hold exactly the expected keys once
 * each, in order, and each row must be a Chinese and English pair. setMode may take only the
 * integers 0 and 1, and a refusal must leave the current mode. load must refuse a bad table whole,
 * keeping whatever table was already in use. Each test builds its own LanguageControl, so no state
 * passes between them.
 */
#include "language_ctrl.h"
#include "language_string.h"

#include <QSet>
#include <QtTest>

// Registering the table type lets it be a QTest data column for the loadRejects rows.
Q_DECLARE_METATYPE(language_string::Table)

namespace {

// Other code looks texts up by these keys, and the table's order is the order translators work in.
const QStringList kExpectedKeys = {
    "file",
    "open",
    "save",
    "exit",
    "view",
    "language",
    "help",
    "help_doc",
    "ck_update",
    "about",
    "copyright",
    "release_date",
    "open_success",
    "open_fail",
    "cfg_err",
    "save_success",
    "save_fail",
    "open_run_ask",
    "open_save_ask",
    "ok",
    "cancel",
    "success",
    "fail",
    "rf_test",
    "sr_set",
    "sr_port",
    "sr_baud",
    "sr_part",
    "sr_datb",
    "sr_stop",
    "sr_open",
    "sr_no_sel",
    "sr_openf",
    "sr_close",
    "usb_set",
    "usb_filt",
    "intf_num",
    "usb_dev",
    "auto",
    "hand",
    "open_usb",
    "open_usbf",
    "close_usb",
    "version",
    "mac_addr",
    "pair_mac",
    "rd_v_fail",
    "rd_mac_f",
    "rd_pmac_f",
    "tx",
    "rx",
    "carrier",
    "freq",
    "data_len",
    "payload",
    "power",
    "tx_pack_n",
    "keep_tx",
    "test_times",
    "dev_no_rpt",
    "mod_index",
    "rd_rx_pack",
    "rd_rssi",
    "only_vrdi",
    "start_t",
    "stop_t",
    "testing",
    "test_log",
    "test_tran",
    "save_file",
    "timeout",
    "rx_num",
    "rssi",
    "dev_ready",
    "dev_ncon",
    "dev_pull",
    "dfu_dev_set",
    "dfu_dev",
    "no_dev",
    "dfu_pg_set",
    "pg_area_size",
    "pg_note",
    "add_pg",
    "edit_pg",
    "del_pg",
    "program",
    "addr",
    "size",
    "path",
    "dld",
    "dld_verify",
    "start_pg",
    "stop_pg",
    "dlding_pg",
    "start_fail",
    "pg_data_view",
    "load_pg",
    "pg_addr",
    "addr_ch_ask",
    "loading_pg",
    "load_pg_err",
    "pg_d_viewing",
    "no_load_pg",
    "pg_file_lose",
    "out_of_scope",
    "out_range",
    "allow_scope",
    "pg_overlap",
    "overlap_area",
    "open_dev",
    "close_dev",
    "con_chip",
    "er_chip",
    "erase",
    "dld_chip",
    "verify",
    "reboot",
    "ready",
    "busy",
    "pinout",
    "p_mode",
    "p_config",
    "p_md_cfg",
    "p_name",
    "p_fun",
    "p_number",
    "p_type",
    "p_desc",
    "p_conflict",
    "p_ck_ask",
    "p_amp",
    "p_suit",
    "p_narrow",
    "p_left_r",
    "p_right_r",
    "p_save_img",
    "p_save_imgerr",
    "p_exp_info",
    "p_exp_ierr",
    "p_exp_only",
    "p_pinout",
    "p_pin_cfg",
    "rf_rssi",
    "signal_rssi",
    "msignal_rssi",
    "collect_set",
    "collect_cn",
    "signal_cn_st",
    "v_max_n",
    "v_db_range",
    "fun",
    "save_pic",
    "start_collect",
    "stop_collect",
    "production",
    "prod_plan",
    "prod_open",
    "prod_start",
    "prod_stop",
    "prod_abandon",
    "prod_no_plan",
    "prod_ready",
    "prod_running",
    "prod_finishing",
    "prod_abandoning",
    "prod_ended",
    "prod_passed",
    "prod_failed",
    "prod_retests",
    "prod_yield",
    "prod_rate",
    "prod_db",
    "prod_fixture",
    "prod_insert",
    "prod_scan",
    "prod_label_ready",
    "prod_pull",
    "prod_stopped",
    "prod_label",
    "prod_label_for",
    "prod_label_taken",
    "prod_label_replaced",
    "prod_label_bad",
    "prod_records",
    "prod_time",
    "prod_unit",
    "prod_result",
    "prod_step",
    "prod_reason",
    "prod_seconds",
    "prod_record",
    "prod_close_ask",
    "prod_s_flash",
    "prod_s_verify",
    "prod_s_rf_mode",
    "prod_s_rf_link",
    "prod_not_running",
    "prod_plan_err",
    "prod_journal_err",
    "prod_reading",
    "prod_history",
    "prod_no_yield",
    "prod_demo",
    "prod_writing",
    "NOP",
    "acc_usb",
    "acc_serial",
    "sr_badname",
    "sweep",
    "sw_from",
    "sw_to",
    "sw_step",
    "sw_dwell",
    "sw_expect",
    "sw_per_max",
    "sw_rssi_min",
    "sw_result",
    "sw_channel",
    "sw_rx",
    "sw_window",
    "sw_verdict",
    "sw_reason",
    "sw_pass",
    "sw_fail",
    "sw_export",
    "sw_done",
    "sw_gone",
    "sw_bad",
};

// The literals in this file are UTF-8 bytes; decoding them explicitly makes the comparisons match
// the table's Unicode texts.
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// Looks only for code units from U+4E00 to U+9FFF, the CJK Unified Ideographs block. A text made
// only of full-width punctuation therefore does not count as Chinese.
bool hasCjk(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

} // namespace

class TstLanguage : public QObject {
    Q_OBJECT

private slots:
    void tableHasEveryKeyOnceInOrder();
    void everyValueIsAChineseEnglishPair();
    void textsInBothModes_data();
    void textsInBothModes();
    void emptyTextForUnknownKeys_data();
    void emptyTextForUnknownKeys();
    void setModeAcceptsZeroAndOne();
    void setModeRejects_data();
    void setModeRejects();
    void loadRejects_data();
    void loadRejects();
};

void TstLanguage::tableHasEveryKeyOnceInOrder() {
    // The count is checked on both lists, so a key added to only one side fails here.
    QCOMPARE(kExpectedKeys.size(), 228);
    QStringList keys;
    QSet<QString> seen;
    for (const auto& row : language_string::table()) {
        // Duplicates are caught through the set before the whole lists are compared, so the
        // message names the repeated key.
        QVERIFY2(!seen.contains(row.first), qPrintable("duplicate key " + row.first));
        seen.insert(row.first);
        keys << row.first;
    }
    QCOMPARE(keys.size(), 228);
    QCOMPARE(keys, kExpectedKeys);
}

void TstLanguage::everyValueIsAChineseEnglishPair() {
    for (const auto& [key, texts] : language_string::table()) {
        QVERIFY2(texts.size() == 2, qPrintable(key));
        // NOP is the one row allowed to be empty in both languages.
        if (key == "NOP") {
            QVERIFY(texts.at(0).isEmpty() && texts.at(1).isEmpty());
            continue;
        }
        // Catches a swapped pair or a Chinese literal that lost its encoding.
        QVERIFY2(hasCjk(texts.at(0)), qPrintable(key + ": Chinese text has no Chinese"));
        QVERIFY2(!texts.at(1).isEmpty(), qPrintable(key + ": English text is empty"));
        QVERIFY2(!hasCjk(texts.at(1)), qPrintable(key + ": English text has Chinese"));
    }
    LanguageControl lang;
    // The real table must also pass load's own row checks.
    QVERIFY(lang.load());
}

void TstLanguage::textsInBothModes_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("cn");
    QTest::addColumn<QString>("en");

    // Shared rows whose punctuation and spelling are easy to "fix" by mistake.
    QTest::newRow("cfg_err, English without final mark")
        << "cfg_err" << u8("配置文件格式不对，或无配置信息！")
        << "Configuration file format is wrong, or no configuration information";
    QTest::newRow("keep_tx") << "keep_tx" << u8("0: 一直发射") << "0: Keep Sending";
    QTest::newRow("testing") << "testing" << u8("测试中 ...") << "Runing ...";
    QTest::newRow("dlding_pg") << "dlding_pg" << u8("下载中 ...") << "Downloadling ...";
    QTest::newRow("p_ck_ask with %s")
        << "p_ck_ask" << u8("该引出脚已被占用, 确定要将引脚功能修改为 %s 吗？")
        << "The pin is already occupied. Are you sure you want to change the pin function to %s?";
    QTest::newRow("open_success") << "open_success" << u8("打开成功！") << "Opened successfully!";
    QTest::newRow("ok") << "ok" << u8("确定") << "Ok";
    QTest::newRow("dev_ncon") << "dev_ncon" << u8("设备未打开连接！") << "The device is not connected!";
    // Menus and About.
    QTest::newRow("help_doc") << "help_doc" << u8("查看帮助文档") << "Viewing the Help Document";
    QTest::newRow("release_date") << "release_date" << u8("发布日期") << "Release Date";
    // RF test transports, log and face.
    QTest::newRow("sr_openf") << "sr_openf" << u8("打开串口失败，该串口被占用或无法打开，请重新设置串口号再试！")
                              << "Failed to open the serial port, the serial port is occupied or cannot be opened, "
                                 "please reset the serial port number and try again!";
    QTest::newRow("open_usbf") << "open_usbf" << u8("打开失败，USB 设备被占用或不存在！")
                               << "Failed to open, USB device is occupied or does not exist!";
    QTest::newRow("rd_pmac_f") << "rd_pmac_f" << u8("读取设备配对 MAC 地址失败！")
                               << "Failed to read device pair MAC address!";
    QTest::newRow("rx_num") << "rx_num" << u8("收包数") << "Number of packets received";
    QTest::newRow("rd_rssi") << "rd_rssi" << u8("读 RSSI") << "Read RSSI";
    QTest::newRow("dev_ready") << "dev_ready" << u8("准备就绪！") << "Ready!";
    // Download face and program file dialog.
    QTest::newRow("pg_note") << "pg_note" << u8("请按照芯片程序区实际大小选择")
                             << "Please select according to the actual size of the chip program area";
    QTest::newRow("dld_verify") << "dld_verify" << u8("下载 & 验证") << "Download & Verify";
    QTest::newRow("loading_pg") << "loading_pg" << u8("载入程序 ...") << "Program Loading ...";
    QTest::newRow("overlap_area, lower-case English") << "overlap_area" << u8("重叠区域") << "overlap area";
    // Pinout face and export.
    QTest::newRow("p_amp, odd spelling") << "p_amp" << u8("放大显示") << "Amplify for diaplay";
    QTest::newRow("p_left_r, degree sign") << "p_left_r" << u8("逆时针旋转 90°") << u8("Rotate 90° counterclockwise");
    QTest::newRow("p_save_imgerr") << "p_save_imgerr" << u8("保存引出脚图片到文件失败！")
                                   << "Failed to save lead foot picture to file!";
    // Collection face.
    QTest::newRow("sr_no_sel") << "sr_no_sel" << u8("未选择串口，请先选择串口！")
                               << "Do not select the serial port, please select the serial port!";
    QTest::newRow("signal_cn_st") << "signal_cn_st" << u8("单通道扫描时间") << "Once channel scan times";
    QTest::newRow("stop_collect") << "stop_collect" << u8("停止采集") << "Stop collecting";
}

void TstLanguage::textsInBothModes() {
    QFETCH(QString, key);
    QFETCH(QString, cn);
    QFETCH(QString, en);

    // A fresh object starts in Chinese. The sequence 0, then 1, then back to 0 shows that
    // switching back restores the Chinese text.
    LanguageControl lang;
    QVERIFY(lang.load());
    QVERIFY(lang.isCn());
    QCOMPARE(lang.getStr(key), cn);
    QVERIFY(lang.setMode(1));
    QVERIFY(lang.isEn());
    QCOMPARE(lang.getStr(key), en);
    QVERIFY(lang.setMode(0));
    QCOMPARE(lang.getStr(key), cn);
}

// Each row must give an empty text: an unknown key, NOP's empty texts, an empty key, and "OK",
// since lookups match case exactly.
void TstLanguage::emptyTextForUnknownKeys_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("unknown") << "no_such_key";
    QTest::newRow("NOP") << "NOP";
    QTest::newRow("empty key") << "";
    QTest::newRow("case differs") << "OK";
}

void TstLanguage::emptyTextForUnknownKeys() {
    QFETCH(QString, key);

    LanguageControl notLoaded;
    // Before any load, lookups give an empty text.
    QCOMPARE(notLoaded.getStr("ok"), QString(""));

    LanguageControl lang;
    QVERIFY(lang.load());
    for (int mode : {0, 1}) {
        QVERIFY(lang.setMode(mode));
        const QString text = lang.getStr(key);
        // QCOMPARE treats a null QString as equal to an empty one, so isNull is checked on its
        // own.
        QVERIFY(!text.isNull());
        QCOMPARE(text, QString(""));
    }
}

// A new object is in mode 0. setMode accepts both a plain int and a QVariant holding an int.
void TstLanguage::setModeAcceptsZeroAndOne() {
    LanguageControl lang;
    QCOMPARE(lang.getMode(), 0);
    QVERIFY(lang.setMode(1));
    QCOMPARE(lang.getMode(), 1);
    QVERIFY(lang.isEn() && !lang.isCn());
    QVERIFY(lang.setMode(QVariant(0)));
    QCOMPARE(lang.getMode(), 0);
    QVERIFY(lang.isCn() && !lang.isEn());
}

// Only an int-typed 0 or 1 is accepted. Each row fails either by range (2, -1) or by type: the
// text "1", 1.0, true, or an empty QVariant.
void TstLanguage::setModeRejects_data() {
    QTest::addColumn<QVariant>("mode");
    QTest::newRow("2") << QVariant(2);
    QTest::newRow("-1") << QVariant(-1);
    QTest::newRow("text \"1\"") << QVariant(QString("1"));
    QTest::newRow("float 1.0") << QVariant(1.0);
    QTest::newRow("bool true") << QVariant(true);
    QTest::newRow("invalid") << QVariant();
}

void TstLanguage::setModeRejects() {
    QFETCH(QVariant, mode);

    // From either mode, so a refusal that resets to Chinese is caught too.
    for (int start : {0, 1}) {
        LanguageControl lang;
        QVERIFY(lang.load());
        QVERIFY(lang.setMode(start));
        QVERIFY(!lang.setMode(mode));
        QCOMPARE(lang.getMode(), start);
        // The text looked up confirms the mode actually in use, not just what getMode reports.
        QCOMPARE(lang.getStr("ok"), start == 0 ? u8("确定") : QString("Ok"));
    }
}

// Each row must be refused: no rows, a row with three texts, a row with one text, and a bad row
// that comes after good ones.
void TstLanguage::loadRejects_data() {
    QTest::addColumn<language_string::Table>("table");
    QTest::newRow("empty") << language_string::Table{};
    QTest::newRow("three texts") << language_string::Table{{"ok", {"a", "b", "c"}}};
    QTest::newRow("one text") << language_string::Table{{"ok", {"a"}}};
    QTest::newRow("bad row after good rows")
        << language_string::Table{{"ok", {"a", "b"}}, {"cancel", {"c", "d"}}, {"fail", {"e", "f", "g"}}};
}

void TstLanguage::loadRejects() {
    QFETCH(language_string::Table, table);

    // A refused load on a fresh object leaves it without texts.
    LanguageControl fresh;
    QVERIFY(!fresh.load(table));
    QCOMPARE(fresh.getStr("ok"), QString(""));

    // A refused table must not replace, even partly, the one already adopted.
    LanguageControl lang;
    QVERIFY(lang.load());
    QVERIFY(!lang.load(table));
    QCOMPARE(lang.getStr("ok"), u8("确定"));
    // The bad table's second row also defines cancel, as c and d. Checking cancel as well as ok
    // shows that no row of the refused table was applied.
    QCOMPARE(lang.getStr("cancel"), u8("取消"));
}

QTEST_GUILESS_MAIN(TstLanguage)
#include "tst_language.moc"
