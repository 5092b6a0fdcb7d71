#include "record_journal.h"

#include "durable_append.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool RecordJournal::open(const QString& path, QString* error) {
    m_path = path;
    m_units.clear();
    if (!QFileInfo(path).absoluteDir().exists()) {
        *error = QStringLiteral("no folder %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    if (!platform::DurableAppend::closeTornLine(path, &m_torn, error))
        return false;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.errorString();
            return false;
        }
        const station::RecordLines lines = station::readRecordLines(file.readAll());
        m_unreadable = lines.unreadable;
        m_previous = lines.records.size();
        for (const QJsonObject& r : lines.records)
            m_units.insert(r.value(QStringLiteral("unit")).toString());
        m_units.remove(QString());
    }
    // The file must take lines before the first unit is flashed, not after.
    return platform::DurableAppend::append(path, QByteArray(), error);
}

void RecordJournal::remember(const QString& unit) {
    if (!unit.isEmpty())
        m_units.insert(unit);
}

bool RecordJournal::append(const station::UnitRecord& record, QString* error) {
    if (!platform::DurableAppend::append(m_path, record.toLine(), error))
        return false;
    if (!record.unit.isEmpty())
        m_units.insert(record.unit);
    return true;
}

JournalWriter::JournalWriter(QString path, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_thread([this] { run(); }) {}

JournalWriter::~JournalWriter() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void JournalWriter::append(const station::UnitRecord& record) {
    ++m_pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(record);
    }
    m_wake.notify_one();
}

void JournalWriter::run() {
    for (;;) {
        station::UnitRecord record;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_ending || !m_queue.empty(); });
            if (m_queue.empty())
                return; // ending, and everything is written
            record = std::move(m_queue.front());
            m_queue.pop_front();
        }
        QString error;
        if (!platform::DurableAppend::append(m_path, record.toLine(), &error) && error.isEmpty())
            error = QStringLiteral("not written");
        // Told on the owner's thread; once this object is gone the telling is dropped, the record is not.
        QMetaObject::invokeMethod(
            this,
            [this, record, error] {
                --m_pending;
                emit written(record, error);
            },
            Qt::QueuedConnection);
    }
}
