/*
 * Turns a UnitRecord into JSON and back, one field at a time. recordFields() is a table with one
 * entry per field, in the table's column order. Each entry pairs a writer, which turns the
 * record's member into a JSON value, with a reader, which checks a JSON value, sets the member and
 * returns a reason when it refuses. The list readers fill a local vector and store it only when
 * every item is right. The three computed fields are written from the record's steps and, on
 * reading, only compared with them, so that check gives the right answer only once the steps are
 * in the record. Reasons nest into paths such as "[1].result: missing" through within() and
 * item().
 */
#include "record_schema.h"

#include "unit_record.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include <climits>
#include <cmath>
#include <type_traits>

namespace station {

namespace {

using Reason = std::optional<QString>;

/// Largest whole number a JSON number keeps exactly.
constexpr double kMaxExact = 9007199254740992.0;

// arg(v, 0, 16) writes lowercase digits; toUpper raises them and the prefix too, and replace
// lowers the prefix back: 0xabc gives "0xABC".
QString hexAddr(qint64 v) {
    return QStringLiteral("0x%1").arg(v, 0, 16).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}

// Pads to eight lowercase digits, so 0x1a2b gives "00001a2b", which readImage's pattern accepts.
QString crcText(quint32 crc) {
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
}

// Rounds to whole milliseconds: 1.23456 s becomes 1235 ms, so it is written as 1.235.
double millis(double seconds) {
    return qRound64(seconds * 1000) / 1000.0;
}

// Written with 17 significant digits so the bound and the value print exactly: kMaxExact appears
// as 9007199254740992.
QString outOfRange(double v, double low, double high) {
    return QStringLiteral("%1 is out of range (%2 to %3)")
        .arg(v, 0, 'g', 17)
        .arg(low, 0, 'g', 17)
        .arg(high, 0, 'g', 17);
}

// Refuses 3.5, and NaN too, because NaN never equals its floor. Infinity passes the floor test but
// is then above `high`. The cast runs only after the range check, so it cannot overflow.
Reason wholeNumber(const QJsonValue& v, double high, qint64* out) {
    if (!v.isDouble() || v.toDouble() != std::floor(v.toDouble()))
        return QStringLiteral("expected a whole number");
    if (v.toDouble() < 0 || v.toDouble() > high)
        return outOfRange(v.toDouble(), 0, high);
    *out = static_cast<qint64>(v.toDouble());
    return std::nullopt;
}

// Takes fractions and anything finite and not negative; only a negative value is refused as out of
// range.
Reason seconds(const QJsonValue& v, double* out) {
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return QStringLiteral("expected a number");
    if (v.toDouble() < 0)
        return outOfRange(v.toDouble(), 0, kMaxExact);
    *out = v.toDouble();
    return std::nullopt;
}

// An empty text is accepted here; on refusal `out` keeps what it had.
Reason text(const QJsonValue& v, QString* out) {
    if (!v.isString())
        return QStringLiteral("expected a text");
    *out = v.toString();
    return std::nullopt;
}

/// A reason about a key inside an item of a list, as it follows the item's index: ".result: ...".
QString within(const QString& key, const QString& reason) {
    // within("seconds", "expected a number") gives ".seconds: expected a number".
    return QLatin1Char('.') + key + QStringLiteral(": ") + reason;
}

/// A reason about the item of a list at `index`, as it follows the list's key: "[1].result: ...",
/// "[1]: expected an object".
QString item(int index, const QString& reason) {
    // A reason that already starts with '.' is a key path, so it follows the index directly.
    // item(1, ".result: missing") gives "[1].result: missing", and item(0, "expected an object")
    // gives "[0]: expected an object".
    return QStringLiteral("[%1]").arg(index) +
           (reason.startsWith(QLatin1Char('.')) ? QString() : QStringLiteral(": ")) + reason;
}

// The member fields' forms, one per member type.

template <class M> struct MemberOf;
// Takes T out of a pointer-to-member type, so the templates below know a field's type from the
// member pointer alone.
template <class T> struct MemberOf<T UnitRecord::*> { using type = T; };

// Doubles are rounded to milliseconds, times are written in UTC as ISO text with milliseconds, and
// every other type converts to QJsonValue as it is.
template <auto Member> QJsonValue writeMember(const UnitRecord& r) {
    using T = typename MemberOf<decltype(Member)>::type;
    const T& v = r.*Member;
    if constexpr (std::is_same_v<T, double>)
        return millis(v);
    else if constexpr (std::is_same_v<T, QDateTime>)
        return v.toUTC().toString(Qt::ISODateWithMs);
    else
        return v;
}

template <auto Member> Reason readText(UnitRecord& r, const QJsonValue& v) {
    return text(v, &(r.*Member));
}

// The INT_MAX bound keeps int(n) from overflowing; negative counts are refused by wholeNumber.
template <auto Member> Reason readCount(UnitRecord& r, const QJsonValue& v) {
    qint64 n = 0;
    if (const Reason bad = wholeNumber(v, INT_MAX, &n))
        return bad;
    r.*Member = int(n);
    return std::nullopt;
}

template <auto Member> Reason readSeconds(UnitRecord& r, const QJsonValue& v) {
    return seconds(v, &(r.*Member));
}

// Only a JSON true or false is taken; 0 and 1 are refused.
template <auto Member> Reason readFlag(UnitRecord& r, const QJsonValue& v) {
    if (!v.isBool())
        return QStringLiteral("expected true or false");
    r.*Member = v.toBool();
    return std::nullopt;
}

// Text that QUuid cannot parse gives a null QUuid and is refused. The id is stored as given, not
// in QUuid's own form.
Reason readId(UnitRecord& r, const QJsonValue& v) {
    QString id;
    if (const Reason bad = text(v, &id))
        return bad;
    if (QUuid(id).isNull())
        return QStringLiteral("'%1' is not a UUID").arg(id);
    r.id = id;
    return std::nullopt;
}

// An empty text means the record has no time. Any other text must parse as ISO with milliseconds,
// and it is turned into UTC so it matches what writeMember writes back.
Reason readTime(UnitRecord& r, const QJsonValue& v) {
    QString t;
    if (const Reason bad = text(v, &t))
        return bad;
    if (t.isEmpty()) {
        r.time = QDateTime();
        return std::nullopt;
    }
    r.time = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!r.time.isValid())
        return QStringLiteral("'%1' is not a time (2026-03-04T05:06:07.089Z)").arg(t);
    r.time = r.time.toUTC();
    return std::nullopt;
}

// Each figure becomes a key of the step's object next to step, result and seconds; readStep takes
// any key it does not know as a figure.
QJsonValue writeSteps(const UnitRecord& r) {
    QJsonArray st;
    for (const UnitRecord::Step& s : r.steps) {
        QJsonObject o{{QStringLiteral("step"), s.name},
                      {QStringLiteral("result"), s.result},
                      {QStringLiteral("seconds"), millis(s.seconds)}};
        if (!s.detail.isEmpty())
            o.insert(QStringLiteral("detail"), s.detail);
        for (auto it = s.figures.begin(); it != s.figures.end(); ++it)
            o.insert(it.key(), it.value());
        st.append(o);
    }
    return st;
}

// The three required keys are checked first. Then every key is read in QJsonObject's sorted key
// order, so a bad key is reported under its own name. Plain numbers, texts and true/false under
// other keys become figures, and so does a "by_channel" array. Objects, null and other arrays are
// refused.
Reason readStep(const QJsonValue& v, UnitRecord::Step* s) {
    if (!v.isObject())
        return QStringLiteral("expected an object");
    const QJsonObject o = v.toObject();
    for (const char* key : {"step", "result", "seconds"})
        if (!o.contains(QLatin1String(key)))
            return within(QLatin1String(key), QStringLiteral("missing"));
    for (auto it = o.begin(); it != o.end(); ++it) {
        Reason bad;
        if (it.key() == QLatin1String("step")) {
            bad = text(it.value(), &s->name);
            if (!bad && s->name.isEmpty())
                bad = QStringLiteral("expected a non-empty text");
        } else if (it.key() == QLatin1String("result")) {
            bad = text(it.value(), &s->result);
            // The result must be one of the three constants: pass, fail or abandoned.
            if (!bad && s->result != QLatin1String(UnitRecord::kPass) &&
                s->result != QLatin1String(UnitRecord::kFail) && s->result != QLatin1String(UnitRecord::kAbandoned))
                bad = QStringLiteral("unknown '%1' (pass, fail or abandoned)").arg(s->result);
        } else if (it.key() == QLatin1String("seconds")) {
            bad = seconds(it.value(), &s->seconds);
        } else if (it.key() == QLatin1String("detail")) {
            bad = text(it.value(), &s->detail);
        } else if (it.value().isDouble() || it.value().isString() || it.value().isBool()) {
            s->figures.insert(it.key(), it.value());
        } else if (it.key() == QLatin1String("by_channel") && it.value().isArray()) {
            s->figures.insert(it.key(), it.value()); // a swept RF test's figures, channel by channel
        } else {
            bad = QStringLiteral("expected a number, a text or true/false");
        }
        if (bad)
            return within(it.key(), *bad);
    }
    return std::nullopt;
}

QJsonValue writeFirmware(const UnitRecord& r) {
    QJsonArray fw;
    for (const UnitRecord::Firmware& f : r.firmware)
        fw.append(QJsonObject{{QStringLiteral("file"), f.file},
                              {QStringLiteral("address"), hexAddr(f.addr)},
                              {QStringLiteral("size"), f.size},
                              {QStringLiteral("crc32"), crcText(f.crc32)}});
    return fw;
}

// Unlike a step, an image takes no extra keys: anything other than file, address, size and crc32
// is refused.
Reason readImage(const QJsonValue& v, UnitRecord::Firmware* f) {
    static const QRegularExpression address(QStringLiteral("\\A0x[0-9A-Fa-f]{1,16}\\z"));
    static const QRegularExpression crc(QStringLiteral("\\A[0-9A-Fa-f]{8}\\z"));
    if (!v.isObject())
        return QStringLiteral("expected an object");
    const QJsonObject o = v.toObject();
    for (const char* key : {"file", "address", "size", "crc32"})
        if (!o.contains(QLatin1String(key)))
            return within(QLatin1String(key), QStringLiteral("missing"));
    for (auto it = o.begin(); it != o.end(); ++it) {
        Reason bad;
        QString t;
        if (it.key() == QLatin1String("file")) {
            bad = text(it.value(), &f->file);
        } else if (it.key() == QLatin1String("address")) {
            bad = text(it.value(), &t);
            bool ok = false;
            if (!bad)
                f->addr = address.match(t).hasMatch() ? t.mid(2).toLongLong(&ok, 16) : 0;
            if (!bad && !ok)
                bad = QStringLiteral("'%1' is not an address (0x20000)").arg(t);
        } else if (it.key() == QLatin1String("size")) {
            qint64 n = 0;
            // The size may be as large as kMaxExact, the largest whole number a double keeps
            // exactly.
            bad = wholeNumber(it.value(), kMaxExact, &n);
            f->size = n;
        } else if (it.key() == QLatin1String("crc32")) {
            bad = text(it.value(), &t);
            if (!bad && !crc.match(t).hasMatch())
                bad = QStringLiteral("'%1' is not a CRC-32 (8 hex digits)").arg(t);
            f->crc32 = t.toUInt(nullptr, 16);
        } else {
            bad = QStringLiteral("unknown key");
        }
        if (bad)
            return within(it.key(), *bad);
    }
    return std::nullopt;
}

/// A list field read item by item with `readItem`; the record keeps the list only when every item is right.
template <class T, std::vector<T> UnitRecord::*Member, Reason (*ReadItem)(const QJsonValue&, T*)>
Reason readList(UnitRecord& r, const QJsonValue& v) {
    // The first bad item stops the read and is reported with its index; the record's list stays as
    // it was.
    if (!v.isArray())
        return QStringLiteral("expected an array");
    const QJsonArray list = v.toArray();
    std::vector<T> items;
    for (int i = 0; i < list.size(); ++i) {
        T one;
        if (const Reason bad = ReadItem(list.at(i), &one))
            return item(i, *bad);
        items.push_back(std::move(one));
    }
    r.*Member = std::move(items);
    return std::nullopt;
}

// The fields computed from the steps: written from them, and read back only to check that they agree.

QJsonValue writeResult(const UnitRecord& r) {
    return r.result();
}
QJsonValue writeFailingStep(const UnitRecord& r) {
    return r.firstFailingStep();
}
// Gives null when no step failed, and recordFieldShown never shows a null value.
QJsonValue writeFailure(const UnitRecord& r) {
    const QString failing = r.firstFailingStep();
    return failing.isEmpty() ? QJsonValue() : QJsonValue(r.step(failing)->detail);
}

// The given text must equal what the writer computes from the record's current steps. A null
// writer result converts to an empty text, so "" agrees when no step failed. A mismatch reads as
// "'x', but the steps say 'y'".
template <QJsonValue (*Write)(const UnitRecord&)> Reason agrees(UnitRecord& r, const QJsonValue& v) {
    QString given;
    if (const Reason bad = text(v, &given))
        return bad;
    const QString computed = Write(r).toString();
    if (given != computed)
        return QStringLiteral("'%1', but the steps say '%2'").arg(given, computed);
    return std::nullopt;
}

} // namespace

// Built once as a static, so the returned reference stays valid for the whole program. The three
// entries read with agrees<> are the computed ones, and they carry true in their last member.
const std::vector<RecordField>& recordFields() {
    using F = FieldType;
    using P = Presence;
    // In the order of the table's columns, as schema version 1 made them.
    static const std::vector<RecordField> fields{
        {"id", F::Id, "id", nullptr, -1, "id", "uuid PRIMARY KEY", P::UnlessEmpty, false, &writeMember<&UnitRecord::id>,
         &readId, false},
        {"station", F::Text, "station", nullptr, -1, "station", "text NOT NULL DEFAULT ''", P::UnlessEmpty, false,
         &writeMember<&UnitRecord::station>, &readText<&UnitRecord::station>, false},
        {"fixture", F::Count, "fixture", "fixture", 3, "fixture", "integer NOT NULL DEFAULT 0", P::Always, true,
         &writeMember<&UnitRecord::fixture>, &readCount<&UnitRecord::fixture>, false},
        {"unit", F::Text, "unit", "unit", 1, "unit", "text NOT NULL DEFAULT ''", P::Always, true,
         &writeMember<&UnitRecord::unit>, &readText<&UnitRecord::unit>, false},
        {"unit_from", F::Text, "unit_from", nullptr, -1, "unit_from", "text NOT NULL DEFAULT ''", P::UnlessEmpty, false,
         &writeMember<&UnitRecord::unit_from>, &readText<&UnitRecord::unit_from>, false},
        // Records from a database row without a time have none.
        {"time", F::Time, "time", "time", 0, "time", "timestamptz", P::Always, false, &writeMember<&UnitRecord::time>,
         &readTime, false},
        {"result", F::Text, "result", "result", 6, "result", "text NOT NULL", P::Always, true, &writeResult,
         &agrees<&writeResult>, true},
        {"first_failing_step", F::Text, "first_failing_step", "first_failing_step", 7, "first_failing_step",
         "text NOT NULL DEFAULT ''", P::UnlessEmpty, false, &writeFailingStep, &agrees<&writeFailingStep>, true},
        {"failure", F::Text, "failure", "failure", 8, "failure", "text NOT NULL DEFAULT ''", P::WithFailingStep, false,
         &writeFailure, &agrees<&writeFailure>, true},
        {"seconds", F::Seconds, "seconds", "seconds", 9, "seconds", "double precision NOT NULL DEFAULT 0", P::Always,
         true, &writeMember<&UnitRecord::seconds>, &readSeconds<&UnitRecord::seconds>, false},
        {"retest", F::Flag, "retest", "retest", 2, "retest", "boolean NOT NULL DEFAULT false", P::Always, true,
         &writeMember<&UnitRecord::retest>, &readFlag<&UnitRecord::retest>, false},
        {"boot_loader", F::Text, "boot_loader", "boot_loader", 4, "boot_loader", "text NOT NULL DEFAULT ''", P::Always,
         true, &writeMember<&UnitRecord::boot_loader>, &readText<&UnitRecord::boot_loader>, false},
        {"mac", F::Text, "mac", "mac", 5, "mac", "text NOT NULL DEFAULT ''", P::UnlessEmpty, false,
         &writeMember<&UnitRecord::mac>, &readText<&UnitRecord::mac>, false},
        // The CSV view gives each step columns of its own, after the fixed ones.
        {"steps", F::Steps, "steps", nullptr, -1, "steps", "jsonb NOT NULL DEFAULT '[]'", P::Always, true, &writeSteps,
         &readList<UnitRecord::Step, &UnitRecord::steps, &readStep>, false},
        {"firmware", F::Firmware, "firmware", "firmware_crc32", 10, "firmware", "jsonb NOT NULL DEFAULT '[]'",
         P::Always, true, &writeFirmware, &readList<UnitRecord::Firmware, &UnitRecord::firmware, &readImage>, false},
    };
    return fields;
}

// Undefined and null values are never shown. Always shows every other value. UnlessEmpty hides
// only an empty text, so an empty array still shows. WithFailingStep follows the caller's flag.
bool recordFieldShown(const RecordField& field, const QJsonValue& value, bool failing_step) {
    if (value.isUndefined() || value.isNull())
        return false;
    switch (field.presence) {
    case Presence::Always:
        return true;
    case Presence::UnlessEmpty:
        return !(value.isString() && value.toString().isEmpty());
    case Presence::WithFailingStep:
        return failing_step;
    }
    // Reached only with a presence outside the three listed cases; such a field is shown.
    return true;
}

} // namespace station
