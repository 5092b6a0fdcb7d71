#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace station {

/// Which records a report covers. Empty parts select everything.
struct ReportFilter {
    std::optional<QDateTime> since; ///< records at or after
    std::optional<QDateTime> until; ///< records before
    QString station;
};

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
    struct Hour {
        QDateTime start; ///< UTC, on the hour
        int units = 0;
        int passed = 0;
    };

    int records = 0;
    int units = 0;                 ///< distinct units
    int first_pass = 0;            ///< units whose first record passed
    int final_pass = 0;            ///< units whose last record passed
    int retests = 0;               ///< records of units seen before
    std::vector<Failure> failures; ///< by first failing step, most first
    std::vector<Figure> figures;
    std::vector<Pace> pace;
    std::vector<Firmware> firmware;
    std::vector<Hour> hourly;

    double firstPassYield() const { return units ? 100.0 * first_pass / units : 0; }
    double finalYield() const { return units ? 100.0 * final_pass / units : 0; }

    QJsonObject toJson() const;
    /// The report for people: a few aligned tables.
    QString toText() const;
};

/// The report over `records` (record objects as the record file holds them) that `filter` selects.
StationReport makeReport(const QList<QJsonObject>& records, const ReportFilter& filter = ReportFilter());

/// The value at fraction `q` (0 to 1) of sorted `values`, interpolated between neighbours; 0 for none.
double quantile(const std::vector<double>& sorted_values, double q);

} // namespace station
