#pragma once

#include "record_sync.h"
#include "station_plan.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

/// The station's side of the line's database: while the line runs, a worker sends the record file to the
/// database the plan names (nothing at all without one), and the summary says how many records wait.
///
/// Made, used and destroyed on one thread (the window's or the command line's); the worker runs on its own
/// and is never waited for, except by finish(). Destroying returns at once, even while the worker is
/// inside a database call that has not answered.
class StationDatabase {
public:
    /// How long the end of a run waits for the worker to send the last records.
    static constexpr int kFinalSendMs = 5000;

    explicit StationDatabase(const station::Plan& plan);
    ~StationDatabase();

    bool enabled() const { return m_sync != nullptr; }
    /// A record was appended to the file.
    void recorded();
    /// "database: N pending" (with the last failure when there is one); empty without a database.
    QString summary() const;
    /// The same for a JSON summary: database_pending (once the worker has counted) and database_error;
    /// empty without a database.
    QJsonObject summaryFields() const;
    /// Gives the worker a little time to send the last records (until nothing is pending, a failure is
    /// known, or kFinalSendMs). It blocks: the command line's end of a run, never the window's thread.
    void finish();

private:
    const QString m_journal;
    std::unique_ptr<records::RecordSync> m_sync;
    /// What waits, read from the journal at the end of the run (finish()).
    std::optional<qint64> m_final_pending;
};
