/*
 * Converts unit records between UnitRecord and JSON through the table from recordFields(), reads
 * JSON-lines content and writes records as CSV. toJson writes each field that recordFieldShown
 * allows for the record's pass or fail state. fromJson refuses unknown keys, reads plain fields
 * before those computed from the steps and returns the first error. recordsToCsv puts the table's
 * CSV columns first, then one column per step name and key seen in any record.
 */
#include "unit_record.h"

#include "record_schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>

namespace station {

namespace {

/// One CSV field: quoted when it holds a separator, a quote or a line break (quotes doubled).
QString csvField(const QString& text) {
    // For example, a,b becomes "a,b" and He said "hi" becomes "He said ""hi""".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString valueText(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Twelve significant digits drop binary noise, so a stored 0.30000000000000004 is shown as
        // 0.3.
        return QString::number(v.toDouble(), 'g', 12);
    case QJsonValue::String:
        return v.toString();
    default:
        // Null, undefined, arrays and objects give an empty cell.
        return QString();
    }
}

} // namespace

// An abandoned step anywhere makes the unit abandoned, even after an earlier failing step. With no
// steps, the unit passes.
QString UnitRecord::result() const {
    bool failed = false;
    for (const Step& s : steps) {
        if (s.result == QLatin1String(kAbandoned))
            return QStringLiteral("ABANDONED");
        if (s.result != QLatin1String(kPass))
            failed = true;
    }
    return failed ? QStringLiteral("FAIL") : QStringLiteral("PASS");
}

// Any result other than pass counts as failing here, abandoned included. The result is empty when
// every step passed.
QString UnitRecord::firstFailingStep() const {
    for (const Step& s : steps)
        if (s.result != QLatin1String(kPass))
            return s.name;
    return QString();
}

// Returns the first step with that name, as a pointer into `steps` that stays valid only while
// `steps` is unchanged.
const UnitRecord::Step* UnitRecord::step(const QString& name) const {
    for (const Step& s : steps)
        if (s.name == name)
            return &s;
    return nullptr;
}

QJsonObject UnitRecord::toJson() const {
    // Whether the unit failed decides which fields are shown.
    const bool failing = !firstFailingStep().isEmpty();
    QJsonObject o;
    for (const RecordField& f : recordFields()) {
        const QJsonValue v = f.write(*this);
        if (recordFieldShown(f, v, failing))
            o.insert(QLatin1String(f.json), v);
    }
    return o;
}

RecordRead UnitRecord::fromJson(const QJsonObject& json) {
    RecordRead read;
    UnitRecord r;
    r.id.clear();
    // "steps[1].seconds: ...": a part of a list follows its key directly.
    const auto fail = [&read](const QString& key, const QString& reason) {
        // For example, key "unit" with reason "missing" gives "unit: missing", while reason
        // "[1].seconds: …" after key "steps" gives "steps[1].seconds: …".
        read.error = key + (reason.startsWith(QLatin1Char('[')) ? QString() : QStringLiteral(": ")) + reason;
        return read;
    };
    // Unknown keys are refused before any field is read, so such a record fails on its first
    // unknown key in the object's order.
    for (auto it = json.begin(); it != json.end(); ++it) {
        const auto& fields = recordFields();
        if (std::none_of(fields.begin(), fields.end(),
                         [&](const RecordField& f) { return it.key() == QLatin1String(f.json); }))
            return fail(it.key(), QStringLiteral("unknown key"));
    }
    // The fields computed from the steps are checked once the steps are read.
    for (const bool derived : {false, true})
        for (const RecordField& f : recordFields()) {
            if (f.derived != derived)
                continue;
            const QJsonValue v = json.value(QLatin1String(f.json));
            if (v.isUndefined()) {
                // A missing derived field is an error only when the record read so far would show
                // it, for example a first failing step on a record whose steps fail.
                if (f.required || (f.derived && recordFieldShown(f, f.write(r), !r.firstFailingStep().isEmpty())))
                    return fail(QLatin1String(f.json), QStringLiteral("missing"));
                continue;
            }
            // read() returns a reason only on failure, and the first such reason ends the parse.
            if (const auto bad = f.read(r, v))
                return fail(QLatin1String(f.json), *bad);
        }
    read.record = std::move(r);
    return read;
}

QByteArray UnitRecord::toLine() const {
    // One compact JSON object per line, ended by a newline, as readRecordLines reads them back.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact) + '\n';
}

RecordLines readRecordLines(const QByteArray& content) {
    RecordLines lines;
    for (const QByteArray& line : content.split('\n')) {
        // Blank or whitespace-only lines are skipped and not counted as unreadable.
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // Valid JSON that is not an object, such as an array, also counts as unreadable.
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            ++lines.unreadable;
        else
            lines.records << doc.object();
    }
    return lines;
}

QByteArray recordsToCsv(const QList<QJsonObject>& records) {
    // The record's fixed columns, in the order of the view.
    static const std::vector<const RecordField*> fixed = [] {
        std::vector<const RecordField*> columns;
        for (const RecordField& f : recordFields())
            if (f.csv)
                columns.push_back(&f);
        std::sort(columns.begin(), columns.end(),
                  [](const RecordField* a, const RecordField* b) { return a->csv_at < b->csv_at; });
        return columns;
    }();
    QStringList step_columns;
    for (const QJsonObject& r : records)
        for (const QJsonValue& sv : r.value(QStringLiteral("steps")).toArray()) {
            const QJsonObject s = sv.toObject();
            const QString name = s.value(QStringLiteral("step")).toString();
            // Each step's result, seconds and detail come first, then its other keys in the order
            // keys() returns them. A step "tx" with "per" gives tx.result, tx.seconds, tx.detail,
            // tx.per. Columns follow the order in which they are first seen across the records.
            QStringList keys{QStringLiteral("result"), QStringLiteral("seconds"), QStringLiteral("detail")};
            for (const QString& k : s.keys())
                if (k != QLatin1String("step") && !keys.contains(k))
                    keys << k;
            for (const QString& k : keys) {
                const QString column = name + QLatin1Char('.') + k;
                if (!step_columns.contains(column))
                    step_columns << column;
            }
        }
    QStringList header;
    for (const RecordField* f : fixed)
        header << QLatin1String(f->csv);
    header += step_columns;
    QByteArray out;
    QStringList cells;
    for (const QString& h : header)
        cells << csvField(h);
    // Every row, the header included, ends in CRLF.
    out += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const QJsonObject& r : records) {
        cells.clear();
        for (const RecordField* f : fixed) {
            const QJsonValue v = r.value(QLatin1String(f->json));
            // The firmware cell lists the crc32 of each entry, separated by spaces.
            if (f->type == FieldType::Firmware) {
                QStringList crcs;
                for (const QJsonValue& fw : v.toArray())
                    crcs << fw.toObject().value(QStringLiteral("crc32")).toString();
                cells << csvField(crcs.join(QLatin1Char(' ')));
            } else {
                cells << csvField(valueText(v));
            }
        }
        // The cells are keyed "name.key"; a column the record lacks stays empty. When two steps
        // share a name, the later one's values replace the earlier one's.
        QHash<QString, QString> step_cells;
        for (const QJsonValue& sv : r.value(QStringLiteral("steps")).toArray()) {
            const QJsonObject s = sv.toObject();
            const QString name = s.value(QStringLiteral("step")).toString();
            for (auto it = s.begin(); it != s.end(); ++it)
                step_cells.insert(name + QLatin1Char('.') + it.key(), valueText(it.value()));
        }
        for (const QString& c : step_columns)
            cells << csvField(step_cells.value(c));
        out += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return out;
}

} // namespace station
