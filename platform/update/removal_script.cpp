/*
 * Builds the text of the two scripts that delete the old program and returns nothing for any input
 * that could break the script's quoting. The batch text is put together from fixed lines and the
 * checked paths, while the sh text single-quotes every path with shQuote.
 */
#include "removal_script.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

namespace removal_script {

namespace {

/// Safe inside double quotes of a batch line: cmd expands '%' even there, and '"' or a line break
/// would end the quoted word.
bool batQuotable(const QString& path) {
    // An empty path would give an empty quoted word, so it is refused.
    if (path.isEmpty())
        return false;
    // Rejects quotes, percent signs, every control character below 0x20 (CR and LF among them) and
    // DEL.
    for (const QChar c : path)
        if (c == QLatin1Char('"') || c == QLatin1Char('%') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

} // namespace

std::optional<QString> batText(const QString& target, const QString& delay_name, const QString& script_path,
                               Target kind) {
    // The delay name appears unquoted in echo, call and del lines, so only letters, digits, '_'
    // and '-' before ".vbs" are allowed.
    static const QRegularExpression plain_name(QStringLiteral("^[A-Za-z0-9_-]+\\.vbs$"));
    if (!batQuotable(target) || !batQuotable(script_path) || !plain_name.match(delay_name).hasMatch())
        return std::nullopt;
    // %path% expands to the target together with its double quotes, so these commands stay quoted.
    const QString remove =
        kind == Folder ? QStringLiteral("        rmdir /S /Q %path%") : QStringLiteral("        del %path%");
    // The loop tries up to 200 times: delete the target if it exists, and if it still exists call
    // the VBScript that sleeps 100 ms; %%i is doubled as a batch file requires.
    QStringList lines{
        QStringLiteral("@echo off"),
        QStringLiteral("set path=\"%1\"").arg(target),
        QStringLiteral("echo Wscript.sleep 100 > ") + delay_name,
        QStringLiteral("for /l %%i in (1,1,200) do ("),
        QStringLiteral("    if exist %path% ("),
        remove,
        QStringLiteral("        if exist %path% call ") + delay_name,
        QStringLiteral("    )"),
        QStringLiteral(")"),
    };
    // A folder gets one more rmdir after the loop.
    if (kind == Folder)
        lines << QStringLiteral("        rmdir /S /Q %path%");
    lines << QStringLiteral("del ") + delay_name << QStringLiteral("del \"") + script_path + QLatin1Char('"')
          << QStringLiteral("exit");
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString shQuote(const QString& text) {
    QString q = text;
    // Example: it's becomes 'it'\''s'.
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

std::optional<QString> shText(const QString& target, const QString& script_path, qint64 pid, Target kind) {
    // Only absolute paths without a NUL character are used.
    const auto usable = [](const QString& p) { return p.startsWith(QLatin1Char('/')) && !p.contains(QChar(0)); };
    // Cleaning catches roots in disguise: "/tmp/.." cleans to "/" and is refused.
    if (!usable(target) || !usable(script_path) || QDir::cleanPath(target) == QLatin1String("/") || pid <= 0)
        return std::nullopt;
    const QString remove =
        kind == Folder ? QStringLiteral("rm -rf -- \"$target\"") : QStringLiteral("rm -f -- \"$target\"");
    // kill -0 only tests whether the process exists; the target is removed only once the process
    // is gone, the script itself in any case, and "--" keeps paths from being taken as options.
    const QStringList lines{
        QStringLiteral("#!/bin/sh"),
        QStringLiteral("# Removes the old version once its program has ended, then this script."),
        QStringLiteral("pid=%1").arg(pid),
        QStringLiteral("target=") + shQuote(target),
        QStringLiteral("i=0"),
        QStringLiteral("while [ \"$i\" -lt 200 ] && kill -0 \"$pid\" 2>/dev/null; do"),
        QStringLiteral("    sleep 0.1"),
        QStringLiteral("    i=$((i + 1))"),
        QStringLiteral("done"),
        QStringLiteral("if ! kill -0 \"$pid\" 2>/dev/null; then"),
        QStringLiteral("    ") + remove,
        QStringLiteral("fi"),
        QStringLiteral("rm -f -- ") + shQuote(script_path),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace removal_script
