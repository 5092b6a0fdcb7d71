#pragma once

#include "log_sink.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <vector>

class Texts;

namespace dfu {

/// The download log: numbered step headings, indented parameter and result lines, and a time tail
/// (seconds since the last timed line, seconds since the start of the record). Each line is one rich-text
/// fragment for the sink. Safe to use from the download worker and the user-interface thread at once.
class LogControl {
public:
    /// The sink, the texts and the clock outlive the log; only the clock's steady seconds are used.
    LogControl(LogSink& sink, const Texts& texts, LogClock clock = LogClock::system());

    /// Line number back to 1; start and last time = now.
    void setStartRecord();
    double getLastTime() const;
    void setLastTime(double t);

    /// One line: `head` 1 a numbered heading (size 4, bold), 2 or more a line under it with one "--" per
    /// level above 2, 0 the texts alone. Missing colours are black, missing bold flags false. `tail` adds
    /// the time tail and makes now the last time.
    void setLogView(const QStringList& txts, const QList<QColor>& colors = {},
                    const std::vector<std::optional<bool>>& bolds = {}, int head = 0, bool tail = false);
    /// The same with the text of a language key as the only text.
    void setLogKeyView(const char* key, const QColor& color = palette::kText, bool bold = false, int head = 0,
                       bool tail = false);
    /// Empties the log.
    void clear();

    /// Seconds as the tail writes them: three decimals, trailing zeros and point removed.
    static QString secondsText(double seconds);

private:
    LogSink& m_sink;
    const Texts& m_texts;
    const LogClock m_clock;
    mutable std::mutex m_mutex;
    int m_line = 1;
    double m_start_time = 0.0;
    double m_last_time = 0.0;
};

} // namespace dfu
