#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace json_path {

/// Sets `value` at a dotted path with list indexes ("rf.tests[1].limits.per_max"); an undefined value
/// removes the key.
inline QJsonValue setAt(QJsonValue node, QStringList path, const QJsonValue& value) {
    QString head = path.takeFirst();
    int index = -1;
    if (head.endsWith(QLatin1Char(']'))) {
        const int open = head.indexOf(QLatin1Char('['));
        index = head.mid(open + 1, head.size() - open - 2).toInt();
        head = head.left(open);
    }
    QJsonObject obj = node.toObject();
    if (index < 0) {
        if (path.isEmpty()) {
            if (value.isUndefined())
                obj.remove(head);
            else
                obj.insert(head, value);
        } else {
            obj.insert(head, setAt(obj.value(head), path, value));
        }
        return obj;
    }
    QJsonArray list = obj.value(head).toArray();
    if (path.isEmpty())
        list[index] = value;
    else
        list[index] = setAt(list.at(index), path, value);
    obj.insert(head, list);
    return obj;
}

/// `object` with `value` at a dotted path ("steps[1].seconds"); an undefined value removes the key.
inline QJsonObject with(const QJsonObject& object, const QString& path, const QJsonValue& value) {
    return setAt(object, path.split(QLatin1Char('.')), value).toObject();
}

} // namespace json_path
