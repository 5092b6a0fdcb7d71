#pragma once

#include "log_sink.h"

#include <QObject>
#include <QString>

/// A log sink that hands each plain line of the fragments it gets to its `line` signal, from whatever
/// thread writes the log; receivers on another thread get it queued.
class LineSink : public QObject, public LogSink {
    Q_OBJECT
public:
    using QObject::QObject;
    void append(const QString& fragment, bool clear) override;

signals:
    void line(const QString& text);
};
