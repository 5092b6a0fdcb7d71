/*
 * Runs a worker that copies a station's record journal into the database. run() loops: it opens
 * the connection when needed, lets sendPending() move batches from the journal cursor through
 * insert(), publishes the counts, then sleeps until it is notified, the idle poll ends or a
 * backoff ends. recorded(), notify() and state() reach the worker only through m_mutex, m_wake and
 * m_state. syncOnce() makes one full pass on the caller's thread with a connection of its own.
 */
#include "record_sync.h"

#include "record_database.h"

#include <algorithm>
#include <chrono>

namespace records {

RecordSync::RecordSync(const QString& journal_path, const station::DatabaseAddress& address, Options options)
    : m_journal(journal_path), m_address(address), m_options(options) {
    // Seeds the pending count from the journal so state() has a number before the worker's first
    // pass.
    m_state.pending = JournalCursor(journal_path).pendingCount();
}

RecordSync::RecordSync(const QString& journal_path, const station::DatabaseAddress& address)
    : RecordSync(journal_path, address, Options()) {}

RecordSync::~RecordSync() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that both the worker's stopping() check and its wake check see it
        // before the workers are joined.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_workers.shutdown();
}

void RecordSync::start() {
    m_workers.start([this](const work::StopToken& stop) { run(stop); });
}

void RecordSync::recorded() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted at once so reports show the new record before the worker's next pass replaces
        // the count.
        ++m_state.pending;
    }
    notify();
}

void RecordSync::notify() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so a worker about to wait sees it in its wake check and does not miss
        // the call.
        m_notified = true;
    }
    m_wake.notify_all();
}

RecordSync::State RecordSync::state() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void RecordSync::publish(const std::function<void(State&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    change(m_state);
}

bool RecordSync::sendPending(RecordDatabase& db, const JournalCursor& cursor, int batch,
                             const std::function<bool()>& stopping, qint64* sent, QString* error) {
    for (;;) {
        if (stopping())
            return true;
        const auto pending = cursor.read(batch, error);
        if (!pending)
            return false;
        // No records means the cursor has reached the end of the readable lines.
        if (pending->records.isEmpty()) {
            // Unreadable lines alone are passed over for good.
            if (pending->end != cursor.offset() && !cursor.store(pending->end, error))
                return false;
            return true;
        }
        const auto written = db.insert(pending->records, error);
        if (!written)
            return false;
        // The cursor moves only after the insert has committed. If storing the cursor fails, the
        // batch is sent again later, and ON CONFLICT keeps it from being doubled.
        if (!cursor.store(pending->end, error))
            return false;
        *sent += *written;
    }
}

void RecordSync::run(const work::StopToken& stop) {
    const JournalCursor cursor(m_journal);
    RecordDatabase db(m_address);
    int wait_ms = 0; // 0: the last try worked
    const auto stopping = [&] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopping || stop.stopRequested();
    };
    while (!stopping()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Cleared before the pass, so only a notify during or after it ends the next wait
            // early.
            m_notified = false;
        }
        QString error;
        qint64 sent = 0;
        bool ok = db.isOpen() || db.open(&error);
        if (ok)
            ok = sendPending(db, cursor, m_options.batch, stopping, &sent, &error);
        if (!ok)
            db.close();
        const qint64 pending = cursor.pendingCount();
        publish([&](State& s) {
            s.pending = pending;
            s.sent += sent;
            s.connected = ok;
            s.error = ok ? QString() : error;
        });
        // With the default limits, failures in a row wait 1000, 2000, 4000, 8000, 16000 and 32000
        // ms, then 60000 each time. A success resets the wait to 0.
        wait_ms = ok ? 0 : std::clamp(wait_ms * 2, m_options.first_wait_ms, m_options.longest_wait_ms);
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto wake = [&] { return m_stopping || stop.stopRequested() || (ok && m_notified); };
        // After a failure only the wait (or a stop) ends the pause: a busy line must not hammer a server
        // that is away.
        m_wake.wait_for(lock, std::chrono::milliseconds(ok ? m_options.idle_poll_ms : wait_ms), wake);
    }
}

bool RecordSync::syncOnce(const QString& journal_path, const station::DatabaseAddress& address, int batch, qint64* sent,
                          qint64* pending, QString* error) {
    const JournalCursor cursor(journal_path);
    RecordDatabase db(address);
    *sent = 0;
    // The stop check always returns false, so the pass runs until the journal is sent or a step
    // fails.
    const bool ok = db.open(error) && sendPending(
                                          db, cursor, batch, [] { return false; }, sent, error);
    *pending = cursor.pendingCount();
    // True only when nothing is left: records appended during the pass can leave pending above 0
    // and give false.
    return ok && *pending == 0;
}

} // namespace records
