#include "station_database.h"

#include <QDeadlineTimer>
#include <QThread>

StationDatabase::StationDatabase(const station::Plan& plan) {
    if (plan.database) {
        m_sync = std::make_unique<records::RecordSync>(plan.record, *plan.database);
        m_sync->start();
    }
}

StationDatabase::~StationDatabase() = default;

void StationDatabase::recorded() {
    if (m_sync)
        m_sync->recorded();
}

QString StationDatabase::summary() const {
    if (!m_sync)
        return QString();
    const records::RecordSync::State s = m_sync->state();
    QString text = QStringLiteral("database: %1 pending").arg(s.pending);
    if (!s.error.isEmpty())
        text += QStringLiteral(" (%1)").arg(s.error.section(QLatin1Char('\n'), 0, 0));
    return text;
}

QJsonObject StationDatabase::summaryFields() const {
    if (!m_sync)
        return QJsonObject();
    const records::RecordSync::State s = m_sync->state();
    QJsonObject o{{QStringLiteral("database_pending"), s.pending}};
    if (!s.error.isEmpty())
        o.insert(QStringLiteral("database_error"), s.error);
    return o;
}

void StationDatabase::finish() {
    if (!m_sync)
        return;
    m_sync->notify();
    // The worker's own state says when it is done; a failure it knows of ends the wait at once.
    QDeadlineTimer deadline(kFinalSendMs);
    for (;;) {
        const records::RecordSync::State s = m_sync->state();
        if (s.pending == 0 || (!s.connected && !s.error.isEmpty()) || deadline.hasExpired())
            break;
        QThread::msleep(20);
    }
}
