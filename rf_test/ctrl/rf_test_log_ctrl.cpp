/*
 * Turns test events into coloured HTML fragments and appends each one to one of two sinks. Sent
 * and received bytes go to the communication log; step names, value lines and result lines go to
 * the test log. Every fragment is built by Markup::getHtmlFromStrs from parallel lists of texts
 * and colours, stamped from the injected clock at the moment of the call. valueLine maps each key
 * to a label, a formatted value and a unit, and hands "ret" to resultLine, so a result can also
 * travel as an item.
 */
#include "rf_test_log_ctrl.h"

#include "markup.h"
#include "texts.h"

#include <QColor>
#include <QDateTime>

namespace rf_test {

namespace {

const QColor& kStampColor = palette::kGrey;
const QColor kValueMarkColor(100, 100, 100);
const QColor& kLabelColor = palette::kText;
const QColor& kSentMarkColor = palette::kWarning;
const QColor& kSentColor = palette::kEmphasis;
const QColor& kRecvMarkColor = palette::kEmphasis;
const QColor& kRecvColor = palette::kSuccess;
const QColor& kNameColor = palette::kEmphasis;
const QColor& kSuccessColor = palette::kSuccess;
const QColor kTimeoutColor(204, 153, 0);
const QColor& kFailColor = palette::kFailure;

// Rounds to the nearest whole number, so a frequency of 2402.6 shows as "2403". A value that
// QVariant cannot convert to a double shows as "0".
QString wholeNumber(const QVariant& value) {
    return QString::number(qRound64(value.toDouble()));
}

} // namespace

LogControl::LogControl(LogSink& test_log, LogSink& tran_log, const Texts& texts, LogClock clock)
    : test_log_(test_log), tran_log_(tran_log), texts_(texts), clock_(std::move(clock)) {}

QString LogControl::timeStamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const qint64 us = duration_cast<microseconds>(when.time_since_epoch()).count();
    // Integer division truncates toward zero, so one microsecond before the epoch first gives secs
    // 0 and frac -1. The correction below turns this into secs -1 and frac 999999.
    qint64 secs = us / 1000000;
    qint64 frac = us % 1000000;
    if (frac < 0) { // before 1970: floor, so the fraction stays positive
        frac += 1000000;
        secs -= 1;
    }
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secs);
    QString out = local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The fraction is zero-padded to six digits, so 12345 µs shows as ".012345". An exact whole
    // second gets no fraction.
    if (frac != 0)
        out += QStringLiteral(".%1").arg(frac, 6, 10, QLatin1Char('0'));
    return out;
}

QString LogControl::byteDump(const QByteArray& bytes) {
    // Each byte becomes two upper-case hex digits separated by spaces; an empty array gives an
    // empty string.
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString LogControl::sentLine(const QString& stamp, const QByteArray& sent) {
    // The arrow is written as "&gt;" because the fragment is HTML. Stamp, marker and bytes take
    // the three colours in order.
    return Markup::getHtmlFromStrs(
        {QLatin1Char('[') + stamp + QLatin1Char(']'), QStringLiteral("-&gt;: "), byteDump(sent)},
        {kStampColor, kSentMarkColor, kSentColor});
}

QString LogControl::nameLine(const QString& stamp, const QString& name) {
    return Markup::getHtmlFromStrs(
        {QLatin1Char('[') + stamp + QStringLiteral("] "), QLatin1Char('[') + name + QLatin1Char(']')},
        {kStampColor, kNameColor});
}

QString LogControl::valueLine(const QString& key, const QVariant& value) const {
    const auto text = [this](const char* k) { return texts_.str(k); };
    // Keys are compared lower-cased, so "Freq" and "FREQ" pick the same branch.
    const QString k = key.toLower();
    QString label;
    QString shown;
    QString unit;
    QColor color;
    if (k == QLatin1String("freq")) {
        label = text("freq") + QStringLiteral(": ");
        shown = wholeNumber(value);
        unit = QStringLiteral(" MHz");
        color = QColor(46, 0, 184);
    } else if (k == QLatin1String("dlen")) {
        label = text("data_len") + QStringLiteral(": ");
        shown = wholeNumber(value);
        unit = QStringLiteral(" Byte");
        color = QColor(184, 46, 0);
    } else if (k == QLatin1String("payload")) {
        label = text("payload") + QStringLiteral(": ");
        shown = value.toString();
        color = QColor(0, 138, 184);
    } else if (k == QLatin1String("phy")) {
        label = QStringLiteral("PHY: ");
        shown = value.toString();
        color = QColor(255, 51, 255);
    } else if (k == QLatin1String("pow")) {
        label = text("power") + QStringLiteral(": ");
        shown = wholeNumber(value);
        unit = QStringLiteral(" dBm");
        color = QColor(153, 51, 255);
    } else if (k == QLatin1String("pack")) {
        label = text("tx_pack_n") + QStringLiteral(": ");
        // A packet count of 0 shows the keep_tx text instead of a number.
        shown = value.toLongLong() == 0 ? text("keep_tx") : wholeNumber(value);
        color = QColor(51, 51, 255);
    } else if (k == QLatin1String("modi")) {
        label = text("mod_index") + QStringLiteral(": ");
        shown = value.toString();
        color = QColor(153, 204, 0);
    } else if (k == QLatin1String("rx")) {
        label = text("rx_num") + QStringLiteral(": ");
        shown = wholeNumber(value);
        color = palette::kSuccess;
    } else if (k == QLatin1String("rssi")) {
        label = text("rssi") + QStringLiteral(": ");
        // RSSI is the only numeric value that is not rounded to a whole number.
        shown = Markup::getFloatText(value.toDouble(), 3);
        unit = QStringLiteral(" dBm");
        color = palette::kEmphasis;
    } else if (k == QLatin1String("ret")) {
        // QList::value returns a default for a missing index, so a short or non-list value gives
        // code 0 (time-out) and no name. brk is false so the line joins the other value lines
        // without its own break.
        const QVariantList pair = value.toList();
        return resultLine(pair.value(0).toInt(), false, pair.value(1).toString());
    } else {
        // An empty line tells setLogDataView to drop the item.
        return QString();
    }
    return Markup::getHtmlFromStrs({QStringLiteral("&gt;&gt;&gt; "), label, shown, unit},
                                   {kValueMarkColor, kLabelColor, color, kLabelColor}, {false, false, true, false});
}

QString LogControl::resultLine(int code, bool brk, const QString& name) const {
    const auto text = [this](const char* k) { return texts_.str(k); };
    QString result;
    QColor color;
    if (code == 1) {
        result = text("success");
        color = kSuccessColor;
    } else if (code == 0) {
        result = text("timeout");
        color = kTimeoutColor;
    } else {
        result = text("fail");
        color = kFailColor;
    }
    // The break is appended to the result text itself, so it sits inside the result's coloured
    // span.
    if (brk)
        result += QStringLiteral("<br>");
    QStringList txts{QStringLiteral("&gt;&gt;&gt; ")};
    QList<QColor> colors{kStampColor};
    // The name is optional, so texts and colours grow together to stay paired one to one.
    if (!name.isEmpty()) {
        txts << name + QStringLiteral(": ");
        colors << kNameColor;
    }
    txts << result;
    colors << color;
    return Markup::getHtmlFromStrs(txts, colors);
}

void LogControl::clear() {
    // The second argument true is what clear relies on to empty each sink; the empty text itself
    // adds nothing.
    test_log_.append(QString(), true);
    tran_log_.append(QString(), true);
}

void LogControl::setStartCmdAndParamView(const QString& name, const QByteArray& sent, const LogItems& items) {
    // One stamp serves both logs, so the sent line and its step name carry the same time.
    const QString now = stamp();
    tran_log_.append(sentLine(now, sent), false);
    test_log_.append(nameLine(now, name), false);
    setLogDataView(false, items);
}

void LogControl::setStartCmdNoName(const QByteArray& sent) {
    tran_log_.append(sentLine(stamp(), sent), false);
}

void LogControl::setStartCmdNoDatas(const QString& name) {
    test_log_.append(nameLine(stamp(), name), false);
}

void LogControl::setResultView(const QByteArray& received) {
    // This mirrors sentLine, with an inbound arrow and the received colours.
    tran_log_.append(Markup::getHtmlFromStrs(
                         {QLatin1Char('[') + stamp() + QLatin1Char(']'), QStringLiteral("&lt;-: "), byteDump(received)},
                         {kStampColor, kRecvMarkColor, kRecvColor}),
                     false);
}

void LogControl::setLogDataView(bool brk, const LogItems& items) {
    QStringList lines;
    for (const auto& item : items) {
        const QString line = valueLine(item.first, item.second);
        // Items with unknown keys are skipped.
        if (!line.isEmpty())
            lines << line;
    }
    // When nothing remains, no fragment is appended, so empty items add no blank line to the test
    // log.
    if (lines.isEmpty())
        return;
    QString fragment = lines.join(QStringLiteral("<br>"));
    if (brk)
        fragment += QStringLiteral("<br>");
    test_log_.append(fragment, false);
}

void LogControl::setCmdTestResult(int code, bool brk, const QString& name) {
    test_log_.append(resultLine(code, brk, name), false);
}

} // namespace rf_test
