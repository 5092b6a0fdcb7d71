#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace station {

struct UnitRecord;

/// What a field of the unit record holds: it decides the field's JSON form, how strictly it is read, its
/// CSV cell and how its SQL column is read back.
enum class FieldType {
    Id,       ///< a UUID as text
    Text,     ///< any text
    Count,    ///< a whole number from 0
    Seconds,  ///< a number of seconds from 0, kept to the millisecond
    Flag,     ///< true or false
    Time,     ///< a UTC time with milliseconds ("2026-03-04T05:06:07.089Z"); empty or no value for none
    Steps,    ///< the array of steps
    Firmware, ///< the array of program images
};

/// When a field is written into the record's JSON object (a field with no value at all is never written).
enum class Presence {
    Always,
    UnlessEmpty,     ///< an empty text is left out
    WithFailingStep, ///< only when some step did not pass
};

/// One field of the unit record: its name, type and its place in each stored form. UnitRecord::toJson and
/// fromJson, the CSV view and the database's table, insert and select are all made from these.
struct RecordField {
    const char* name;
    FieldType type;
    const char* json;     ///< key in the record file's line
    const char* csv;      ///< column of the CSV view; nullptr: not in it
    int csv_at;           ///< the column's place in the CSV view, from 0
    const char* sql;      ///< column of the database's table
    const char* sql_type; ///< that column's definition in the table
    Presence presence;
    /// Every record line has it (since the first record file): a line without it is refused.
    bool required;
    /// The value as written; an undefined value for none.
    QJsonValue (*write)(const UnitRecord&);
    /// Takes `value` (defined) into the record; the reason when it is wrong. A field computed from the
    /// steps checks that it agrees with them (the steps are read by then).
    std::optional<QString> (*read)(UnitRecord&, const QJsonValue& value);
    /// Computed from other fields: read after them.
    bool derived;
};

/// The fields in the order of the database table's columns; a new field is a new line at the end.
const std::vector<RecordField>& recordFields();

/// Whether `value` of `field` goes into a record's JSON object: the presence rule, given whether some
/// step of the record did not pass.
bool recordFieldShown(const RecordField& field, const QJsonValue& value, bool failing_step);

} // namespace station
