#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdio>

/// Where a command's results go: human-readable lines or one JSON object per line on the output, errors
/// on the error stream, each prefixed with the program name. The output's kind (terminal or not) decides
/// whether progress is drawn as bars. User-interface thread only.
class CliOutput {
public:
    /// `out` and `err` stay open while the output is used; `terminal` null asks the system about `out`.
    explicit CliOutput(std::FILE* out = stdout, std::FILE* err = stderr, const bool* terminal = nullptr);

    void setJson(bool json) { m_json = json; }
    /// Plain lines even on a terminal (when other lines would break the bars' redrawing).
    void setPlain() { m_terminal = false; }
    bool json() const { return m_json; }
    /// True when the output is a terminal and not in JSON mode: progress bars may be drawn.
    bool interactive() const { return m_terminal && !m_json; }

    /// One line of human-readable output (ignored in JSON mode).
    void line(const QString& text);
    /// One JSON object on a line (ignored in human mode).
    void object(const QJsonObject& obj);
    /// Text written as it is (progress drawing), flushed at once.
    void raw(const QString& text);
    /// "vemo52x: TEXT" on the error stream; in JSON mode also {"event":"error","message":TEXT} on the output.
    void error(const QString& text);
    /// "vemo52x: TEXT" on the error stream only.
    void note(const QString& text);

    static const char* programName() { return "vemo52x"; }

private:
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_terminal = false;
    bool m_json = false;
};
