#pragma once

// Reading a PDF back with poppler-utils (pdftotext, pdfinfo, pdffonts), as a person would look at it.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace pdf_tools {

inline bool present() {
    for (const char* tool : {"pdftotext", "pdfinfo", "pdffonts"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return false;
    return true;
}

/// The standard output of a tool run on `args`; empty when it failed.
inline QString run(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(QStandardPaths::findExecutable(tool), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

/// The text of page `page` (from 1; 0 for all pages), laid out as on the page with `layout`.
inline QString text(const QString& path, int page = 0, bool layout = true) {
    QStringList args;
    if (layout)
        args << "-layout";
    if (page > 0)
        args << "-f" << QString::number(page) << "-l" << QString::number(page);
    return run("pdftotext", args << path << "-");
}

inline int pages(const QString& path) {
    for (const QString& line : run("pdfinfo", {path}).split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return 0;
}

/// The font lines of pdffonts (after its two header lines).
inline QStringList fonts(const QString& path) {
    return run("pdffonts", {path}).split('\n', Qt::SkipEmptyParts).mid(2);
}

/// The last line of a page's text that is not blank.
inline QString lastLine(const QString& page_text) {
    const QStringList lines = page_text.split('\n', Qt::SkipEmptyParts);
    for (int i = lines.size() - 1; i >= 0; --i)
        if (!lines[i].trimmed().isEmpty())
            return lines[i].trimmed();
    return QString();
}

inline bool save(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace pdf_tools
