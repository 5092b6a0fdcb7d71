#include "combox.h"
#include "extended_combox.h"
#include "serial_pane.h"
#include "texts.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(SerialLine)

namespace {
/// Every text is its key in angle brackets.
class KeyTexts : public Texts {
public:
    QString str(const char* key) const override { return QLatin1Char('<') + QLatin1String(key) + QLatin1Char('>'); }
};

/// A pane in a host, on a port list the case sets, holding 115200 8N1 on ttyS1.
struct PaneFixture {
    std::vector<SerialPane::PortItem> ports{{"ttyS0", "ttyS0 #first"}, {"ttyS1", "ttyS1 #second"}};
    QWidget host;
    SerialPane* pane =
        new SerialPane(&host, {{"9600", "115200", "Customize"}, {"NONE", "ODD", "EVEN"}, {"7", "8"}, {"1", "1.5", "2"}},
                       [this] { return ports; }, {});
    QSignalSpy edited{pane, &SerialPane::lineEdited};

    PaneFixture() {
        pane->setLine({"ttyS1", 115200, 0, 8, 1.0});
        pane->refreshPorts(true);
    }
    QLineEdit* baudEdit() const { return pane->baudBox()->lineEdit(); }
    SerialLine lastEdited() const { return edited.last().at(0).value<SerialLine>(); }
};
} // namespace

/// The serial pane both serial faces show: what it holds, what it reports, and its one baud rule.
class TstSerialPane : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<SerialLine>(); }

    void showsTheHeldLine_data();
    void showsTheHeldLine();
    void choicesReportOnlyChanges();
    void baudTyping_data();
    void baudTyping();
    void baudRuleOfEachFace_data();
    void baudRuleOfEachFace();
    void portRefresh();
    void enablingLeavesLabels();
    void texts();
};

void TstSerialPane::showsTheHeldLine_data() {
    QTest::addColumn<SerialLine>("line");
    QTest::addColumn<QStringList>("shown"); // baud, parity, data bits, stop bits
    QTest::newRow("from the lists") << SerialLine{"ttyS1", 9600, 2, 7, 1.5} << QStringList{"9600", "EVEN", "7", "1.5"};
    QTest::newRow("a rate of its own shows as Customize")
        << SerialLine{"ttyS1", 250000, 0, 8, 2.0} << QStringList{"250000", "NONE", "8", "2"};
    // Hand-edited values show the first choice and stay held.
    QTest::newRow("values no list has") << SerialLine{"ttyS1", 115200, 7, 5, 3.0}
                                        << QStringList{"115200", "NONE", "7", "1"};
}

void TstSerialPane::showsTheHeldLine() {
    QFETCH(SerialLine, line);
    QFETCH(QStringList, shown);
    PaneFixture f;
    f.edited.clear();
    f.pane->setLine(line);
    QCOMPARE(f.pane->baudBox()->currentText(), shown[0]);
    QCOMPARE(f.pane->parityBox()->currentText(), shown[1]);
    QCOMPARE(f.pane->dataBitsBox()->currentText(), shown[2]);
    QCOMPARE(f.pane->stopBitsBox()->currentText(), shown[3]);
    QCOMPARE(f.pane->line(), line);
    QVERIFY(f.edited.isEmpty()); // showing is not editing
}

void TstSerialPane::choicesReportOnlyChanges() {
    PaneFixture f;
    f.edited.clear();
    f.pane->parityBox()->setCurrentIndex(2);
    f.pane->dataBitsBox()->setCurrentIndex(0);
    f.pane->stopBitsBox()->setCurrentIndex(1);
    f.pane->baudBox()->setCurrentIndex(0);
    QCOMPARE(f.edited.size(), 4);
    const SerialLine expected{"ttyS1", 9600, 2, 7, 1.5};
    QCOMPARE(f.lastEdited(), expected);
    QCOMPARE(f.pane->line(), expected);
    // Customize asks for a rate: the one held stays until one is typed.
    f.pane->baudBox()->setCurrentIndex(2);
    QCOMPARE(f.pane->baudBox()->currentText(), QString());
    QCOMPARE(f.pane->line().baud, 9600);
    QCOMPARE(f.edited.size(), 4);
}

void TstSerialPane::baudTyping_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");   // while typing
    QTest::addColumn<int>("rate");        // held
    QTest::addColumn<QString>("settled"); // when typing ends
    QTest::newRow("custom rate") << "250000"
                                 << "250000" << 250000 << "250000";
    QTest::newRow("highest") << "1000000"
                             << "1000000" << 1000000 << "1000000";
    QTest::newRow("lowest") << "110"
                            << "110" << 110 << "110";
    QTest::newRow("above the highest: the rate in use back") << "2000000"
                                                             << "200000" << 200000 << "200000";
    QTest::newRow("a letter: the rate in use back") << "96x"
                                                    << "115200" << 115200 << "115200";
    QTest::newRow("below the lowest: shown, not taken") << "109"
                                                        << "109" << 115200 << "115200";
    QTest::newRow("a listed rate typed") << "9600"
                                         << "9600" << 9600 << "9600";
}

void TstSerialPane::baudTyping() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, rate);
    QFETCH(QString, settled);
    PaneFixture f;
    f.baudEdit()->clear();
    QTest::keyClicks(f.baudEdit(), typed);
    QCOMPARE(f.baudEdit()->text(), shown);
    QCOMPARE(f.pane->line().baud, rate);
    if (rate != 115200)
        QCOMPARE(f.lastEdited().baud, rate);
    emit f.pane->baudBox()->finished();
    QCOMPARE(f.baudEdit()->text(), settled);
    // An emptied box gets the rate in use back too.
    f.baudEdit()->clear();
    emit f.pane->baudBox()->finished();
    QCOMPARE(f.baudEdit()->text(), settled);
    QCOMPARE(f.pane->line().baud, rate);
}

Q_DECLARE_METATYPE(SerialPane::BaudRule)

// Each face keeps its own rule for a keystroke that makes the typed rate no rate: the collection face puts
// the rate in use back, the RF test face takes characters back and shows the rest.
void TstSerialPane::baudRuleOfEachFace_data() {
    QTest::addColumn<SerialPane::BaudRule>("rule");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown"); // while typing
    QTest::addColumn<int>("rate");      // held
    using R = SerialPane::BaudRule;
    const struct {
        const char* name;
        const char* typed;
        const char* put_back; // shown under each rule
        const char* take_back;
        int put_back_rate; // held under each rule
        int take_back_rate;
    } rows[] = {
        {"a letter after a rate below the lowest", "96x", "115200", "96", 115200, 115200},
        {"a letter after a rate", "9600x", "9600", "9600", 9600, 9600},
        {"a letter inside", "12x0000", "115200", "120000", 115200, 120000},
        {"only letters", "abc", "115200", "", 115200, 115200},
        {"a sign", "-300", "115200", "300", 115200, 300},
        {"above the highest", "2000000", "200000", "200000", 200000, 200000},
        {"below the lowest", "9", "9", "9", 115200, 115200},
        {"custom rate", "250000", "250000", "250000", 250000, 250000},
        {"highest", "1000000", "1000000", "1000000", 1000000, 1000000},
    };
    for (const auto& r : rows) {
        QTest::addRow("collection: %s", r.name) << R::PutBack << r.typed << r.put_back << r.put_back_rate;
        QTest::addRow("RF test: %s", r.name) << R::TakeBack << r.typed << r.take_back << r.take_back_rate;
    }
}

void TstSerialPane::baudRuleOfEachFace() {
    QFETCH(SerialPane::BaudRule, rule);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, rate);
    QWidget host;
    auto* pane = new SerialPane(
        &host, {{"9600", "115200", "Customize"}, {"NONE", "ODD", "EVEN"}, {"8"}, {"1"}},
        [] { return std::vector<SerialPane::PortItem>(); }, {}, rule);
    pane->setLine({"ttyS1", 115200, 0, 8, 1.0});
    QLineEdit* edit = pane->baudBox()->lineEdit();
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
    QCOMPARE(pane->line().baud, rate);
    // Either way, when typing ends the box shows the rate the port will use.
    emit pane->baudBox()->finished();
    QCOMPARE(edit->text(), QString::number(rate));
}

void TstSerialPane::portRefresh() {
    PaneFixture f;
    // The held port is selected without a report.
    QCOMPARE(f.pane->portBox()->currentText(), QStringLiteral("ttyS1 #second"));
    QVERIFY(f.edited.isEmpty());
    QVERIFY(f.pane->hasPorts());

    // The held port has gone: the first one is held, and reported.
    f.ports = {{"ttyUSB0", "ttyUSB0 #adapter"}, {"ttyS0", "ttyS0 #first"}};
    emit f.pane->portBox()->clicked();
    QCOMPARE(f.pane->portBox()->count(), 2);
    QCOMPARE(f.pane->line().port, QStringLiteral("ttyUSB0"));
    QCOMPARE(f.edited.size(), 1);

    // Choosing reports; an unchanged list on opening keeps the choice.
    f.pane->portBox()->setCurrentIndex(1);
    QCOMPARE(f.lastEdited().port, QStringLiteral("ttyS0"));
    emit f.pane->portBox()->clicked();
    QCOMPARE(f.pane->portBox()->currentIndex(), 1);
    QCOMPARE(f.edited.size(), 2);

    // No port at all: nothing listed, the held port stays.
    f.ports.clear();
    f.pane->refreshPorts();
    QCOMPARE(f.pane->portBox()->count(), 0);
    QVERIFY(!f.pane->hasPorts());
    QCOMPARE(f.pane->line().port, QStringLiteral("ttyS0"));
    QCOMPARE(f.edited.size(), 2);
}

void TstSerialPane::enablingLeavesLabels() {
    PaneFixture f;
    f.pane->setBoxesEnabled(false);
    for (QWidget* box : std::initializer_list<QWidget*>{f.pane->portBox(), f.pane->baudBox(), f.pane->parityBox(),
                                                        f.pane->dataBitsBox(), f.pane->stopBitsBox()})
        QVERIFY(!box->isEnabled());
    for (SerialPane::Field field :
         {SerialPane::Port, SerialPane::Baud, SerialPane::Parity, SerialPane::DataBits, SerialPane::StopBits})
        QVERIFY(f.pane->label(field)->isEnabled());
    f.pane->setBoxesEnabled(true);
    QVERIFY(f.pane->stopBitsBox()->isEnabled());
}

void TstSerialPane::texts() {
    PaneFixture f;
    f.pane->setTexts(KeyTexts());
    QCOMPARE(f.pane->label(SerialPane::Port)->text(), QStringLiteral("<sr_port>"));
    QCOMPARE(f.pane->label(SerialPane::Baud)->text(), QStringLiteral("<sr_baud>"));
    QCOMPARE(f.pane->label(SerialPane::Parity)->text(), QStringLiteral("<sr_part>"));
    QCOMPARE(f.pane->label(SerialPane::DataBits)->text(), QStringLiteral("<sr_datb>"));
    QCOMPARE(f.pane->label(SerialPane::StopBits)->text(), QStringLiteral("<sr_stop>"));
}

QTEST_MAIN(TstSerialPane)
#include "tst_serial_pane.moc"
