// The download log: line layout, numbering, colours and the time tail.
#include "dfu_log_ctrl.h"
#include "language_ctrl.h"

#include <QtTest>

namespace {
// Records each appended fragment and its clear flag in two parallel lists, so tests can check both
// what was written and whether the view was asked to clear.
struct FakeView : LogSink {
    QStringList lines;
    QList<bool> clears;
    void append(const QString& fragment, bool clear) override {
        lines << fragment;
        clears << clear;
    }
};

// Builds the expected HTML for one text piece, with the colour and size font tag around the text
// and <b> around the whole when bold; for example frag("1. ", "#0000ff", 4, true) gives "<b><font
// color=#0000ff size=4>1. </font></b>".
QString frag(const QString& txt, const char* color, int size, bool bold) {
    const QString s = QStringLiteral("<font color=%1 size=%2>%3</font>").arg(QLatin1String(color)).arg(size).arg(txt);
    return bold ? QStringLiteral("<b>") + s + QStringLiteral("</b>") : s;
}
} // namespace

class TstDfuLogCtrl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void headingsAreNumbered();
    void levels_data();
    void levels();
    void defaultsForMissingColoursAndBolds();
    void timeTail();
    void secondsText_data();
    void secondsText();
    void keyTextFollowsLanguage();
    void clearEmptiesTheView();

private:
    // The log reads the current time through this lambda, so each test sets the time by assigning
    // m_now before a call; the lambda captures this, so the log must not outlive the test object.
    LogClock clock() {
        return LogClock{nullptr, [this] { return m_now; }};
    }

    LanguageControl m_language;
    FakeView m_view;
    double m_now = 0.0;
};

void TstDfuLogCtrl::initTestCase() {
    QVERIFY(m_language.load());
}

// Runs before every test: an empty view, time 100 and language mode 1, which the English
// expectations such as "Open Device" and "Failure!" rely on.
void TstDfuLogCtrl::init() {
    m_view = FakeView();
    m_now = 100.0;
    m_language.setMode(1);
}

void TstDfuLogCtrl::headingsAreNumbered() {
    // Level 1 key lines become numbered headings; setStartRecord restarts the count at 1, and the
    // level 2 line between the headings does not advance it, so the second heading gets "2. ".
    dfu::LogControl log(m_view, m_language, clock());
    log.setStartRecord();
    log.setLogKeyView("open_dev", QColor(0, 0, 255), false, 1);
    log.setLogView({"x"}, {}, {}, 2);
    log.setLogKeyView("con_chip", QColor(50, 220, 67), false, 1);
    QCOMPARE(m_view.lines.size(), 3);
    QCOMPARE(m_view.lines.at(0), frag("1. ", "#0000ff", 4, true) + frag("Open Device", "#0000ff", 4, true));
    // A heading's texts are size 4 and bold whatever their bold flag says.
    QCOMPARE(m_view.lines.at(2), frag("2. ", "#0000ff", 4, true) + frag("Connect chip", "#32dc43", 4, true));

    log.setStartRecord();
    log.setLogKeyView("close_dev", Qt::black, false, 1);
    // The number is drawn blue, size 4 and bold whatever the heading's own colour, here black.
    QVERIFY(m_view.lines.last().startsWith(frag("1. ", "#0000ff", 4, true)));
    // None of these appends asks the view to clear.
    QVERIFY(!m_view.clears.contains(true));
}

void TstDfuLogCtrl::levels_data() {
    QTest::addColumn<int>("head");
    QTest::addColumn<QString>("lead");
    // Level 0 has no lead; levels 2 to 4 get an orange size-3 lead that gains two dashes for each
    // level above 2.
    QTest::newRow("level 0: texts alone") << 0 << QString();
    QTest::newRow("level 2") << 2 << frag(": => ", "#ff6400", 3, false);
    QTest::newRow("level 3") << 3 << frag(": --=> ", "#ff6400", 3, false);
    QTest::newRow("level 4") << 4 << frag(": ----=> ", "#ff6400", 3, false);
}

void TstDfuLogCtrl::levels() {
    QFETCH(int, head);
    QFETCH(QString, lead);
    dfu::LogControl log(m_view, m_language, clock());
    log.setLogView({"Erase: ", "Address: ", "0x00A000"}, {QColor(50, 50, 50), QColor(50, 50, 255), QColor(0, 0, 255)},
                   {false, true, false}, head);
    QCOMPARE(m_view.lines.size(), 1);
    QCOMPARE(m_view.lines.at(0), lead + frag("Erase: ", "#323232", 3, false) + frag("Address: ", "#3232ff", 3, true) +
                                     frag("0x00A000", "#0000ff", 3, false));
}

void TstDfuLogCtrl::defaultsForMissingColoursAndBolds() {
    dfu::LogControl log(m_view, m_language, clock());
    // "a" takes the one colour and true; "b" has nullopt and "c" has no entries, so both fall back
    // to black and not bold.
    log.setLogView({"a", "b", "c"}, {QColor(200, 0, 0)}, {true, std::nullopt}, 2);
    QCOMPARE(m_view.lines.at(0), frag(": => ", "#ff6400", 3, false) + frag("a", "#c80000", 3, true) +
                                     frag("b", "#000000", 3, false) + frag("c", "#000000", 3, false));
}

// A timed line ends with a grey tail of the time since the last timed line and since the start;
// with the start at 10 and now 12.5, both spans are 2.5s, and the last time moves to 12.5.
void TstDfuLogCtrl::timeTail() {
    dfu::LogControl log(m_view, m_language, clock());
    m_now = 10.0;
    log.setStartRecord();
    m_now = 12.5;
    log.setLogView({"a"}, {}, {}, 2, true);
    QVERIFY(m_view.lines.last().endsWith(frag(" (2.5s, 2.5s)", "#646464", 3, false)));
    QCOMPARE(log.getLastTime(), 12.5);

    m_now = 15.5;
    const double saved = log.getLastTime();
    log.setLogView({"b"}, {}, {}, 3, true);
    QVERIFY(m_view.lines.last().endsWith(frag(" (3s, 5.5s)", "#646464", 3, false)));

    // Restoring an earlier time makes the next tail span from there (a step's total after its images).
    log.setLastTime(saved);
    // The last time is back at 12.5, so at 15.75 the first span is 3.25 while the total from 10 is
    // 5.75.
    m_now = 15.75;
    log.setLogView({"c"}, {}, {}, 2, true);
    QVERIFY(m_view.lines.last().endsWith(frag(" (3.25s, 5.75s)", "#646464", 3, false)));

    // Untimed lines leave the last time alone.
    m_now = 20.0;
    log.setLogView({"d"}, {}, {}, 2, false);
    QVERIFY(!m_view.lines.last().contains("s)"));
    QCOMPARE(log.getLastTime(), 15.75);

    // 20.0004 minus 15.75 is 4.2504, shown as 4.25, and the total of 10.0004 shows as 10, because
    // the seconds text keeps three decimals and drops trailing zeros.
    m_now = 20.0004;
    log.setLogView({"e"}, {}, {}, 2, true);
    QVERIFY(m_view.lines.last().endsWith(frag(" (4.25s, 10s)", "#646464", 3, false)));
}

void TstDfuLogCtrl::secondsText_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    // These rows show at most three decimals, rounding of the fourth, no trailing zeros or bare
    // point, and "0" for 0.0004.
    QTest::newRow("2.500") << 2.5 << "2.5";
    QTest::newRow("3.000") << 3.0 << "3";
    QTest::newRow("three decimals kept") << 0.021 << "0.021";
    QTest::newRow("rounded to three") << 0.02149 << "0.021";
    QTest::newRow("below a millisecond") << 0.0004 << "0";
    QTest::newRow("tens") << 10.0 << "10";
}

void TstDfuLogCtrl::secondsText() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(dfu::LogControl::secondsText(seconds), text);
}

void TstDfuLogCtrl::keyTextFollowsLanguage() {
    dfu::LogControl log(m_view, m_language, clock());
    m_language.setMode(0);
    // Mode 0 gives the Chinese text for the same key; the key is looked up on each call, so
    // changing the mode between calls changes the text, and lines of level 2 and above stay
    // unnumbered at size 3 with their bold flag kept.
    log.setLogKeyView("success", QColor(0, 200, 0), false, 2);
    QCOMPARE(m_view.lines.last(),
             frag(": => ", "#ff6400", 3, false) + frag(QString::fromUtf8("成功！"), "#00c800", 3, false));
    m_language.setMode(1);
    log.setLogKeyView("fail", QColor(200, 0, 0), true, 3);
    QCOMPARE(m_view.lines.last(), frag(": --=> ", "#ff6400", 3, false) + frag("Failure!", "#c80000", 3, true));
}

void TstDfuLogCtrl::clearEmptiesTheView() {
    // Built without a clock; clear sends one empty fragment with the clear flag set.
    dfu::LogControl log(m_view, m_language);
    log.clear();
    QCOMPARE(m_view.lines, QStringList{QString()});
    QCOMPARE(m_view.clears, QList<bool>{true});
}

// Runs the test slots without creating a QApplication.
QTEST_APPLESS_MAIN(TstDfuLogCtrl)
#include "tst_dfu_log_ctrl.moc"
