#pragma once

#include "log_sink.h"

#include <QObject>
#include <QPointer>

class QPlainTextEdit;
class QTextEdit;

/// Shows a log's fragments in a text view of a face. Fragments may come from any thread: they are queued
/// to the view's thread and appended in order, one paragraph each, keeping the view at its end only when
/// it was there. Lives as long as the view (it is the view's child).
class LogPane : public QObject, public LogSink {
    Q_OBJECT
public:
    explicit LogPane(QPlainTextEdit* view);
    explicit LogPane(QTextEdit* view);

    void append(const QString& fragment, bool clear) override;

signals:
    void fragmentQueued(const QString& fragment, bool clear);

private:
    void show(const QString& fragment, bool clear);

    QPointer<QPlainTextEdit> plain_;
    QPointer<QTextEdit> rich_;
};
