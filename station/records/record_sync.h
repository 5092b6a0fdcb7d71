#pragma once

#include "database_uri.h"
#include "journal_cursor.h"
#include "record_database.h"
#include "worker_kit.h"

#include <QString>

#include <chrono>
#include <functional>

namespace records {

/// Sends a station's record journal to the line's database, in journal order, in batches of one
/// transaction each, moving the journal's cursor after each. The journal stays the first durable write:
/// a server that is away, refuses, restarts or stops answering never holds up the line, its records wait
/// in the journal and the worker tries again, waiting longer each time (up to the longest wait), and at
/// once after a new record when the last try worked.
///
/// Threads: construct, start(), waitSent() and destroy on any one thread; state(), recorded() and
/// notify() from any. The worker runs on a thread of its own that owns its connection and shares only
/// the state with this object. Destroying asks it to stop and returns at once: a worker inside a
/// database call is left to end on its own within the call's time limit (RecordDatabase::Limits).
class RecordSync {
public:
    struct Options {
        int batch = 200;
        int first_wait_ms = 1000; ///< after the first failure
        int longest_wait_ms = 60000;
        int idle_poll_ms = 5000; ///< a look at the journal without a notify()
        RecordDatabase::Limits limits;
    };
    struct State {
        qint64 pending = -1; ///< records in the journal not yet in the database; -1 until the worker counted
        qint64 sent = 0;     ///< records written by this worker
        bool connected = false;
        QString error; ///< the last failure, empty after a success
    };

    RecordSync(const QString& journal_path, const station::DatabaseAddress& address, Options options);
    RecordSync(const QString& journal_path, const station::DatabaseAddress& address);
    ~RecordSync();
    RecordSync(const RecordSync&) = delete;
    RecordSync& operator=(const RecordSync&) = delete;

    /// Starts the worker; its first act is to count the pending records.
    void start();
    /// A record was appended to the journal: counted as pending, sent soon.
    void recorded();
    /// Asks the worker to look at the journal now (after a success; a failure's wait is kept).
    void notify();
    State state() const;
    /// Waits until the worker has sent everything pending or knows of a failure, at most `timeout`;
    /// true when nothing is pending.
    bool waitSent(std::chrono::milliseconds timeout) const;

    /// Sends everything pending now, on the calling thread: true when nothing is left. `sent` and
    /// `pending` get the counts after it.
    static bool syncOnce(const QString& journal_path, const station::DatabaseAddress& address, int batch, qint64* sent,
                         qint64* pending, QString* error);

private:
    /// What the owner and the worker share.
    struct Shared {
        State state;
        bool notified = false; ///< a look was asked for since the worker's last pass began
    };
    static void run(const QString& journal, const station::DatabaseAddress& address, const Options& options,
                    const work::Watched<Shared>& shared, const work::StopToken& stop);
    /// One pass over the pending records with an open database; false with the reason on a failure.
    static bool sendPending(RecordDatabase& db, const JournalCursor& cursor, int batch,
                            const std::function<bool()>& stopping, qint64* sent, QString* error);

    const QString m_journal;
    const station::DatabaseAddress m_address;
    const Options m_options;
    work::Watched<Shared> m_shared;
    work::StopSource m_stop;
};

} // namespace records
