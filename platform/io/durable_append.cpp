/*
 * Appends bytes to a file so they survive a crash, and seals off a partial last line left by an
 * earlier crash. append() writes every byte in append mode and flushes the file to the disk before
 * closing it. closeTornLine() searches back from the end for the last newline and, when bytes
 * follow it, uses append() to add a single newline.
 */
#include "durable_append.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

// Stores the reason only when the caller asked for one, and returns false so that a failure can be
// written as one `return fail(...)`.
bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// Reads errno, so it must run straight after the call that failed.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool DurableAppend::append(const QString& path, const QByteArray& data, QString* error) {
    const QByteArray name = QFile::encodeName(path);
#ifdef Q_OS_WIN
    const int fd = ::_open(name.constData(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, 0644);
#else
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
#endif
    if (fd < 0)
        return fail(error, systemError());
    qint64 done = 0;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop resumes at `done`; a return of 0 counts
    // as a failure so the loop cannot spin.
    while (done < data.size()) {
#ifdef Q_OS_WIN
        const int n = ::_write(fd, data.constData() + done, static_cast<unsigned>(data.size() - done));
#else
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
#endif
        if (n <= 0) {
            ok = fail(error, systemError());
            break;
        }
        done += n;
    }
#ifdef Q_OS_WIN
    if (ok && ::_commit(fd) != 0)
        ok = fail(error, systemError());
    ::_close(fd);
#else
    if (ok && ::fsync(fd) != 0)
        ok = fail(error, systemError());
    // A failed close is reported only when nothing failed before it, so the first reason is the
    // one kept.
    if (::close(fd) != 0 && ok)
        ok = fail(error, systemError());
#endif
    return ok;
}

bool DurableAppend::closeTornLine(const QString& path, qint64* torn_bytes, QString* error) {
    if (torn_bytes)
        *torn_bytes = 0;
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, file.errorString());
    const qint64 size = file.size();
    if (size == 0)
        return true;
    // The torn line is what follows the last newline; read backwards in blocks to find it.
    qint64 pos = size;
    qint64 torn = -1;
    constexpr qint64 kBlock = 4096;
    while (pos > 0 && torn < 0) {
        const qint64 start = std::max<qint64>(0, pos - kBlock);
        if (!file.seek(start))
            return fail(error, file.errorString());
        const QByteArray block = file.read(pos - start);
        if (block.size() != pos - start)
            return fail(error, file.errorString());
        const int nl = block.lastIndexOf('\n');
        // Example: "ab\ncd" has size 5, and the one block finds its newline at 2, so torn = 5 - 3
        // = 2; a file that ends in a newline gives 0.
        if (nl >= 0)
            torn = size - (start + nl + 1);
        pos = start;
    }
    if (torn < 0)
        torn = size; // no newline at all: the whole file is one torn line
    file.close();
    if (torn_bytes)
        *torn_bytes = torn;
    return torn == 0 || append(path, QByteArrayLiteral("\n"), error);
}

} // namespace platform
