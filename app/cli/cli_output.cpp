/*
 * Writes results either as text lines or as compact JSON lines, chosen by the json flag, which
 * `line` and `object` each check. Notes go to the error stream. Every write is flushed at once, so
 * a reader on a pipe sees each line as soon as it is made.
 */
#include "cli_output.h"

#include <QJsonDocument>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// A non-null `terminal` overrides detection. Elsewhere than Unix, with no override, the output
// counts as not a terminal.
CliOutput::CliOutput(std::FILE* out, std::FILE* err, const bool* terminal) : m_out(out), m_err(err) {
    if (terminal) {
        m_terminal = *terminal;
    } else {
#ifdef Q_OS_UNIX
        m_terminal = ::isatty(::fileno(out)) == 1;
#endif
    }
}

void CliOutput::line(const QString& text) {
    if (m_json)
        return;
    std::fputs(text.toLocal8Bit().constData(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

void CliOutput::object(const QJsonObject& obj) {
    if (!m_json)
        return;
    std::fputs(QJsonDocument(obj).toJson(QJsonDocument::Compact).constData(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

void CliOutput::raw(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), m_out);
    std::fflush(m_out);
}

// `object` does nothing in text mode, so there the error appears only on the error stream.
void CliOutput::error(const QString& text) {
    note(text);
    object({{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("message"), text}});
}

void CliOutput::note(const QString& text) {
    std::fprintf(m_err, "%s: %s\n", programName(), text.toLocal8Bit().constData());
    std::fflush(m_err);
}
