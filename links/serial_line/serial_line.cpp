/*
 * Holds the ranges and choice lists of a serial line's four settings and turns them into checks,
 * list positions and the texts that messages show. The lists below are the only source: a parity
 * is a position in kParities, which parityLetter, parityOf and parityRange all read.
 * SerialPortParams::read parses each setting's text with the same checks and writes each accepted
 * value before moving on, so a refused setting leaves the earlier ones already set.
 */
#include "serial_line.h"

#include <climits>
#include <cmath>

namespace {

// Order matters: parity 2 means "EVEN" everywhere, and each name's first letter is what
// settingsText shows.
const QStringList kParities = {"NONE", "ODD", "EVEN", "MARK", "SPACE"};
const QStringList kDataBits = {"5", "6", "7", "8"};
const QStringList kStopBits = {"1", "1.5", "2"};

QChar parityLetter(int parity) {
    return SerialLine::checkParity(parity) ? kParities.at(parity).at(0) : QLatin1Char('?');
}

} // namespace

// Three results let a rate still being typed (11 on its way to 115200) count as short rather than
// refused; callers needing a usable rate compare with 1.
int SerialLine::checkBaud(long long rate) {
    if (rate < kMinBaud)
        return 0;
    if (rate > kMaxBaud)
        return -1;
    return 1;
}

bool SerialLine::checkParity(int position) {
    return position >= 0 && position < kParities.size();
}

bool SerialLine::checkDataBits(int bits) {
    return bits >= kMinDataBits && bits <= kMaxDataBits;
}

bool SerialLine::checkStopBits(double bits) {
    return bits >= kMinStopBits && bits <= kMaxStopBits;
}

const QStringList& SerialLine::parities() {
    return kParities;
}

const QStringList& SerialLine::dataBitsChoices() {
    return kDataBits;
}

const QStringList& SerialLine::stopBitsChoices() {
    return kStopBits;
}

std::optional<int> SerialLine::parityOf(const QString& name) {
    // Upper-casing makes the match case-blind: "Even" finds "EVEN" at 2.
    const int i = kParities.indexOf(name.toUpper());
    return i >= 0 ? std::optional<int>(i) : std::nullopt;
}

QString SerialLine::stopText(double bits) {
    if (!std::isfinite(bits))
        return QString();
    // Six decimals, then trailing zeros and a bare point removed: 1.5 gives "1.500000", then
    // "1.5"; 2.0 gives "2.", then "2".
    QString text = QString::number(bits, 'f', 6);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString SerialLine::baudRange() {
    return QStringLiteral("%1 to %2").arg(kMinBaud).arg(kMaxBaud);
}

QString SerialLine::parityRange() {
    QStringList names;
    for (const QString& p : kParities)
        names << p.toLower();
    // The last name is split off to join with "or".
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

QString SerialLine::dataBitsRange() {
    return QStringLiteral("%1 to %2").arg(kMinDataBits).arg(kMaxDataBits);
}

QString SerialLine::stopBitsRange() {
    QStringList names = kStopBits;
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

bool SerialLine::settingsValid() const {
    return checkBaud(baud) == 1 && checkParity(parity) && checkDataBits(dbit) && checkStopBits(stop);
}

QString SerialLine::settingsText() const {
    // 9600 baud, 7 data bits, parity 1 and 1.5 stop bits give "9600 7O1.5"; a parity outside the
    // list shows '?'.
    return QStringLiteral("%1 %2%3%4").arg(baud).arg(dbit).arg(parityLetter(parity)).arg(stopText(stop));
}

SerialPortParams SerialPortParams::of(const SerialLine& line) {
    return {line.port, line.baud, line.parity, line.dbit, line.stop};
}

std::optional<SerialPortParams::Problem> SerialPortParams::read(const Texts& texts) {
    // The whole text, as the other options of a command line are read.
    const auto whole = [](const QString& text) -> std::optional<long long> {
        bool ok = false;
        const QString t = text.trimmed();
        const long long v = t.toLongLong(&ok, 10);
        return ok && !t.isEmpty() ? std::optional<long long>(v) : std::nullopt;
    };
    if (texts.baud) {
        const auto v = whole(*texts.baud);
        if (!v || SerialLine::checkBaud(*v) != 1)
            return Problem{QStringLiteral("baud"), *texts.baud, SerialLine::baudRange()};
        baud = *v;
    }
    if (texts.parity) {
        const auto p = SerialLine::parityOf(*texts.parity);
        if (!p)
            return Problem{QStringLiteral("parity"), *texts.parity, SerialLine::parityRange()};
        parity = *p;
    }
    if (texts.data_bits) {
        const auto v = whole(*texts.data_bits);
        // Checked against int's range before the cast, so an overlong number is refused instead of
        // narrowed.
        if (!v || *v < INT_MIN || *v > INT_MAX || !SerialLine::checkDataBits(static_cast<int>(*v)))
            return Problem{QStringLiteral("data-bits"), *texts.data_bits, SerialLine::dataBitsRange()};
        dbit = static_cast<int>(*v);
    }
    if (texts.stop_bits) {
        bool ok = false;
        const double v = texts.stop_bits->trimmed().toDouble(&ok);
        // Any finite value from 1 to 2 passes, not only the listed choices.
        if (!ok || !std::isfinite(v) || !SerialLine::checkStopBits(v))
            return Problem{QStringLiteral("stop-bits"), *texts.stop_bits, SerialLine::stopBitsRange()};
        stop = v;
    }
    return std::nullopt;
}
