#pragma once

#include <QJsonObject>

#include <functional>

class QIODevice;

namespace station {

/// Reads a record file from `device` a block at a time and hands each line on as it comes: the record, or
/// nullptr for a line that is no JSON object (a line torn by a crash). Blank lines are skipped. False when
/// reading failed (the device's errorString says why); what was read by then has been handed on.
bool forEachRecordLine(QIODevice& device, const std::function<void(const QJsonObject* record)>& take);

} // namespace station
