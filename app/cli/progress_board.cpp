/*
 * Keeps one row per device and shows progress in the output's mode. On an interactive output, each
 * change only marks the board dirty, and a timer redraws all rows in place every kRedrawMs. In
 * JSON and plain modes, changes are written at once, limited to new percents, new tenths or new
 * steps. finish stops the timer and draws one last time.
 */
#include "progress_board.h"

#include "cli_output.h"

#include <QJsonObject>

#include <algorithm>

ProgressBoard::ProgressBoard(CliOutput& out, const QStringList& devices, QObject* parent)
    : QObject(parent), m_out(out) {
    for (const QString& d : devices)
        m_rows.push_back({d, 0, -1, QString()});
    // Only the interactive board runs the timer. It draws once right away so the rows appear
    // before any progress comes in.
    if (m_out.interactive()) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_dirty)
                draw();
        });
        m_timer.start(kRedrawMs);
        draw();
    }
}

QString ProgressBoard::bar(int percent, int width) {
    const int p = std::clamp(percent, 0, 100);
    // Integer division rounds down: 45% of 30 gives 13 '#' and 17 '-'.
    const int filled = p * width / 100;
    return QStringLiteral("[") + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-')) +
           QStringLiteral("] ") + QStringLiteral("%1%").arg(p, 3);
}

QString ProgressBoard::label(const Row& row) const {
    // Boot loader paths can be long and alike; the bar line shows the part where they differ.
    constexpr int kMax = 40;
    constexpr int kContext = 12;
    if (row.device.size() <= kMax)
        return row.device;
    // differ ends as the length of the shortest common prefix with any other row's path.
    int differ = row.device.size();
    for (const Row& other : m_rows) {
        if (&other == &row)
            continue;
        int i = 0;
        while (i < row.device.size() && i < other.device.size() && row.device[i] == other.device[i])
            ++i;
        differ = std::min(differ, i);
    }
    if (differ >= row.device.size())
        differ = 0; // alone, or the same path twice: the start names it best
    // Starts kContext characters before the first differing character, but never so late that
    // fewer than kMax-3 characters remain. Example: a 60-character path with differ 10 gives from
    // 0 and 37 characters, plus "..." at the end, 40 in all.
    const int from = std::max(0, std::min(differ - kContext, row.device.size() - (kMax - 3)));
    QString text = row.device.mid(from, kMax - 3 * ((from > 0) + 1));
    if (from > 0)
        text.prepend(QStringLiteral("..."));
    if (from + text.size() < row.device.size())
        text += QStringLiteral("...");
    return text;
}

void ProgressBoard::setPercent(int row, int percent) {
    Row& r = m_rows.at(static_cast<size_t>(row));
    r.percent = percent;
    if (m_out.interactive()) {
        m_dirty = true;
    } else if (m_out.json()) {
        // JSON mode writes one object per changed percent. Repeated calls with the same value
        // write nothing.
        if (percent != r.reported) {
            r.reported = percent;
            m_out.object({{QStringLiteral("event"), QStringLiteral("progress")},
                          {QStringLiteral("device"), r.device},
                          {QStringLiteral("percent"), percent}});
        }
    } else if (percent / 10 != r.reported) {
        r.reported = percent / 10;
        m_out.line(QStringLiteral("%1: %2%").arg(r.device).arg(percent));
    }
}

void ProgressBoard::setStep(int row, const QString& step) {
    Row& r = m_rows.at(static_cast<size_t>(row));
    if (r.step == step)
        return;
    r.step = step;
    if (m_out.interactive())
        m_dirty = true;
    else if (m_out.json())
        m_out.object({{QStringLiteral("event"), QStringLiteral("step")},
                      {QStringLiteral("device"), r.device},
                      {QStringLiteral("step"), step}});
    else
        m_out.line(QStringLiteral("%1: %2").arg(r.device, step));
}

void ProgressBoard::setDone(int row, const QString& text) {
    // Outside interactive mode, the final text is stored but nothing is written.
    Row& r = m_rows.at(static_cast<size_t>(row));
    r.step = text;
    if (m_out.interactive())
        m_dirty = true;
}

void ProgressBoard::finish() {
    // Calling finish more than once has no further effect.
    if (m_finished)
        return;
    m_finished = true;
    m_timer.stop();
    if (m_out.interactive())
        draw();
}

void ProgressBoard::draw() {
    QString text;
    if (m_drawn)
        text += QStringLiteral("\x1b[%1A").arg(m_rows.size()); // back to the first row
    for (const Row& r : m_rows)
        text += QStringLiteral("\r\x1b[2K%1 %2 %3\n").arg(label(r), -40).arg(bar(r.percent), r.step);
    m_out.raw(text);
    m_drawn = true;
    m_dirty = false;
}
