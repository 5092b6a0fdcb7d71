/*
 * Keeps a live station's counts as units start and end. started raises the in-progress count;
 * ended lowers it, never below zero, and files the result as passed, abandoned or, for anything
 * else, failed. The yield leaves out abandoned units, while the pace counts every unit with a
 * result.
 */
#include "station_tally.h"

namespace station {

void StationTally::ended(const QString& result, bool retest) {
    if (m_in_progress > 0)
        --m_in_progress;
    if (retest)
        ++m_retests;
    if (result == QLatin1String("PASS"))
        ++m_passed;
    else if (result == QLatin1String("ABANDONED"))
        ++m_abandoned;
    else
        ++m_failed;
}

double StationTally::yieldPercent() const {
    const int tested = m_passed + m_failed;
    return tested > 0 ? 100.0 * m_passed / tested : 0.0;
}

double StationTally::unitsPerHour(double elapsed_seconds) const {
    // For example, 10 units done in 1800 s gives 20 units/h.
    return elapsed_seconds > 0 ? done() * 3600.0 / elapsed_seconds : 0.0;
}

QString StationTally::line(double elapsed_seconds) const {
    QString text = QStringLiteral("passed %1  failed %2  in progress %3  yield %4%  %5 units/h")
                       .arg(m_passed)
                       .arg(m_failed)
                       .arg(m_in_progress)
                       .arg(yieldPercent(), 0, 'f', 1)
                       .arg(unitsPerHour(elapsed_seconds), 0, 'f', 0);
    if (m_abandoned > 0)
        text += QStringLiteral("  abandoned %1").arg(m_abandoned);
    return text;
}

} // namespace station
