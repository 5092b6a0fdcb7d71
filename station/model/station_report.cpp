#include "station_report.h"

#include <QJsonArray>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

namespace station {

namespace {

QString str(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString();
}

QDateTime timeOf(const QJsonObject& record) {
    QDateTime t = QDateTime::fromString(str(record, "time"), Qt::ISODateWithMs);
    t.setTimeSpec(Qt::UTC);
    return t;
}

bool passed(const QJsonObject& record) {
    return str(record, "result") == QLatin1String("PASS");
}

/// Three decimals are what a report shows; the JSON keeps to them so two sources compare equal.
double rounded(double v) {
    return std::round(v * 1000.0) / 1000.0;
}

QString fixed(double v, int decimals = 1) {
    return QString::number(v, 'f', decimals);
}

} // namespace

double quantile(const std::vector<double>& v, double q) {
    if (v.empty())
        return 0;
    const double at = q * static_cast<double>(v.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(at));
    const std::size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (at - static_cast<double>(low));
}

StationReport makeReport(const QList<QJsonObject>& all, const ReportFilter& filter) {
    struct Row {
        QJsonObject record;
        QDateTime time;
    };
    std::vector<Row> rows;
    for (const QJsonObject& r : all) {
        const QDateTime t = timeOf(r);
        if (filter.since && (!t.isValid() || t < *filter.since))
            continue;
        if (filter.until && (!t.isValid() || t >= *filter.until))
            continue;
        if (!filter.station.isEmpty() && str(r, "station") != filter.station)
            continue;
        rows.push_back({r, t});
    }
    // Time order decides a unit's first and last record; equal times keep the order given.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.time < b.time; });

    StationReport rep;
    rep.records = static_cast<int>(rows.size());
    QMap<QString, std::pair<bool, bool>> units; // first passed, last passed
    int anonymous = 0;
    std::map<QString, int> failures;
    std::map<std::pair<QString, QString>, std::vector<double>> figures;
    struct PaceAcc {
        int units = 0;
        QDateTime first;
        QDateTime last_end;
    };
    std::map<std::pair<QString, int>, PaceAcc> pace;
    std::map<std::pair<QString, QString>, int> firmware;
    std::map<QDateTime, std::pair<int, int>> hourly;

    for (const Row& row : rows) {
        const QJsonObject& r = row.record;
        const bool ok = passed(r);
        const QString unit = str(r, "unit");
        if (unit.isEmpty()) {
            ++anonymous;
            if (ok) {
                ++rep.first_pass;
                ++rep.final_pass;
            }
        } else if (!units.contains(unit)) {
            units.insert(unit, {ok, ok});
        } else {
            ++rep.retests;
            units[unit].second = ok;
        }
        if (!ok) {
            const QString step = str(r, "first_failing_step");
            ++failures[step.isEmpty() ? QStringLiteral("(none)") : step];
        }
        for (const QJsonValue& sv : r.value(QStringLiteral("steps")).toArray()) {
            const QJsonObject s = sv.toObject();
            for (const char* key : {"per", "rssi"})
                if (s.value(QLatin1String(key)).isDouble())
                    figures[{str(s, "step"), QString::fromLatin1(key)}].push_back(
                        s.value(QLatin1String(key)).toDouble());
        }
        PaceAcc& p = pace[{str(r, "station"), r.value(QStringLiteral("fixture")).toInt()}];
        ++p.units;
        if (row.time.isValid()) {
            const QDateTime end = row.time.addMSecs(qRound64(r.value(QStringLiteral("seconds")).toDouble() * 1000));
            if (!p.first.isValid() || row.time < p.first)
                p.first = row.time;
            if (!p.last_end.isValid() || end > p.last_end)
                p.last_end = end;
            QDateTime hour = row.time;
            hour.setTime(QTime(row.time.time().hour(), 0));
            auto& h = hourly[hour];
            ++h.first;
            if (ok)
                ++h.second;
        }
        for (const QJsonValue& fv : r.value(QStringLiteral("firmware")).toArray()) {
            const QJsonObject f = fv.toObject();
            ++firmware[{str(f, "file"), str(f, "crc32")}];
        }
    }
    for (auto it = units.begin(); it != units.end(); ++it) {
        if (it.value().first)
            ++rep.first_pass;
        if (it.value().second)
            ++rep.final_pass;
    }
    rep.units = static_cast<int>(units.size()) + anonymous;
    for (const auto& f : failures)
        rep.failures.push_back({f.first, f.second});
    std::stable_sort(
        rep.failures.begin(), rep.failures.end(),
        [](const StationReport::Failure& a, const StationReport::Failure& b) { return a.count > b.count; });
    for (auto& f : figures) {
        std::vector<double>& v = f.second;
        std::sort(v.begin(), v.end());
        rep.figures.push_back({f.first.first, f.first.second, static_cast<int>(v.size()), rounded(quantile(v, 0.5)),
                               rounded(quantile(v, 0.05)), rounded(quantile(v, 0.95))});
    }
    for (const auto& p : pace) {
        const double hours = p.second.first.isValid() ? p.second.first.msecsTo(p.second.last_end) / 3600000.0 : 0.0;
        rep.pace.push_back({p.first.first, p.first.second, p.second.units, rounded(hours),
                            hours > 0 ? rounded(p.second.units / hours) : 0.0});
    }
    for (const auto& f : firmware)
        rep.firmware.push_back({f.first.first, f.first.second, f.second});
    for (const auto& h : hourly)
        rep.hourly.push_back({h.first, h.second.first, h.second.second});
    return rep;
}

QJsonObject StationReport::toJson() const {
    QJsonArray fail;
    for (const Failure& f : failures)
        fail.append(QJsonObject{{QStringLiteral("step"), f.step}, {QStringLiteral("units"), f.count}});
    QJsonArray figs;
    for (const Figure& f : figures)
        figs.append(QJsonObject{{QStringLiteral("test"), f.test},
                                {QStringLiteral("figure"), f.figure},
                                {QStringLiteral("units"), f.count},
                                {QStringLiteral("median"), f.median},
                                {QStringLiteral("p5"), f.p5},
                                {QStringLiteral("p95"), f.p95}});
    QJsonArray pc;
    for (const Pace& p : pace)
        pc.append(QJsonObject{{QStringLiteral("station"), p.station},
                              {QStringLiteral("fixture"), p.fixture},
                              {QStringLiteral("units"), p.units},
                              {QStringLiteral("hours"), p.hours},
                              {QStringLiteral("units_per_hour"), p.per_hour}});
    QJsonArray fw;
    for (const Firmware& f : firmware)
        fw.append(QJsonObject{
            {QStringLiteral("file"), f.file}, {QStringLiteral("crc32"), f.crc32}, {QStringLiteral("units"), f.units}});
    QJsonArray hours;
    for (const Hour& h : hourly)
        hours.append(QJsonObject{{QStringLiteral("hour"), h.start.toString(Qt::ISODate)},
                                 {QStringLiteral("units"), h.units},
                                 {QStringLiteral("passed"), h.passed}});
    return QJsonObject{{QStringLiteral("records"), records},
                       {QStringLiteral("units"), units},
                       {QStringLiteral("first_pass_yield"), rounded(firstPassYield())},
                       {QStringLiteral("final_yield"), rounded(finalYield())},
                       {QStringLiteral("retests"), retests},
                       {QStringLiteral("failures"), fail},
                       {QStringLiteral("figures"), figs},
                       {QStringLiteral("pace"), pc},
                       {QStringLiteral("firmware"), fw},
                       {QStringLiteral("hourly"), hours}};
}

QString StationReport::toText() const {
    QStringList out;
    out << QStringLiteral("units %1 (records %2, retests %3)").arg(units).arg(records).arg(retests);
    out << QStringLiteral("first-pass yield %1 %  final yield %2 %").arg(fixed(firstPassYield()), fixed(finalYield()));
    if (!failures.empty()) {
        out << QString() << QStringLiteral("failures by first failing step");
        for (const Failure& f : failures)
            out << QStringLiteral("  %1 %2").arg(f.step, -24).arg(f.count, 6);
    }
    if (!figures.empty()) {
        out << QString() << QStringLiteral("RF figures            units   median      p5     p95");
        for (const Figure& f : figures)
            out << QStringLiteral("  %1 %2 %3 %4 %5")
                       .arg(f.test + QLatin1Char(' ') + f.figure, -18)
                       .arg(f.count, 6)
                       .arg(fixed(f.median, 2), 8)
                       .arg(fixed(f.p5, 2), 7)
                       .arg(fixed(f.p95, 2), 7);
    }
    if (!pace.empty()) {
        out << QString() << QStringLiteral("pace                  units   hours  units/h");
        for (const Pace& p : pace)
            out << QStringLiteral("  %1 %2 %3 %4")
                       .arg((p.station.isEmpty() ? QStringLiteral("-") : p.station) + QStringLiteral(" fixture ") +
                                QString::number(p.fixture),
                            -18)
                       .arg(p.units, 6)
                       .arg(fixed(p.hours, 2), 7)
                       .arg(fixed(p.per_hour), 8);
    }
    if (!firmware.empty()) {
        out << QString() << QStringLiteral("firmware");
        for (const Firmware& f : firmware)
            out << QStringLiteral("  %1 %2 %3").arg(f.file, -30).arg(f.crc32).arg(f.units, 6);
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace station
