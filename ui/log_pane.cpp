#include "log_pane.h"

#include <QPlainTextEdit>
#include <QTextEdit>

LogPane::LogPane(QPlainTextEdit* view) : QObject(view), plain_(view) {
    connect(this, &LogPane::fragmentQueued, this, &LogPane::show, Qt::QueuedConnection);
}

LogPane::LogPane(QTextEdit* view) : QObject(view), rich_(view) {
    connect(this, &LogPane::fragmentQueued, this, &LogPane::show, Qt::QueuedConnection);
}

void LogPane::append(const QString& fragment, bool clear) {
    emit fragmentQueued(fragment, clear);
}

void LogPane::show(const QString& fragment, bool clear) {
    // appendHtml/append add one block at the end, so the cost of a fragment does not grow with the log.
    if (plain_) {
        if (clear)
            plain_->clear();
        if (!fragment.isEmpty())
            plain_->appendHtml(fragment);
    } else if (rich_) {
        if (clear)
            rich_->clear();
        if (!fragment.isEmpty())
            rich_->append(fragment);
    }
}
