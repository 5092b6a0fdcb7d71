/*
 * Splits the device's bytes into lines a block at a time, carrying an unfinished line in `pending`
 * until its newline arrives, and hands each parsed JSON object, or nullptr for a line that does
 * not parse as one, to the callback.
 */
#include "record_stream.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonParseError>

namespace station {

namespace {

// 1 MiB per read, so a large record file never has to be held whole in memory.
constexpr qint64 kBlock = 1 << 20;

void takeLine(const QByteArray& line, const std::function<void(const QJsonObject*)>& take) {
    if (line.trimmed().isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        take(nullptr);
        return;
    }
    const QJsonObject record = doc.object();
    take(&record);
}

} // namespace

bool forEachRecordLine(QIODevice& device, const std::function<void(const QJsonObject*)>& take) {
    QByteArray pending;
    for (;;) {
        const QByteArray block = device.read(kBlock);
        if (block.isEmpty()) {
            // An empty read before the end means the device failed; every complete line read by
            // then was already handed on.
            if (!device.atEnd())
                return false;
            break;
        }
        pending += block;
        int from = 0;
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', from)) {
            takeLine(QByteArray::fromRawData(pending.constData() + from, end - from), take);
            from = end + 1;
        }
        pending.remove(0, from);
    }
    // The last line may lack a newline; a torn trailing fragment reaches `take` as nullptr.
    takeLine(pending, take);
    return true;
}

} // namespace station
