#include "unit_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace station {

namespace {

QString hexAddr(qint64 v) {
    return QStringLiteral("0x%1").arg(v, 0, 16).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}

QString crcText(quint32 crc) {
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
}

/// One CSV field: quoted when it holds a separator, a quote or a line break (quotes doubled).
QString csvField(const QString& text) {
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
        return QString::number(v.toDouble(), 'g', 12);
    case QJsonValue::String:
        return v.toString();
    default:
        return QString();
    }
}

} // namespace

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

QString UnitRecord::firstFailingStep() const {
    for (const Step& s : steps)
        if (s.result != QLatin1String(kPass))
            return s.name;
    return QString();
}

const UnitRecord::Step* UnitRecord::step(const QString& name) const {
    for (const Step& s : steps)
        if (s.name == name)
            return &s;
    return nullptr;
}

QJsonObject UnitRecord::toJson() const {
    QJsonArray fw;
    for (const Firmware& f : firmware)
        fw.append(QJsonObject{{QStringLiteral("file"), f.file},
                              {QStringLiteral("address"), hexAddr(f.addr)},
                              {QStringLiteral("size"), f.size},
                              {QStringLiteral("crc32"), crcText(f.crc32)}});
    QJsonArray st;
    for (const Step& s : steps) {
        QJsonObject o{{QStringLiteral("step"), s.name},
                      {QStringLiteral("result"), s.result},
                      {QStringLiteral("seconds"), qRound64(s.seconds * 1000) / 1000.0}};
        if (!s.detail.isEmpty())
            o.insert(QStringLiteral("detail"), s.detail);
        for (auto it = s.figures.begin(); it != s.figures.end(); ++it)
            o.insert(it.key(), it.value());
        st.append(o);
    }
    QJsonObject o{
        {QStringLiteral("id"), id},           {QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("unit"), unit},       {QStringLiteral("retest"), retest},
        {QStringLiteral("fixture"), fixture}, {QStringLiteral("boot_loader"), boot_loader},
        {QStringLiteral("result"), result()}, {QStringLiteral("seconds"), qRound64(seconds * 1000) / 1000.0},
        {QStringLiteral("firmware"), fw},     {QStringLiteral("steps"), st}};
    if (!station.isEmpty())
        o.insert(QStringLiteral("station"), station);
    if (!unit_from.isEmpty())
        o.insert(QStringLiteral("unit_from"), unit_from);
    if (!mac.isEmpty())
        o.insert(QStringLiteral("mac"), mac);
    const QString failing = firstFailingStep();
    if (!failing.isEmpty()) {
        o.insert(QStringLiteral("first_failing_step"), failing);
        o.insert(QStringLiteral("failure"), step(failing)->detail);
    }
    return o;
}

QByteArray UnitRecord::toLine() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact) + '\n';
}

RecordLines readRecordLines(const QByteArray& content) {
    RecordLines lines;
    for (const QByteArray& line : content.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            ++lines.unreadable;
        else
            lines.records << doc.object();
    }
    return lines;
}

QByteArray recordsToCsv(const QList<QJsonObject>& records) {
    static const QStringList fixed{QStringLiteral("time"),          QStringLiteral("unit"),
                                   QStringLiteral("retest"),        QStringLiteral("fixture"),
                                   QStringLiteral("boot_loader"),   QStringLiteral("mac"),
                                   QStringLiteral("result"),        QStringLiteral("first_failing_step"),
                                   QStringLiteral("failure"),       QStringLiteral("seconds"),
                                   QStringLiteral("firmware_crc32")};
    QStringList step_columns;
    for (const QJsonObject& r : records)
        for (const QJsonValue& sv : r.value(QStringLiteral("steps")).toArray()) {
            const QJsonObject s = sv.toObject();
            const QString name = s.value(QStringLiteral("step")).toString();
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
    QStringList header = fixed + step_columns;
    QByteArray out;
    QStringList cells;
    for (const QString& h : header)
        cells << csvField(h);
    out += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const QJsonObject& r : records) {
        cells.clear();
        for (const QString& f : fixed) {
            if (f == QLatin1String("firmware_crc32")) {
                QStringList crcs;
                for (const QJsonValue& fw : r.value(QStringLiteral("firmware")).toArray())
                    crcs << fw.toObject().value(QStringLiteral("crc32")).toString();
                cells << csvField(crcs.join(QLatin1Char(' ')));
            } else {
                cells << csvField(valueText(r.value(f)));
            }
        }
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
