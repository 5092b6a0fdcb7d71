#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <climits>
#include <map>
#include <optional>
#include <vector>

namespace station {

/// Which records a report covers. Empty parts select everything.
struct ReportFilter {
    std::optional<QDateTime> since; ///< records at or after
    std::optional<QDateTime> until; ///< records before
    QString station;
};

/// The range a number of a record must lie in to be believed: a record with a value outside it is counted
/// as unreadable and left out of the figures (a 1e300 seconds would break the pace, negative seconds give
/// negative hours). The database checks the same ranges in its schema.
struct ValueRange {
    const char* key;
    double min;
    double max;
};
/// The record's own numbers.
extern const std::vector<ValueRange> kRecordRanges;
/// The numbers of each of its steps.
extern const std::vector<ValueRange> kStepRanges;
/// Whether `record`'s numbers lie in their ranges (numbers only: a missing or textual value is no number).
bool valuesInRange(const QJsonObject& record);

/// What a line's records say: yields, failures, RF figures, pace and firmware. The same records give the
/// same report whether they come from record files or the database.
struct StationReport {
    struct Failure {
        QString step;
        int count = 0;
    };
    /// One figure of one RF test over the units that have it: median and the 5th and 95th percentiles.
    struct Figure {
        QString test;
        QString figure; ///< "per" or "rssi"
        int count = 0;
        double median = 0;
        double p5 = 0;
        double p95 = 0;
    };
    struct Pace {
        QString station;
        int fixture = 0;
        int units = 0;
        double hours = 0;
        double per_hour = 0;
    };
    struct Firmware {
        QString file;
        QString crc32;
        int units = 0;
    };
    /// The tests of one station in one bin of time.
    struct Bin {
        QDateTime start; ///< UTC
        QString station;
        int units = 0;
        int passed = 0;
    };
    struct Station {
        QString station;
        int units = 0; ///< tests (records) counted in the yields
        int passed = 0;
    };
    /// How wide the bins of the yield over time are, chosen from the window.
    enum class BinWidth { Hour, Day, Week };

    int records = 0;               ///< records in the window, abandoned and unreadable ones included
    int unreadable = 0;            ///< lines that are no record, records whose numbers are out of range
    int abandoned = 0;             ///< records of units stopped by the operator: no test, no failure
    int units = 0;                 ///< distinct units
    int first_pass = 0;            ///< units whose first record passed
    int final_pass = 0;            ///< units whose last record passed
    int retests = 0;               ///< records of units seen before
    std::vector<Failure> failures; ///< by first failing step, most first
    std::vector<Figure> figures;
    std::vector<Pace> pace;
    std::vector<Firmware> firmware;
    BinWidth bin = BinWidth::Hour;
    std::vector<Bin> over_time; ///< by start, then station
    std::vector<Station> stations;

    double firstPassYield() const { return units ? 100.0 * first_pass / units : 0; }
    double finalYield() const { return units ? 100.0 * final_pass / units : 0; }
    /// "hour", "day" or "week".
    QString binName() const;

    QJsonObject toJson() const;
    /// The report for people: a few aligned tables.
    QString toText() const;
};

/// What a report is computed from, summed over the records by whoever holds them (this program over a
/// record file, the database over its rows): counts, and the per-hour bins the report's bins are made of.
struct ReportParts {
    static constexpr qint64 kNoTime = LLONG_MIN;
    struct PaceParts {
        int units = 0;
        qint64 first_ms = kNoTime;    ///< the earliest start
        qint64 last_end_ms = kNoTime; ///< the latest start plus its seconds
    };
    struct HourParts {
        int units = 0;
        int passed = 0;
    };
    int records = 0;
    int unreadable = 0;
    int abandoned = 0;
    int units = 0;
    int first_pass = 0;
    int final_pass = 0;
    int retests = 0;
    std::map<QString, int> failures;
    /// By (test, figure): the count and the percentiles, not yet rounded.
    std::map<std::pair<QString, QString>, StationReport::Figure> figures;
    std::map<std::pair<QString, int>, PaceParts> pace;
    std::map<std::pair<QString, QString>, int> firmware;
    std::map<QString, HourParts> station_totals;
    /// The first and last time of the records counted in the yields (kNoTime: none).
    qint64 first_ms = kNoTime;
    qint64 last_ms = kNoTime;
    /// By (station, the start of its bin in ms since the epoch: an hour, or already the report's bin);
    /// records without a time count in the station's totals only.
    std::map<std::pair<QString, qint64>, HourParts> hours;
};

/// The bins of a report over `filter`'s window; where it is open, over the records' first and last hour.
StationReport::BinWidth binWidthOf(const ReportFilter& filter, qint64 first_ms, qint64 last_ms);

/// The value at fraction `q` (0 to 1) of the values counted in `counts` (value, how often; by value), as
/// quantile() gives over all of them one by one; 0 for none.
double quantileOfCounts(const std::vector<std::pair<double, qint64>>& counts, double q);

/// The bins a window of this many milliseconds reads best in: hours up to two days, days up to two months,
/// weeks beyond.
StationReport::BinWidth binWidthFor(qint64 window_ms);

/// The report from its parts: rounded, sorted, its bins chosen from the filter's window (or, where it is
/// open, from the records' first and last hour).
StationReport finishReport(ReportParts parts, const ReportFilter& filter);

/// The report over records given one at a time, in the order they came, as the record file holds them: it
/// keeps what the figures need (each unit's first and last record, the values for percentiles), never the
/// records.
class ReportBuilder {
public:
    explicit ReportBuilder(ReportFilter filter = ReportFilter());
    void add(const QJsonObject& record);
    /// A line of the file that is no record.
    void addUnreadable(int count = 1) { m_parts.unreadable += count; }
    StationReport finish();

private:
    struct Seen {
        qint64 time;
        qint64 order;
    };
    struct UnitState {
        Seen first;
        bool first_ok;
        Seen last;
        bool last_ok;
    };
    ReportFilter m_filter;
    qint64 m_order = 0;
    ReportParts m_parts;
    QHash<QString, UnitState> m_units;
    /// Each figure's values and how often each came: as many as there are distinct values.
    std::map<std::pair<QString, QString>, std::map<double, qint64>> m_values;
};

/// The report over `records` (record objects as the record file holds them) that `filter` selects.
StationReport makeReport(const QList<QJsonObject>& records, const ReportFilter& filter = ReportFilter());

/// The value at fraction `q` (0 to 1) of sorted `values`, interpolated between neighbours; 0 for none.
double quantile(const std::vector<double>& sorted_values, double q);

} // namespace station
