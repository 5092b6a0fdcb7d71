#include "stdin_lines.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#ifdef Q_OS_WIN
#include <cstdio>
#include <thread>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
// The console's input cannot be watched by a notifier there: a thread blocks on it instead. It may outlive
// the reader (a blocking read cannot be called off), so it only ever reaches it through a guarded pointer.
struct StdinLines::Reader {
    QPointer<StdinLines> owner;
};
#else
struct StdinLines::Reader {};
#endif

StdinLines::StdinLines(QObject* parent) : QObject(parent) {
#ifdef Q_OS_WIN
    m_reader = std::make_shared<Reader>();
    m_reader->owner = this;
    std::weak_ptr<Reader> weak = m_reader;
    std::thread([weak] {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, stdin) && !weak.expired()) {
            const QByteArray bytes(buffer);
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(app, [weak, bytes] {
                if (const auto r = weak.lock(); r && r->owner)
                    r->owner->deliver(bytes);
            });
        }
    }).detach();
#else
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0)
        return; // no standard input at all
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StdinLines::readAvailable);
#endif
}

StdinLines::~StdinLines() = default;

void StdinLines::readAvailable() {
#ifndef Q_OS_WIN
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        // The end of the input (or an input that cannot be read): a last line without its break counts.
        m_notifier->setEnabled(false);
        if (!m_pending.isEmpty())
            deliver(QByteArray("\n"));
        return;
    }
    deliver(QByteArray(buffer, static_cast<int>(n)));
#endif
}

void StdinLines::deliver(const QByteArray& bytes) {
    m_pending += bytes;
    for (int end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        QByteArray l = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (l.endsWith('\r'))
            l.chop(1);
        emit line(QString::fromUtf8(l));
    }
}
