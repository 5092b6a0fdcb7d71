#pragma once

#include <QString>

namespace station {

/// The station's running count: units passed, failed, abandoned and in progress, the yield and the pace.
class StationTally {
public:
    void started() { ++m_in_progress; }
    /// A unit in progress ended with `result` ("PASS", "FAIL" or "ABANDONED"); `retest`: it was recorded before.
    void ended(const QString& result, bool retest = false);

    int passed() const { return m_passed; }
    int failed() const { return m_failed; }
    int abandoned() const { return m_abandoned; }
    int inProgress() const { return m_in_progress; }
    /// Recorded units that had been recorded before.
    int retests() const { return m_retests; }
    /// Units with a record.
    int done() const { return m_passed + m_failed + m_abandoned; }
    /// Passed units among those that were tested to the end, in percent; 0 before the first.
    double yieldPercent() const;
    /// Units recorded per hour over `elapsed_seconds`; 0 before any time has passed.
    double unitsPerHour(double elapsed_seconds) const;

    /// "passed 7  failed 2  in progress 1  yield 77.8%  42 units/h".
    QString line(double elapsed_seconds) const;

private:
    int m_passed = 0;
    int m_failed = 0;
    int m_abandoned = 0;
    int m_in_progress = 0;
    int m_retests = 0;
};

} // namespace station
