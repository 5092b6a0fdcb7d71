// The RF test log: time stamps, byte dumps, every line form with its colours, and delivery to the view.

#include "rf_fakes.h"
#include "rf_test_log_ctrl.h"

#include "language_ctrl.h"

#include <QColor>
#include <QDateTime>
#include <QtTest>

#include <atomic>
#include <thread>

using rf_test::LogControl;
using rf_test::LogItems;

namespace {

// Builds a system clock moment from a local date and time plus microseconds; 1,000,000 or more
// microseconds carry into later seconds.
std::chrono::system_clock::time_point localTime(const QDateTime& when, qint64 micros) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(when.toMSecsSinceEpoch())) +
           std::chrono::microseconds(micros);
}

// Expected markup for a bold coloured run. QColor::name() gives lowercase #rrggbb, so QColor(0,
// 200, 0) becomes #00c800.
QString bold(const QColor& color, const QString& text) {
    return QStringLiteral("<b><font color=%1 size=3>%2</font></b>").arg(color.name(), text);
}
// The same markup without bold, as used for prefixes, stamps and byte dumps.
QString piece(const QColor& color, const QString& text) {
    return QStringLiteral("<font color=%1 size=3>%2</font>").arg(color.name(), text);
}

/// Receives fragments on the user-interface thread, as the face's log panes do: queued across threads.
class QueuedSink : public QObject, public LogSink {
public:
    // Posts the record to the thread this sink lives on, so received is only touched there. A
    // clear is recorded as the word clear, and its fragment is ignored.
    void append(const QString& fragment, bool clear) override {
        QMetaObject::invokeMethod(
            this, [this, fragment, clear] { received << (clear ? "clear" : fragment); }, Qt::QueuedConnection);
    }
    QStringList received;
};

/// Both logs of one LogControl, recorded, with English texts and a clock that stands still.
struct LogRig {
    // The default moment is the clock's epoch; every stamp a rig writes is that one fixed value.
    explicit LogRig(const Texts& texts, std::chrono::system_clock::time_point now = {})
        : log(test, tran, texts, LogClock{[now] { return now; }, {}}) {}
    RecordingSink test;
    RecordingSink tran;
    LogControl log;
};

} // namespace

class TstRfLog : public QObject {
    Q_OBJECT

    LanguageControl language;

private slots:
    // Mode 1 gives the English texts that the rows expect.
    void initTestCase() {
        QVERIFY(language.load());
        language.setMode(1);
    }
    // Reset before every slot, because languageAtCallTime leaves mode 0 behind.
    void init() { language.setMode(1); }

    void timeStamp_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("expected");
        // The fraction has six zero-padded digits: 12345 us gives .012345.
        QTest::newRow("microseconds") << qint64(12345) << "2024-01-31 09:05:07.012345";
        QTest::newRow("one microsecond") << qint64(1) << "2024-01-31 09:05:07.000001";
        QTest::newRow("last microsecond") << qint64(999999) << "2024-01-31 09:05:07.999999";
        // A zero fraction is dropped altogether, and 1,000,000 us becomes the next whole second
        // with no fraction.
        QTest::newRow("whole second: no fraction") << qint64(0) << "2024-01-31 09:05:07";
        QTest::newRow("carries into the next second") << qint64(1000000) << "2024-01-31 09:05:08";
    }
    void timeStamp() {
        QFETCH(qint64, micros);
        QFETCH(QString, expected);
        const QDateTime base(QDate(2024, 1, 31), QTime(9, 5, 7), Qt::LocalTime);
        QCOMPARE(LogControl::timeStamp(localTime(base, micros)), expected);
    }

    void byteDump() {
        // Bytes print as uppercase hex pairs separated by one space. Lowercase input makes no
        // difference, and no bytes give an empty string.
        QCOMPARE(LogControl::byteDump(QByteArray::fromHex("01030C00")), QStringLiteral("01 03 0C 00"));
        QCOMPARE(LogControl::byteDump(QByteArray::fromHex("0A30ff")), QStringLiteral("0A 30 FF"));
        QCOMPARE(LogControl::byteDump(QByteArray()), QString());
    }

    void valueLine_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("value_text");
        QTest::addColumn<QColor>("value_color");
        QTest::newRow("freq") << "freq" << QVariant(2440) << ">>> Frequency: 2440 MHz"
                              << "2440" << QColor(46, 0, 184);
        // Keys match in any letter case.
        QTest::newRow("key in any case") << "FReq" << QVariant(2402) << ">>> Frequency: 2402 MHz"
                                         << "2402" << QColor(46, 0, 184);
        QTest::newRow("dlen") << "dlen" << QVariant(37) << ">>> Data length: 37 Byte"
                              << "37" << QColor(184, 46, 0);
        QTest::newRow("payload") << "payload" << QVariant("10101010") << ">>> Payload: 10101010"
                                 << "10101010" << QColor(0, 138, 184);
        QTest::newRow("phy fixed label") << "phy" << QVariant("2M PHY") << ">>> PHY: 2M PHY"
                                         << "2M PHY" << QColor(255, 51, 255);
        QTest::newRow("pow negative") << "pow" << QVariant(-20) << ">>> Power: -20 dBm"
                                      << "-20" << QColor(153, 51, 255);
        QTest::newRow("pack") << "pack" << QVariant(1000) << ">>> Tx packet: 1000"
                              << "1000" << QColor(51, 51, 255);
        // A packet count of 0 is shown with the keep-sending text instead of a plain 0.
        QTest::newRow("pack 0 keeps sending") << "pack" << QVariant(0) << ">>> Tx packet: 0: Keep Sending"
                                              << "0: Keep Sending" << QColor(51, 51, 255);
        QTest::newRow("modi") << "modi" << QVariant("Stable") << ">>> Modulation index: Stable"
                              << "Stable" << QColor(153, 204, 0);
        QTest::newRow("rx") << "rx" << QVariant(1200) << ">>> Number of packets received: 1200"
                            << "1200" << QColor(0, 200, 0);
        // RSSI keeps at most three decimals and drops trailing zeros: -64.0 shows as -64, and
        // -50.1234 shows as -50.123.
        QTest::newRow("rssi whole") << "rssi" << QVariant(-64.0) << ">>> RSSI value: -64 dBm"
                                    << "-64" << QColor(0, 0, 255);
        QTest::newRow("rssi quarter") << "rssi" << QVariant(-50.25) << ">>> RSSI value: -50.25 dBm"
                                      << "-50.25" << QColor(0, 0, 255);
        QTest::newRow("rssi three decimals") << "rssi" << QVariant(-50.1234) << ">>> RSSI value: -50.123 dBm"
                                             << "-50.123" << QColor(0, 0, 255);
    }
    void valueLine() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        QFETCH(QString, value_text);
        QFETCH(QColor, value_color);
        const QString html = LogRig(language).log.valueLine(key, value);
        QCOMPARE(htmlToText(html), shown);
        // Each value line starts with a grey escaped >>> prefix, holds the value in bold in the
        // key's own colour, and has label or unit text in black.
        QVERIFY2(html.startsWith(piece(QColor(100, 100, 100), "&gt;&gt;&gt; ")), qPrintable(html));
        QVERIFY2(html.contains(bold(value_color, value_text)), qPrintable(html));
        QVERIFY(html.contains(QStringLiteral("<font color=#000000 size=3>")));
    }

    // An unknown key yields no text at all, not an unlabelled line.
    void valueLineUnknownKey() { QCOMPARE(LogRig(language).log.valueLine("volts", 3), QString()); }

    void resultLine_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("brk");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QColor>("color");
        // Code 1 is success and 0 is a time-out; any other code, negative or positive, is a
        // failure.
        QTest::newRow("success") << 1 << true << ""
                                 << ">>> Success!\n"
                                 << QColor(0, 200, 0);
        QTest::newRow("time-out") << 0 << true << ""
                                  << ">>> Timeout no reply!\n"
                                  << QColor(204, 153, 0);
        QTest::newRow("failure -1") << -1 << false << ""
                                    << ">>> Failure!" << QColor(200, 0, 0);
        QTest::newRow("failure 5") << 5 << false << ""
                                   << ">>> Failure!" << QColor(200, 0, 0);
        // When a name is given, it is put before the text, followed by a colon.
        QTest::newRow("quiet time-out with name") << 0 << false << "Reset Command"
                                                  << ">>> Reset Command: Timeout no reply!" << QColor(204, 153, 0);
    }
    void resultLine() {
        QFETCH(int, code);
        QFETCH(bool, brk);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(QColor, color);
        const QString html = LogRig(language).log.resultLine(code, brk, name);
        // htmlToText turns the break into a newline, which is why the rows with a break end in a
        // newline.
        QCOMPARE(htmlToText(html), shown);
        QVERIFY(html.startsWith(piece(QColor(50, 50, 50), "&gt;&gt;&gt; ")));
        QVERIFY2(html.contains(QStringLiteral("<font color=%1 size=3>").arg(color.name())), qPrintable(html));
        // The break belongs to the result text.
        QCOMPARE(html.endsWith(QStringLiteral("<br></font>")), brk);
    }

    // What one step leaves: the sent and received lines in the communication log, the name, value and
    // result lines in the test log; the sent line and the name line share one time stamp, the clock's.
    void fragments() {
        const QDateTime base(QDate(2024, 1, 31), QTime(9, 5, 7), Qt::LocalTime);
        // Every call reads one fixed clock, so all stamps in both logs are equal.
        LogRig r(language, localTime(base, 12345));
        const QByteArray sent = QByteArray::fromHex("0134200413250202");
        r.log.setStartCmdAndParamView("LE Transmitter Command", sent,
                                      {{"freq", 2440}, {"dlen", 37}, {"payload", "10101010"}, {"phy", "2M PHY"}});
        r.log.setResultView(QByteArray::fromHex("040E0401342000"));
        r.log.setCmdTestResult(1);

        QCOMPARE(r.tran.shown(), (QStringList{"[2024-01-31 09:05:07.012345]->: 01 34 20 04 13 25 02 02",
                                              "[2024-01-31 09:05:07.012345]<-: 04 0E 04 01 34 20 00"}));
        // All value items form one fragment joined by line breaks, placed between the name line
        // and the result line.
        QCOMPARE(
            r.test.shown(),
            (QStringList{"[2024-01-31 09:05:07.012345] [LE Transmitter Command]",
                         ">>> Frequency: 2440 MHz\n>>> Data length: 37 Byte\n>>> Payload: 10101010\n>>> PHY: 2M PHY",
                         ">>> Success!\n"}));

        const QString sent_html = r.tran.entries()[0].html;
        // Sent lines have an orange arrow and blue bytes; received lines below have a blue arrow
        // and green bytes.
        QVERIFY(sent_html.contains(piece(QColor(50, 50, 50), "[2024-01-31 09:05:07.012345]")));
        QVERIFY(sent_html.contains(piece(QColor(255, 100, 0), "-&gt;: ")));
        QVERIFY(sent_html.contains(piece(QColor(0, 0, 255), "01 34 20 04 13 25 02 02")));
        const QString recv_html = r.tran.entries()[1].html;
        QVERIFY(recv_html.contains(piece(QColor(0, 0, 255), "&lt;-: ")));
        QVERIFY(recv_html.contains(piece(QColor(0, 200, 0), "04 0E 04 01 34 20 00")));
        QVERIFY(r.test.entries()[0].html.contains(piece(QColor(0, 0, 255), "[LE Transmitter Command]")));
    }

    // Each call takes the time of its own moment.
    void stampPerCall() {
        const QDateTime base(QDate(2024, 1, 31), QTime(9, 5, 7), Qt::LocalTime);
        std::atomic<qint64> micros{0};
        RecordingSink test, tran;
        // The clock lambda is called anew for each line, so changing micros between calls changes
        // the stamp.
        LogControl log(test, tran, language, LogClock{[&] { return localTime(base, micros.load()); }, {}});
        log.setStartCmdNoName(QByteArray::fromHex("01"));
        micros = 250;
        log.setResultView(QByteArray::fromHex("02"));
        // Zero microseconds prints no fraction; 250 us prints .000250.
        QCOMPARE(tran.shown(), (QStringList{"[2024-01-31 09:05:07]->: 01", "[2024-01-31 09:05:07.000250]<-: 02"}));
    }

    void startWithoutItems() {
        LogRig r(language);
        r.log.setStartCmdAndParamView("Reset Command", QByteArray::fromHex("01030C00"));
        // Without items, only the name line is written, not an empty value fragment.
        QCOMPARE(r.test.entries().size(), size_t(1)); // no empty value fragment
        // Writes only the sent line to the communication log; the test log stays unchanged.
        r.log.setStartCmdNoName(QByteArray::fromHex("01030C00"));
        QCOMPARE(r.test.entries().size(), size_t(1));
        QCOMPARE(r.tran.entries().size(), size_t(2));
        // Writes only the name line; with no bytes, nothing goes to the communication log.
        r.log.setStartCmdNoDatas("Wait LE Tx End");
        QCOMPARE(r.tran.entries().size(), size_t(2));
        QVERIFY(r.test.shown().last().endsWith("] [Wait LE Tx End]"));
    }

    void logDataView_data() {
        QTest::addColumn<bool>("brk");
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("shown"); // "-" for no fragment at all
        QTest::newRow("no items") << false << 0 << "-";
        QTest::newRow("no items, break") << true << 0 << "-";
        // Unknown keys are skipped. When nothing is left, no fragment is written at all, with or
        // without a break.
        QTest::newRow("only unknown keys") << true << -1 << "-";
        QTest::newRow("one item") << false << 1 << ">>> Number of packets received: 1200";
        // The break adds one trailing line break after the whole fragment, not one after each
        // item.
        QTest::newRow("one item, break") << true << 1 << ">>> Number of packets received: 1200\n";
        QTest::newRow("two items, break")
            << true << 2 << ">>> Number of packets received: 1200\n>>> RSSI value: -50 dBm\n";
    }
    void logDataView() {
        QFETCH(bool, brk);
        QFETCH(int, items);
        QFETCH(QString, shown);
        LogItems list;
        if (items < 0)
            list = {{"volts", 1}};
        if (items >= 1)
            list.push_back({"rx", 1200});
        // An upper-case key with a whole double value, shown as -50.
        if (items >= 2)
            list.push_back({"RSSI", -50.0});
        LogRig r(language);
        // Value lines go to the test log only.
        r.log.setLogDataView(brk, list);
        if (shown == "-") {
            QVERIFY(r.test.entries().empty());
        } else {
            QCOMPARE(r.test.shown(), QStringList{shown});
            QVERIFY(r.tran.entries().empty());
        }
    }

    void retItem() {
        LogRig r(language);
        // A ret item carries a code and a name. It is shown as a named result line inside the same
        // fragment, without a break.
        r.log.setLogDataView(false, {{"ret", QVariantList{0, QString("Reset Command")}}, {"rx", 5}});
        QCOMPARE(r.test.shown(),
                 QStringList{">>> Reset Command: Timeout no reply!\n>>> Number of packets received: 5"});
    }

    void clearBoth() {
        LogRig r(language);
        r.log.setCmdTestResult(1);
        // Sends one clear to each log; each clear's own fragment is empty.
        r.log.clear();
        QCOMPARE(r.test.clears(), 1);
        QCOMPARE(r.tran.clears(), 1);
        QVERIFY(r.test.shown().isEmpty());
        QCOMPARE(r.test.entries().back().html, QString());
    }

    void languageAtCallTime() {
        LogRig r(language);
        r.log.setLogDataView(false, {{"pack", 0}});
        // Texts are looked up at each call: lines already written keep their language, and later
        // ones use the new mode.
        language.setMode(0);
        r.log.setLogDataView(false, {{"pack", 0}});
        r.log.setCmdTestResult(0);
        QCOMPARE(r.test.shown(),
                 (QStringList{">>> Tx packet: 0: Keep Sending", QString::fromUtf8(">>> 发包数: 0: 一直发射"),
                              QString::fromUtf8(">>> 超时无回复！\n")}));
    }

    // Fragments written on a worker reach the user-interface thread in the order of the calls.
    void orderAcrossThreads() {
        QueuedSink test, tran;
        LogControl log(test, tran, language);
        std::thread worker([&log] {
            // One clear and 200 value lines, all written on the worker thread.
            log.clear();
            for (int i = 0; i < 200; ++i)
                log.setLogDataView(false, {{"rx", i}});
        });
        worker.join();
        // QTRY_COMPARE spins the event loop until all 201 queued deliveries have arrived, or its
        // time limit passes.
        QTRY_COMPARE(test.received.size(), 201);
        // The clear reaches the communication log too, which receives nothing else.
        QCOMPARE(tran.received, QStringList{"clear"});
        QCOMPARE(test.received.first(), QStringLiteral("clear"));
        // Values arrive in call order, 0 to 199, right after the clear.
        for (int i = 0; i < 200; ++i)
            QCOMPARE(htmlToText(test.received[1 + i]), QStringLiteral(">>> Number of packets received: %1").arg(i));
    }
};

// Creates the application object that QueuedSink's queued calls need in order to be delivered.
QTEST_MAIN(TstRfLog)
#include "tst_rf_log.moc"
