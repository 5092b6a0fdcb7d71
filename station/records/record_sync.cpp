/*
 * Moves the records of a station's journal into the database from a detached worker. start() hands
 * run() copies of the journal path, the address, the options and the shared state. run() counts
 * what is pending, opens the database when it is closed, and sends batches through sendPending.
 * After each pass it publishes the counts, the connection flag and the last error. recorded() and
 * notify() set the notified flag, which cuts the idle pause short after a success. After a failure
 * the pause doubles, from first_wait_ms up to longest_wait_ms. syncOnce sends in the same way, on
 * the caller's thread and with the default limits.
 */
#include "record_sync.h"

#include "record_database.h"

#include <algorithm>
#include <chrono>

namespace records {

RecordSync::RecordSync(const QString& journal_path, const station::DatabaseAddress& address, Options options)
    : m_journal(journal_path), m_address(address), m_options(options) {}

RecordSync::RecordSync(const QString& journal_path, const station::DatabaseAddress& address)
    : RecordSync(journal_path, address, Options()) {}

RecordSync::~RecordSync() {
    m_stop.requestStop();
}

void RecordSync::start() {
    // Copies only: the worker may outlive this object.
    m_stop = work::startDetached([journal = m_journal, address = m_address, options = m_options, shared = m_shared](
                                     const work::StopToken& stop) { run(journal, address, options, shared, stop); });
}

void RecordSync::recorded() {
    m_shared.change([](Shared& s) {
        // Before the worker's count the record is in the count.
        if (s.state.pending >= 0)
            ++s.state.pending;
        s.notified = true;
    });
}

void RecordSync::notify() {
    m_shared.change([](Shared& s) { s.notified = true; });
}

RecordSync::State RecordSync::state() const {
    return m_shared.get().state;
}

// Ends when nothing is pending or when the worker has published a failure (not connected, with an
// error); otherwise at the timeout. The count is read again afterwards, so a failure or a timeout
// gives false unless the count had reached zero.
bool RecordSync::waitSent(std::chrono::milliseconds timeout) const {
    m_shared.waitFor(
        [](const Shared& s) { return s.state.pending == 0 || (!s.state.connected && !s.state.error.isEmpty()); },
        timeout);
    return state().pending == 0;
}

bool RecordSync::sendPending(RecordDatabase& db, const JournalCursor& cursor, int batch,
                             const std::function<bool()>& stopping, qint64* sent, QString* error) {
    for (;;) {
        if (stopping())
            return true;
        const auto pending = cursor.read(batch, error);
        if (!pending)
            return false;
        if (pending->records.isEmpty()) {
            // Unreadable lines alone are passed over for good.
            if (pending->end != cursor.offset() && !cursor.store(pending->end, error))
                return false;
            return true;
        }
        // The cursor moves only after the insert has committed. When the store fails, the next
        // pass sends the same batch again, and insert leaves any id that is already there as it
        // is.
        const auto written = db.insert(pending->records, error);
        if (!written)
            return false;
        if (!cursor.store(pending->end, error))
            return false;
        *sent += *written;
    }
}

void RecordSync::run(const QString& journal, const station::DatabaseAddress& address, const Options& options,
                     const work::Watched<Shared>& shared, const work::StopToken& stop) {
    const JournalCursor cursor(journal);
    const qint64 counted = cursor.pendingCount();
    shared.change([&](Shared& s) { s.state.pending = counted; });
    RecordDatabase db(address, options.limits);
    int wait_ms = 0; // 0: the last try worked
    const auto stopping = [&] { return stop.stopRequested(); };
    while (!stopping()) {
        // Cleared before the pass, so a notify() that arrives while the pass runs is still seen by
        // the wait below and starts the next pass at once.
        shared.change([](Shared& s) { s.notified = false; });
        QString error;
        qint64 sent = 0;
        // A connection that works is kept from one pass to the next; any failure closes it, so the
        // next pass logs in again.
        bool ok = db.isOpen() || db.open(&error);
        if (ok)
            ok = sendPending(db, cursor, options.batch, stopping, &sent, &error);
        if (!ok)
            db.close();
        const qint64 pending = cursor.pendingCount();
        shared.change([&](Shared& s) {
            s.state.pending = pending;
            s.state.sent += sent;
            s.state.connected = ok;
            s.state.error = ok ? QString() : error;
        });
        // After failures the wait goes 0*2 clamped to 1000, then 2000, 4000, … 32000, then 64000
        // clamped to 60000. One success puts it back to 0.
        wait_ms = ok ? 0 : std::clamp(wait_ms * 2, options.first_wait_ms, options.longest_wait_ms);
        // After a failure only the wait (or a stop) ends the pause: a busy line must not hammer a server
        // that is away.
        shared.waitFor([ok](const Shared& s) { return ok && s.notified; },
                       std::chrono::milliseconds(ok ? options.idle_poll_ms : wait_ms), stop);
    }
}

bool RecordSync::syncOnce(const QString& journal_path, const station::DatabaseAddress& address, int batch, qint64* sent,
                          qint64* pending, QString* error) {
    const JournalCursor cursor(journal_path);
    RecordDatabase db(address);
    *sent = 0;
    // This stopping function never asks to stop, so the call ends only at the end of the journal
    // or at a failure. The result is true only when the count after it is zero.
    const bool ok = db.open(error) && sendPending(
                                          db, cursor, batch, [] { return false; }, sent, error);
    *pending = cursor.pendingCount();
    return ok && *pending == 0;
}

} // namespace records
