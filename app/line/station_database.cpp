/*
 * Wraps an optional database sync for a station plan. When the plan names a database, a RecordSync
 * over the plan's record file is made and started at once. Otherwise each method does nothing or
 * returns an empty result. recorded() passes each new record on, summary() and summaryFields()
 * report the pending count and the last error, and finish() gives the worker a final send with a
 * time limit.
 */
#include "station_database.h"

StationDatabase::StationDatabase(const station::Plan& plan) {
    if (plan.database) {
        m_sync = std::make_unique<records::RecordSync>(plan.record, *plan.database);
        m_sync->start();
    }
}

// The worker is asked to stop and left to end on its own: never waited for here.
StationDatabase::~StationDatabase() = default;

void StationDatabase::recorded() {
    if (m_sync)
        m_sync->recorded();
}

QString StationDatabase::summary() const {
    if (!m_sync)
        return QString();
    const records::RecordSync::State s = m_sync->state();
    // A negative pending count is shown as not yet counted.
    QString text = s.pending >= 0 ? QStringLiteral("database: %1 pending").arg(s.pending)
                                  : QStringLiteral("database: pending records not counted yet");
    if (!s.error.isEmpty())
        text += QStringLiteral(" (%1)").arg(s.error.section(QLatin1Char('\n'), 0, 0));
    return text;
}

QJsonObject StationDatabase::summaryFields() const {
    if (!m_sync)
        return QJsonObject();
    const records::RecordSync::State s = m_sync->state();
    QJsonObject o;
    if (s.pending >= 0)
        o.insert(QStringLiteral("database_pending"), s.pending);
    if (!s.error.isEmpty())
        o.insert(QStringLiteral("database_error"), s.error);
    return o;
}

void StationDatabase::finish() {
    if (!m_sync)
        return;
    m_sync->notify();
    // Wakes the worker so it sends at once, then waits with kFinalSendMs as the limit.
    m_sync->waitSent(std::chrono::milliseconds(kFinalSendMs));
}
