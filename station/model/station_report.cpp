/*
 * Builds a line's production report from JSON test records. ReportBuilder::add drops records
 * outside the filter's window or station and counts unreadable and abandoned ones. It tracks each
 * unit's first and last record by time, then by arrival order, and sums failures, value counts per
 * RF figure, pace per station and fixture, firmware and hourly bins into ReportParts. finish folds
 * the unit states into the pass counts and turns value counts into percentiles. finishReport then
 * rounds, sorts and regroups the hourly bins into the chosen width, and toJson and toText render
 * the finished StationReport.
 */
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

/// The time in the one form the station writes, "2026-05-04T06:00:00.000Z", read without the general
/// parser (a report reads a million of them); nothing for any other form.
std::optional<qint64> writtenTime(const QString& text) {
    // Checks only length and separator positions here; the digit fields are checked through
    // number(), which yields -1 for any non-digit.
    if (text.size() != 24 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-') ||
        text[10] != QLatin1Char('T') || text[13] != QLatin1Char(':') || text[16] != QLatin1Char(':') ||
        text[19] != QLatin1Char('.') || text[23] != QLatin1Char('Z'))
        return std::nullopt;
    // Reads `length` decimal digits starting at `from`, so "06" gives 6 and "0x" gives -1.
    const auto number = [&](int from, int length) {
        int v = 0;
        for (int i = from; i < from + length; ++i) {
            const int digit = text[i].unicode() - '0';
            if (digit < 0 || digit > 9)
                return -1;
            v = v * 10 + digit;
        }
        return v;
    };
    // A -1 month or day makes the QDate invalid, but a -1 year is a valid QDate year, so the year
    // gets its own check below.
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    const int ms = number(20, 3);
    // The three-digit ms field can only be 0 to 999 once it is digits, so only its sign is
    // checked. A second of 60 is refused here and left to the general parser.
    if (!date.isValid() || number(0, 4) < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59 || ms < 0)
        return std::nullopt;
    // Days since the epoch times a day's ms, plus the time of day. For example,
    // "1970-01-02T01:00:00.500Z" gives 86400000 + 3600000 + 500 = 90000500.
    return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400000 +
           ((hour * 60 + minute) * 60 + second) * qint64(1000) + ms;
}

/// A record's time in ms since the epoch; kNoTime when it has none. A time without a zone is UTC.
qint64 timeOf(const QJsonObject& record) {
    const QString text = str(record, "time");
    // Any other form, such as one with a zone offset, falls through to Qt's ISO parser.
    if (const auto fast = writtenTime(text))
        return *fast;
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return ReportParts::kNoTime;
    // Without this, a zoneless time would be read in the machine's local zone and the same record
    // would get a different time on each machine.
    if (t.timeSpec() == Qt::LocalTime)
        t.setTimeSpec(Qt::UTC);
    return t.toMSecsSinceEpoch();
}

/// Three decimals are what a report shows; the JSON keeps to them so two sources compare equal.
double rounded(double v) {
    // For example, 12.34567 becomes 12.346.
    return std::round(v * 1000.0) / 1000.0;
}

QString fixed(double v, int decimals = 1) {
    return QString::number(v, 'f', decimals);
}

constexpr qint64 kHourMs = 3600000;
constexpr qint64 kDayMs = 24 * kHourMs;
constexpr qint64 kWeekMs = 7 * kDayMs;
/// 1970-01-05, the first Monday after the epoch: weeks start on Mondays (ISO 8601).
constexpr qint64 kFirstMondayMs = 4 * kDayMs;

// Floors toward minus infinity relative to `origin`, where C++ division truncates toward zero.
// With ms -1 and width 3600000, the quotient is 0 and the remainder -1, so the result steps back
// to -3600000. An exact negative multiple has remainder 0 and stays as it is.
qint64 floorTo(qint64 ms, qint64 width, qint64 origin = 0) {
    const qint64 from = ms - origin;
    return origin + (from / width - (from % width < 0 ? 1 : 0)) * width;
}

// Only numbers are tested, so a missing or textual value never counts as outside. The negated test
// also counts a value that compares false both ways as outside.
bool outside(const QJsonObject& o, const std::vector<ValueRange>& ranges) {
    for (const ValueRange& r : ranges) {
        const QJsonValue v = o.value(QLatin1String(r.key));
        if (v.isDouble() && !(v.toDouble() >= r.min && v.toDouble() <= r.max))
            return true;
    }
    return false;
}

} // namespace

const std::vector<ValueRange> kRecordRanges{{"seconds", 0, 86400}, {"fixture", 0, 1000}};
const std::vector<ValueRange> kStepRanges{{"seconds", 0, 86400}, {"per", 0, 100}, {"rssi", -200, 50}};

// A record fails on its own numbers first and then on any step. A missing or non-array "steps"
// reads as an empty array.
bool valuesInRange(const QJsonObject& record) {
    if (outside(record, kRecordRanges))
        return false;
    for (const QJsonValue& s : record.value(QStringLiteral("steps")).toArray())
        if (outside(s.toObject(), kStepRanges))
            return false;
    return true;
}

// Interpolates linearly at position q·(n−1) of the sorted values. For {1,2,3,4} and q 0.5, the
// position is 1.5, between 2 and 3, which gives 2.5.
double quantile(const std::vector<double>& v, double q) {
    if (v.empty())
        return 0;
    const double at = q * static_cast<double>(v.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(at));
    const std::size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (at - static_cast<double>(low));
}

QString StationReport::binName() const {
    // Hour breaks out to the shared return, so every enum value yields a name.
    switch (bin) {
    case BinWidth::Day:
        return QStringLiteral("day");
    case BinWidth::Week:
        return QStringLiteral("week");
    case BinWidth::Hour:
        break;
    }
    return QStringLiteral("hour");
}

// The bounds are inclusive. A window of exactly 2 days gives hours, 3 days gives days, and 63 days
// gives weeks.
StationReport::BinWidth binWidthFor(qint64 window_ms) {
    if (window_ms <= 2 * kDayMs)
        return StationReport::BinWidth::Hour;
    if (window_ms <= 62 * kDayMs)
        return StationReport::BinWidth::Day;
    return StationReport::BinWidth::Week;
}

// Walks the runs of equal values in ascending order to find the values at positions low and high,
// without expanding them. For counts {(1,2),(5,2)} and q 0.5: n is 4, the position is 1.5,
// position 1 lies in the first run (value 1) and position 2 in the second (value 5), so the result
// is 3, as quantile gives over {1,1,5,5}.
double quantileOfCounts(const std::vector<std::pair<double, qint64>>& counts, double q) {
    qint64 n = 0;
    for (const auto& c : counts)
        n += c.second;
    if (n == 0)
        return 0;
    // The same arithmetic as quantile() over the values one by one: the same double.
    const double at = q * static_cast<double>(n - 1);
    const auto low = static_cast<qint64>(std::floor(at));
    const qint64 high = std::min(low + 1, n - 1);
    double low_value = 0;
    double high_value = 0;
    qint64 seen = 0;
    for (const auto& c : counts) {
        // Low and high may lie in the same run. The walk stops at high because high is never below
        // low.
        if (seen <= low && low < seen + c.second)
            low_value = c.first;
        if (seen <= high && high < seen + c.second) {
            high_value = c.first;
            break;
        }
        seen += c.second;
    }
    return low_value + (high_value - low_value) * (at - static_cast<double>(low));
}

// With no timed record, only a fully closed window can be measured; otherwise hours are used. An
// open side is taken from the records' first hour start or the end of their last hour. For
// example, records from 06:20 to 09:10 span 06:00 to 10:00, which is 4 h, so hours.
StationReport::BinWidth binWidthOf(const ReportFilter& filter, qint64 first_ms, qint64 last_ms) {
    const bool none = first_ms == ReportParts::kNoTime;
    if (none && !(filter.since && filter.until))
        return StationReport::BinWidth::Hour;
    const qint64 since = filter.since ? filter.since->toMSecsSinceEpoch() : floorTo(first_ms, kHourMs);
    const qint64 until = filter.until ? filter.until->toMSecsSinceEpoch() : floorTo(last_ms, kHourMs) + kHourMs;
    return binWidthFor(until - since);
}

StationReport finishReport(ReportParts parts, const ReportFilter& filter) {
    StationReport rep;
    // The counts pass through as they are. Only the keyed maps below need reshaping into lists.
    rep.records = parts.records;
    rep.unreadable = parts.unreadable;
    rep.abandoned = parts.abandoned;
    rep.units = parts.units;
    rep.first_pass = parts.first_pass;
    rep.final_pass = parts.final_pass;
    rep.retests = parts.retests;
    // The failures map is in key order, so the empty step name comes first; it is renamed to
    // "(none)" here.
    for (const auto& f : parts.failures)
        rep.failures.push_back({f.first.isEmpty() ? QStringLiteral("(none)") : f.first, f.second});
    // Equal counts keep the steps' name order ("(none)" may land among them: sorted again).
    std::stable_sort(rep.failures.begin(), rep.failures.end(),
                     [](const StationReport::Failure& a, const StationReport::Failure& b) {
                         return a.count != b.count ? a.count > b.count : a.step < b.step;
                     });
    for (const auto& f : parts.figures) {
        // The (test, figure) key becomes the row's fields, and the percentiles are rounded only
        // now, after being computed from exact values.
        StationReport::Figure g = f.second;
        g.test = f.first.first;
        g.figure = f.first.second;
        g.median = rounded(g.median);
        g.p5 = rounded(g.p5);
        g.p95 = rounded(g.p95);
        rep.figures.push_back(g);
    }
    // Pace runs from the first start to the latest start plus seconds. For example, 30 units from
    // 06:00 to a last end at 09:00 give 3 h and 10 units/h. Untimed pairs get 0 hours and 0
    // units/h.
    for (const auto& p : parts.pace) {
        const bool timed = p.second.first_ms != ReportParts::kNoTime;
        const double hours = timed ? double(p.second.last_end_ms - p.second.first_ms) / kHourMs : 0.0;
        rep.pace.push_back({p.first.first, p.first.second, p.second.units, rounded(hours),
                            hours > 0 ? rounded(p.second.units / hours) : 0.0});
    }
    for (const auto& f : parts.firmware)
        rep.firmware.push_back({f.first.first, f.first.second, f.second});
    for (const auto& s : parts.station_totals)
        rep.stations.push_back({s.first, s.second.units, s.second.passed});

    // The width is chosen before regrouping because the hourly bins are merged into it.
    rep.bin = binWidthOf(filter, parts.first_ms, parts.last_ms);
    // Keyed by (start, station) so that over_time comes out ordered by start and then station,
    // whereas parts.hours is keyed by station first.
    std::map<std::pair<qint64, QString>, ReportParts::HourParts> bins;
    for (const auto& h : parts.hours) {
        // Day bins are floored to UTC midnight, for example 05:00 on 1970-01-02 to 00:00 that day.
        // Week bins are floored to a Monday by measuring from kFirstMondayMs.
        const qint64 start = rep.bin == StationReport::BinWidth::Hour ? h.first.second
                             : rep.bin == StationReport::BinWidth::Day
                                 ? floorTo(h.first.second, kDayMs)
                                 : floorTo(h.first.second, kWeekMs, kFirstMondayMs);
        ReportParts::HourParts& b = bins[{start, h.first.first}];
        b.units += h.second.units;
        b.passed += h.second.passed;
    }
    for (const auto& b : bins)
        rep.over_time.push_back(
            {QDateTime::fromMSecsSinceEpoch(b.first.first, Qt::UTC), b.first.second, b.second.units, b.second.passed});
    return rep;
}

ReportBuilder::ReportBuilder(ReportFilter filter) : m_filter(std::move(filter)) {}

// The checks run in a fixed order: window, station, the record count, range check, abandoned. So
// "records" counts only records in the window and station, and unreadable and abandoned ones count
// in nothing further.
void ReportBuilder::add(const QJsonObject& r) {
    const qint64 time = timeOf(r);
    const bool timed = time != ReportParts::kNoTime;
    // Once either bound is set, a record without a time cannot be placed in the window and is
    // dropped.
    if (m_filter.since && (!timed || time < m_filter.since->toMSecsSinceEpoch()))
        return;
    if (m_filter.until && (!timed || time >= m_filter.until->toMSecsSinceEpoch()))
        return;
    const QString station = str(r, "station");
    // An empty filter station selects every station, including records without one.
    if (!m_filter.station.isEmpty() && station != m_filter.station)
        return;
    ++m_parts.records;
    if (!valuesInRange(r)) {
        ++m_parts.unreadable;
        return;
    }
    const QString result = str(r, "result");
    if (result == QLatin1String("ABANDONED")) {
        ++m_parts.abandoned;
        return;
    }
    const bool ok = result == QLatin1String("PASS");
    // Time order decides a unit's first and last record; equal times keep the order given.
    const Seen seen{time, m_order++};
    const auto before = [](const Seen& a, const Seen& b) {
        return a.time != b.time ? a.time < b.time : a.order < b.order;
    };
    const QString unit = str(r, "unit");
    // A record without a unit counts as a unit of its own: its result is both its first and its
    // final pass, and it is never a retest.
    if (unit.isEmpty()) {
        ++m_parts.units;
        if (ok) {
            ++m_parts.first_pass;
            ++m_parts.final_pass;
        }
    } else {
        auto it = m_units.find(unit);
        if (it == m_units.end()) {
            m_units.insert(unit, {seen, ok, seen, ok});
        } else {
            // Every further record of a known unit is a retest, even one whose time is earlier
            // than the unit's other records.
            ++m_parts.retests;
            // Untimed records carry kNoTime, the lowest qint64, so they sort before every timed
            // record and become a unit's first record when present.
            if (before(seen, it->first)) {
                it->first = seen;
                it->first_ok = ok;
            }
            if (before(it->last, seen)) {
                it->last = seen;
                it->last_ok = ok;
            }
        }
    }
    // A failing record without "first_failing_step" counts under the empty name, which
    // finishReport shows as "(none)".
    if (!ok)
        ++m_parts.failures[str(r, "first_failing_step")];
    // Counts each numeric "per" and "rssi" of each step under (step name, key) by exact value, so
    // equal values share one entry.
    for (const QJsonValue& sv : r.value(QStringLiteral("steps")).toArray()) {
        const QJsonObject s = sv.toObject();
        for (const char* key : {"per", "rssi"}) {
            const QJsonValue v = s.value(QLatin1String(key));
            if (v.isDouble())
                ++m_values[{str(s, "step"), QString::fromLatin1(key)}][v.toDouble()];
        }
    }
    // A record without a numeric fixture counts under fixture 0.
    ReportParts::PaceParts& p = m_parts.pace[{station, r.value(QStringLiteral("fixture")).toInt()}];
    ++p.units;
    ReportParts::HourParts& total = m_parts.station_totals[station];
    ++total.units;
    total.passed += ok ? 1 : 0;
    if (timed) {
        // The first timed record replaces kNoTime. The max on the next line needs no such case
        // because kNoTime is below every time.
        m_parts.first_ms = m_parts.first_ms == ReportParts::kNoTime ? time : std::min(m_parts.first_ms, time);
        m_parts.last_ms = std::max(m_parts.last_ms, time);
        // A missing "seconds" reads as 0, so the record ends where it starts. The value was
        // already range-checked, so the product stays finite.
        const qint64 end = time + qRound64(r.value(QStringLiteral("seconds")).toDouble() * 1000);
        if (p.first_ms == ReportParts::kNoTime || time < p.first_ms)
            p.first_ms = time;
        if (p.last_end_ms == ReportParts::kNoTime || end > p.last_end_ms)
            p.last_end_ms = end;
        // Only timed records get an hourly bin; untimed ones count in the station totals above.
        ReportParts::HourParts& h = m_parts.hours[{station, floorTo(time, kHourMs)}];
        ++h.units;
        h.passed += ok ? 1 : 0;
    }
    // Each firmware entry of the record counts once under its (file, crc32) pair.
    for (const QJsonValue& fv : r.value(QStringLiteral("firmware")).toArray()) {
        const QJsonObject f = fv.toObject();
        ++m_parts.firmware[{str(f, "file"), str(f, "crc32")}];
    }
}

// It moves the parts out, so it is called once, after the last add. The unit states are folded in
// only here because a later record can still replace a unit's first or last record.
StationReport ReportBuilder::finish() {
    for (const UnitState& u : m_units) {
        m_parts.first_pass += u.first_ok ? 1 : 0;
        m_parts.final_pass += u.last_ok ? 1 : 0;
    }
    m_parts.units += m_units.size();
    for (const auto& f : m_values) {
        // The inner std::map iterates by ascending value, which is the order quantileOfCounts
        // needs.
        const std::vector<std::pair<double, qint64>> counts(f.second.begin(), f.second.end());
        StationReport::Figure& g = m_parts.figures[f.first];
        for (const auto& c : counts)
            g.count += static_cast<int>(c.second);
        g.median = quantileOfCounts(counts, 0.5);
        g.p5 = quantileOfCounts(counts, 0.05);
        g.p95 = quantileOfCounts(counts, 0.95);
    }
    return finishReport(std::move(m_parts), m_filter);
}

// Feeds the records in list order, so equal times resolve by position in the list.
StationReport makeReport(const QList<QJsonObject>& records, const ReportFilter& filter) {
    ReportBuilder b(filter);
    for (const QJsonObject& r : records)
        b.add(r);
    return b.finish();
}

// The yields are rounded to three decimals like the figures, so two sources of the same records
// produce equal JSON.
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
    QJsonArray bins;
    for (const Bin& b : over_time)
        bins.append(QJsonObject{{QStringLiteral("start"), b.start.toString(Qt::ISODate)},
                                {QStringLiteral("station"), b.station},
                                {QStringLiteral("units"), b.units},
                                {QStringLiteral("passed"), b.passed}});
    QJsonArray st;
    for (const Station& s : stations)
        st.append(QJsonObject{{QStringLiteral("station"), s.station},
                              {QStringLiteral("units"), s.units},
                              {QStringLiteral("passed"), s.passed}});
    return QJsonObject{{QStringLiteral("records"), records},
                       {QStringLiteral("unreadable"), unreadable},
                       {QStringLiteral("abandoned"), abandoned},
                       {QStringLiteral("units"), units},
                       {QStringLiteral("first_pass_yield"), rounded(firstPassYield())},
                       {QStringLiteral("final_yield"), rounded(finalYield())},
                       {QStringLiteral("retests"), retests},
                       {QStringLiteral("failures"), fail},
                       {QStringLiteral("figures"), figs},
                       {QStringLiteral("pace"), pc},
                       {QStringLiteral("firmware"), fw},
                       {QStringLiteral("stations"), st},
                       {QStringLiteral("bin"), binName()},
                       {QStringLiteral("over_time"), bins}};
}

// A negative width passed to arg() left-aligns, which lines the columns up under the headers.
QString StationReport::toText() const {
    QStringList out;
    out << QStringLiteral("units %1 (records %2, retests %3)").arg(units).arg(records).arg(retests);
    out << QStringLiteral("first-pass yield %1 %  final yield %2 %").arg(fixed(firstPassYield()), fixed(finalYield()));
    if (abandoned > 0)
        out << QStringLiteral("abandoned %1 (stopped by the operator: not in the yields or the failures)")
                   .arg(abandoned);
    if (unreadable > 0)
        out << QStringLiteral("unreadable %1 (no record, or numbers out of range: left out)").arg(unreadable);
    // The station table appears only when there is more than one station; with one station it
    // would repeat the totals.
    if (stations.size() > 1) {
        out << QString() << QStringLiteral("station               tests  passed");
        for (const Station& s : stations)
            out << QStringLiteral("  %1 %2 %3")
                       .arg(s.station.isEmpty() ? QStringLiteral("-") : s.station, -18)
                       .arg(s.units, 6)
                       .arg(s.passed, 7);
    }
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
    if (!over_time.empty()) {
        out << QString() << QStringLiteral("yield by %1 (UTC)").arg(binName());
        for (const Bin& b : over_time)
            out << QStringLiteral("  %1 %2 %3 %4 %")
                       .arg(b.start.toString(bin == BinWidth::Hour ? QStringLiteral("yyyy-MM-dd HH:00")
                                                                   : QStringLiteral("yyyy-MM-dd")),
                            -17)
                       .arg(stations.size() > 1 ? b.station : QString(), -12)
                       .arg(b.units, 6)
                       .arg(fixed(b.units ? 100.0 * b.passed / b.units : 0), 6);
    }
    // Ends with a newline so the text can be written out as it is.
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace station
