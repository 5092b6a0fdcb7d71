#pragma once

#include "database_uri.h"
#include "journal_cursor.h"
#include "worker_kit.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace records {

/// Sends a station's record journal to the line's database, in journal order, in batches of one
/// transaction each, moving the journal's cursor after each. The journal stays the first durable write:
/// a server that is away, refuses or restarts never holds up the line, its records wait in the journal
/// and the worker tries again, waiting longer each time (up to the longest wait), and at once after a
/// new record when the last try worked.
///
/// Threads: construct, start(), notify(), state() and destroy on any one thread (state() and notify()
/// from any). The worker owns its database connection. Destroying stops the worker: an exchange in
/// progress ends within the connection's time limit.
class RecordSync {
public:
    struct Options {
        int batch = 200;
        int first_wait_ms = 1000; ///< after the first failure
        int longest_wait_ms = 60000;
        int idle_poll_ms = 5000; ///< a look at the journal without a notify()
    };
    struct State {
        qint64 pending = 0; ///< records in the journal not yet in the database
        qint64 sent = 0;    ///< records written by this worker
        bool connected = false;
        QString error; ///< the last failure, empty after a success
    };

    RecordSync(const QString& journal_path, const station::DatabaseAddress& address, Options options);
    RecordSync(const QString& journal_path, const station::DatabaseAddress& address);
    ~RecordSync();
    RecordSync(const RecordSync&) = delete;
    RecordSync& operator=(const RecordSync&) = delete;

    void start();
    /// A record was appended to the journal: counted as pending, sent soon.
    void recorded();
    /// Asks the worker to look at the journal now (after a success; a failure's wait is kept).
    void notify();
    State state() const;

    /// Sends everything pending now, on the calling thread: true when nothing is left. `sent` and
    /// `pending` get the counts after it.
    static bool syncOnce(const QString& journal_path, const station::DatabaseAddress& address, int batch, qint64* sent,
                         qint64* pending, QString* error);

private:
    void run(const work::StopToken& stop);
    /// One pass over the pending records with an open database; false with the reason on a failure.
    static bool sendPending(class RecordDatabase& db, const JournalCursor& cursor, int batch,
                            const std::function<bool()>& stopping, qint64* sent, QString* error);
    void publish(const std::function<void(State&)>& change);

    const QString m_journal;
    const station::DatabaseAddress m_address;
    const Options m_options;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_notified = false;
    bool m_stopping = false;
    State m_state;

    work::WorkerGroup m_workers; ///< last: joined before the rest goes
};

} // namespace records
