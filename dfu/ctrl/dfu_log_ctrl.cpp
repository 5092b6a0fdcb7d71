/*
 * Builds each log line as rich-text fragments joined into one string and hands it to the sink. A
 * mutex guards the line counter and both timestamps, and the clock is always read outside it.
 * setStartRecord restarts numbering and timing, and each tailed line measures from the previous
 * tailed line and from the record start, then moves the last time to now.
 */
#include "dfu_log_ctrl.h"

#include "markup.h"
#include "texts.h"

namespace dfu {

namespace {
const QColor kTailGrey(100, 100, 100);
} // namespace

LogControl::LogControl(LogSink& sink, const Texts& texts, LogClock clock)
    : m_sink(sink), m_texts(texts), m_clock(std::move(clock)) {
    // Both times start here, so a tail written before any setStartRecord measures from
    // construction.
    m_start_time = m_last_time = m_clock.seconds();
}

void LogControl::setStartRecord() {
    // The clock is read before locking, so the mutex covers only the three assignments.
    const double now = m_clock.seconds();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_line = 1;
    m_start_time = now;
    m_last_time = now;
}

double LogControl::getLastTime() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last_time;
}

void LogControl::setLastTime(double t) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_last_time = t;
}

QString LogControl::secondsText(double seconds) {
    return Markup::getFloatText(seconds, 3);
}

void LogControl::setLogView(const QStringList& txts, const QList<QColor>& colors,
                            const std::vector<std::optional<bool>>& bolds, int head, bool tail) {
    QString line;
    int size = 3;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The number is read and advanced under the lock, so two threads never write the same
        // heading number: after setStartRecord the headings read "1. ", then "2. ".
        if (head == 1) {
            line = Markup::getHtmlStr(QString::number(m_line) + QStringLiteral(". "), palette::kEmphasis, 4, true);
            ++m_line;
            size = 4;
        } else if (head >= 2) {
            // head 2 gives ": => " and head 4 gives ": ----=> ".
            line = Markup::getHtmlStr(QStringLiteral(": ") + QStringLiteral("--").repeated(head - 2) +
                                          QStringLiteral("=> "),
                                      palette::kWarning);
        }
    }
    for (int i = 0; i < txts.size(); ++i) {
        const QColor color = i < colors.size() && colors.at(i).isValid() ? colors.at(i) : palette::kText;
        // A heading makes every fragment bold, whatever the flags say.
        const bool bold = head == 1 || (static_cast<size_t>(i) < bolds.size() && bolds[i].value_or(false));
        line += Markup::getHtmlStr(txts.at(i), color, size, bold);
    }
    if (tail) {
        const double now = m_clock.seconds();
        double since_last = 0.0;
        double since_start = 0.0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // With start 10.0, last 12.5 and now 13.0, the tail shows 0.5 s since the last line
            // and 3 s since the start.
            since_last = now - m_last_time;
            since_start = now - m_start_time;
            m_last_time = now;
        }
        line += Markup::getHtmlStr(QStringLiteral(" (") + secondsText(since_last) + QStringLiteral("s, ") +
                                       secondsText(since_start) + QStringLiteral("s)"),
                                   kTailGrey);
    }
    m_sink.append(line, false);
}

void LogControl::setLogKeyView(const char* key, const QColor& color, bool bold, int head, bool tail) {
    setLogView({m_texts.str(key)}, {color}, {bold}, head, tail);
}

void LogControl::clear() {
    // An empty text with the clear flag set empties the sink; setLogView passes false to append
    // instead.
    m_sink.append(QString(), true);
}

} // namespace dfu
