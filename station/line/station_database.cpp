#include "station_database.h"

#include "journal_cursor.h"

StationDatabase::StationDatabase(const station::Plan& plan) : m_journal(plan.record) {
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
    records::RecordSync::State s = m_sync->state();
    if (m_final_pending)
        s.pending = *m_final_pending;
    QString text = s.pending >= 0 ? QStringLiteral("database: %1 pending").arg(s.pending)
                                  : QStringLiteral("database: pending records not counted yet");
    if (!s.error.isEmpty())
        text += QStringLiteral(" (%1)").arg(s.error.section(QLatin1Char('\n'), 0, 0));
    return text;
}

QJsonObject StationDatabase::summaryFields() const {
    if (!m_sync)
        return QJsonObject();
    records::RecordSync::State s = m_sync->state();
    if (m_final_pending)
        s.pending = *m_final_pending;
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
    m_sync->waitSent(std::chrono::milliseconds(kFinalSendMs));
    // The worker's running count may hold a record twice for a moment (counted in the file before the run
    // said it was written): at the end, the file says what waits.
    m_final_pending = records::JournalCursor(m_journal).pendingCount();
}
