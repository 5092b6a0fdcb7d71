#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace station {

struct RecordRead;

/// What the station did with one unit: one line of the record file.
struct UnitRecord {
    struct Firmware {
        QString file;
        qint64 addr = 0;
        qint64 size = 0;
        quint32 crc32 = 0;
    };
    struct Step {
        QString name;   ///< "flash", "verify", "rf_mode", "rf_link" or a test's name
        QString result; ///< kPass, kFail or kAbandoned
        double seconds = 0;
        QString detail;      ///< why it failed, where it stopped
        QJsonObject figures; ///< received, expected, per, rssi ...
    };

    static constexpr const char* kPass = "pass";
    static constexpr const char* kFail = "fail";
    static constexpr const char* kAbandoned = "abandoned";

    /// Unique, made with the record: the database keeps each record once by it.
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString station;   ///< the plan's station name
    QDateTime time;    ///< when the unit appeared, UTC
    QString unit;      ///< its id; empty when it could not be read
    QString unit_from; ///< "boot_loader_serial" or "mac"
    bool retest = false;
    int fixture = 0;
    QString boot_loader;
    QString mac;
    std::vector<Firmware> firmware;
    std::vector<Step> steps;
    double seconds = 0;

    /// "PASS", "FAIL" or "ABANDONED" (a step stopped by the operator's Ctrl-C), from the steps.
    QString result() const;
    /// The first step that did not pass; empty when every step passed.
    QString firstFailingStep() const;
    const Step* step(const QString& name) const;

    /// The record as one JSON object. Its fields, and where each goes in every stored form, are the table of
    /// record_schema.h.
    QJsonObject toJson() const;
    /// A record read back strictly from its JSON object: every key known, every value of its type and range,
    /// the result and first failing step agreeing with the steps. Lines written before records had an id
    /// give a record without one (an empty id).
    static RecordRead fromJson(const QJsonObject& json);
    /// The record as one line of the record file: compact JSON and a newline.
    QByteArray toLine() const;
};

/// A record read back, or why not: "steps[1].seconds: expected a number".
struct RecordRead {
    std::optional<UnitRecord> record;
    QString error;
};

/// The record file read back: every line that parses as a JSON object, and how many did not (a line torn
/// by a crash).
struct RecordLines {
    QList<QJsonObject> records;
    int unreadable = 0;
};
RecordLines readRecordLines(const QByteArray& content);

/// The CSV view of records: a header, then one row per record; the columns of each step are
/// "<step>.result", "<step>.seconds", "<step>.detail" and one per figure, in the order they first appear.
QByteArray recordsToCsv(const QList<QJsonObject>& records);

} // namespace station

// Carried by the station run's signals.
Q_DECLARE_METATYPE(station::UnitRecord)
