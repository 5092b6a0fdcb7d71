// One serial line's ranges, in one place: the value's checks, the texts people write (command line) and the
// link's settings agree on every value at and beyond the edges.
#include "serial_line.h"
#include "serial_port_ctrl.h"

#include <QtTest>

// Lets SerialLine be a column type, so settingsText_data can put whole lines in its rows and
// settingsText can take them out with QFETCH.
Q_DECLARE_METATYPE(SerialLine)

class TstSerialLine : public QObject {
    Q_OBJECT
private slots:
    void oneCheck_data();
    void oneCheck();
    void settingsText_data();
    void settingsText();
};

// Each field gets rows at its edges and one step past them: baud 110 to 1000000, parity positions
// 0 to 4, data bits 5 to 8, stop bits 1, 1.5 and 2. The parity row "EVEN" holds position 2, and
// its upper-case text must still be read.
void TstSerialLine::oneCheck_data() {
    QTest::addColumn<QString>("field"); // as the command line names it
    QTest::addColumn<QString>("text");  // as people write it
    QTest::addColumn<double>("value");  // as the line holds it (parity: its position)
    QTest::addColumn<bool>("in");
    QTest::newRow("baud 109") << "baud"
                              << "109" << 109.0 << false;
    QTest::newRow("baud 110") << "baud"
                              << "110" << 110.0 << true;
    QTest::newRow("baud 250000") << "baud"
                                 << "250000" << 250000.0 << true;
    QTest::newRow("baud 1000000") << "baud"
                                  << "1000000" << 1000000.0 << true;
    QTest::newRow("baud 1000001") << "baud"
                                  << "1000001" << 1000001.0 << false;
    QTest::newRow("baud -9600") << "baud"
                                << "-9600" << -9600.0 << false;
    QTest::newRow("parity none") << "parity"
                                 << "none" << 0.0 << true;
    QTest::newRow("parity EVEN") << "parity"
                                 << "EVEN" << 2.0 << true;
    QTest::newRow("parity space") << "parity"
                                  << "space" << 4.0 << true;
    QTest::newRow("parity beyond the list") << "parity"
                                            << "high" << 5.0 << false;
    QTest::newRow("parity before the list") << "parity"
                                            << "low" << -1.0 << false;
    QTest::newRow("data bits 4") << "data-bits"
                                 << "4" << 4.0 << false;
    QTest::newRow("data bits 5") << "data-bits"
                                 << "5" << 5.0 << true;
    QTest::newRow("data bits 8") << "data-bits"
                                 << "8" << 8.0 << true;
    QTest::newRow("data bits 9") << "data-bits"
                                 << "9" << 9.0 << false;
    QTest::newRow("stop bits 0.5") << "stop-bits"
                                   << "0.5" << 0.5 << false;
    QTest::newRow("stop bits 1") << "stop-bits"
                                 << "1" << 1.0 << true;
    QTest::newRow("stop bits 1.5") << "stop-bits"
                                   << "1.5" << 1.5 << true;
    QTest::newRow("stop bits 2") << "stop-bits"
                                 << "2" << 2.0 << true;
    QTest::newRow("stop bits 2.5") << "stop-bits"
                                   << "2.5" << 2.5 << false;
}

// Checks one value in four places that must agree: the field's own check,
// SerialLine::settingsValid, the command line's reading of the text, and SerialPortCtrl::setPort.
// Each branch sets only the row's field in a line, in the texts and in a change, and keeps the
// field's range text for the refusal message.
void TstSerialLine::oneCheck() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(bool, in);

    SerialLine line{QStringLiteral("COM1")};
    SerialPortParams::Texts texts;
    SerialPortParams change;
    QString range;
    if (field == "baud") {
        // checkBaud returns an int and not a bool. Comparing it with 1 counts every other result,
        // for a value below the range or above it, as out.
        QCOMPARE(SerialLine::checkBaud(static_cast<long long>(value)) == 1, in);
        line.baud = static_cast<int>(value);
        texts.baud = text;
        change.baud = static_cast<long long>(value);
        range = SerialLine::baudRange();
    } else if (field == "parity") {
        QCOMPARE(SerialLine::checkParity(static_cast<int>(value)), in);
        QCOMPARE(SerialLine::parityOf(text).has_value(), in);
        line.parity = static_cast<int>(value);
        texts.parity = text;
        change.parity = static_cast<int>(value);
        range = SerialLine::parityRange();
    } else if (field == "data-bits") {
        QCOMPARE(SerialLine::checkDataBits(static_cast<int>(value)), in);
        line.dbit = static_cast<int>(value);
        texts.data_bits = text;
        change.dbit = static_cast<int>(value);
        range = SerialLine::dataBitsRange();
    } else {
        QCOMPARE(SerialLine::checkStopBits(value), in);
        line.stop = value;
        texts.stop_bits = text;
        change.stop = value;
        range = SerialLine::stopBitsRange();
    }
    // The rest of the line keeps what SerialLine{"COM1"} gives it, so the whole line's validity
    // follows the one field that was set.
    QCOMPARE(line.settingsValid(), in);

    // The command line's reading.
    SerialPortParams read;
    // read returns a problem only when a given text is refused. Its key is the field as the
    // command line names it (for example "data-bits"), its value is the text as written, and its
    // range must equal SerialLine's range text, so the message and the check use the same words.
    const auto problem = read.read(texts);
    QCOMPARE(!problem, in);
    if (problem) {
        QCOMPARE(problem->key, field);
        QCOMPARE(problem->value, text);
        QCOMPARE(problem->range, range);
    }

    // The link takes the value, or keeps the one it had.
    SerialPortCtrl link;
    // change sets only the row's field, so an accepted value makes the link's line equal the line
    // built above. A refused one leaves the link at its default line, which must equal
    // SerialLine{"COM1"}.
    QCOMPARE(link.setPort(change), in);
    QCOMPARE(link.line() == line, in);
    if (!in)
        QCOMPARE(link.line(), SerialLine{QStringLiteral("COM1")});
}

// A line's text is its baud, then data bits, a parity letter and stop bits. Positions 0, 1, 2 and
// 4 give N, O, E and S, as in "9600 7O1.5", built from SerialLine{"p", 9600, 1, 7, 1.5}. The
// default line reads "115200 8N1".
void TstSerialLine::settingsText_data() {
    QTest::addColumn<SerialLine>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("default") << SerialLine{} << "115200 8N1";
    QTest::newRow("8E1") << SerialLine{"p", 9600, 2, 8, 1.0} << "9600 8E1";
    QTest::newRow("7O1.5") << SerialLine{"p", 9600, 1, 7, 1.5} << "9600 7O1.5";
    QTest::newRow("5S2") << SerialLine{"p", 110, 4, 5, 2.0} << "110 5S2";
}

void TstSerialLine::settingsText() {
    QFETCH(SerialLine, line);
    QTEST(line.settingsText(), "text");
}

QTEST_GUILESS_MAIN(TstSerialLine)
#include "tst_serial_line.moc"
