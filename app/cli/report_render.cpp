/*
 * Draws a station report for people in two ways: as one fixed-size picture, and as a one-page HTML
 * report built from that picture's PNG bytes and the report's tables. In the picture, the left
 * half holds a Pareto chart of failures and the right half holds yield over time. A line of the
 * units the charts leave out runs along the bottom. The helpers in the unnamed namespace split the
 * work: frame writes each chart's title, series regroups the time bins, and row builds escaped
 * table rows. picture and page do not depend on each other, and page embeds whatever bytes it is
 * given.
 */
#include "report_render.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <iterator>
#include <map>

namespace report_render {

namespace {

// The shared colours: green bars for bins at or above 95 % yield, red failure bars, the blue
// cumulative line and the light grid.
const QColor kPass(0, 200, 0);
const QColor kFail(200, 0, 0);
const QColor kLine(0, 0, 255);
const QColor kGrid(220, 220, 220);

// Fixed-point text with the given number of decimals, e.g. num(97.46) is "97.5" and num(97.46, 0)
// is "97".
QString num(double v, int decimals = 1) {
    return QString::number(v, 'f', decimals);
}

/// Where one chart goes and its title.
void frame(QPainter& p, const QRect& area, const QString& title) {
    p.setPen(Qt::black);
    p.setFont(QFont(QStringLiteral("Times New Roman"), 14, QFont::Bold));
    // The title band is the top 30 pixels of the area: shrinking the bottom by the area's height
    // minus 30 leaves a 30-pixel strip at area.top().
    p.drawText(area.adjusted(0, 0, 0, -area.height() + 30), Qt::AlignHCenter | Qt::AlignVCenter, title);
}

// The tallest bar takes the first entry's count, so bars fit the plot only when r.failures runs
// largest first. The cumulative line divides by the total over all entries, so with more than 12
// steps it stops short of 100 %. For counts 6, 3 and 1 the total is 10, and the points sit at 60
// %, 90 % and 100 %.
void pareto(QPainter& p, const QRect& area, const station::StationReport& r) {
    frame(p, area, QStringLiteral("Failures by first failing step"));
    // The margins leave 60 pixels left for the axis numbers, 55 on top for the title and caption,
    // 50 right for the "100 %" mark and 70 below for step names.
    const QRect plot = area.adjusted(60, 55, -50, -70);
    p.setPen(kGrid);
    p.drawRect(plot);
    if (r.failures.empty()) {
        p.setPen(Qt::darkGray);
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("no failures"));
        return;
    }
    const int most = r.failures.front().count;
    // At most 12 bars are drawn, each in an equal slot of the plot's width.
    const int n = std::min<int>(static_cast<int>(r.failures.size()), 12);
    const double slot = plot.width() / double(n);
    int total = 0;
    for (const auto& f : r.failures)
        total += f.count;
    QPainterPath cumulative;
    int sum = 0;
    p.setFont(QFont(QStringLiteral("Times New Roman"), 10));
    for (int i = 0; i < n; ++i) {
        const auto& f = r.failures[static_cast<std::size_t>(i)];
        // In picture the plot is 490 - 55 - 70 = 365 pixels high, so with most 6 and count 3 this
        // gives qRound(182.5) = 183.
        const int h = qRound(plot.height() * f.count / double(most));
        // Each bar fills the middle 70 % of its slot, leaving 15 % of the slot on each side.
        const QRectF bar(plot.left() + i * slot + slot * 0.15, plot.bottom() - h, slot * 0.7, h);
        p.fillRect(bar, kFail);
        p.setPen(Qt::black);
        p.drawText(QRectF(bar.left() - 10, bar.top() - 18, bar.width() + 20, 16), Qt::AlignCenter,
                   QString::number(f.count));
        p.drawText(QRectF(plot.left() + i * slot, plot.bottom() + 4, slot, 40), Qt::AlignHCenter | Qt::TextWordWrap,
                   f.step);
        sum += f.count;
        // The cumulative point sits above the slot's centre, at the share of all failures counted
        // so far.
        const QPointF at(plot.left() + (i + 0.5) * slot, plot.bottom() - plot.height() * sum / double(total));
        if (i == 0)
            cumulative.moveTo(at);
        else
            cumulative.lineTo(at);
    }
    p.setPen(QPen(kLine, 2));
    p.drawPath(cumulative);
    // The top edge of the plot stands for 100 % of the cumulative share, so its label is placed
    // level with plot.top().
    p.drawText(QRect(plot.right() + 4, plot.top() - 7, 46, 14), Qt::AlignLeft, QStringLiteral("100 %"));
    p.drawText(QRect(plot.left(), plot.top() - 22, plot.width(), 14), Qt::AlignRight,
               QStringLiteral("cumulative share of failures"));
    p.setPen(Qt::black);
    // The left axis is labelled only at its ends: the largest count at the top and 0 at the
    // bottom.
    p.drawText(QRect(area.left(), plot.top() - 6, 55, 14), Qt::AlignRight, QString::number(most));
    p.drawText(QRect(area.left(), plot.bottom() - 8, 55, 14), Qt::AlignRight, QStringLiteral("0"));
}

/// The bins of the report summed over its stations, and each station's, in time order.
struct TimeSeries {
    // Distinct bin starts in ascending order, one per position.
    std::vector<QDateTime> starts;
    // Parallel to starts: the units and passed summed over every station for that bin.
    std::vector<std::pair<int, int>> total; ///< units, passed
    // Per station name, its own bins by start; a station can lack some of the starts.
    std::map<QString, std::map<QDateTime, std::pair<int, int>>> stations;
};

// The std::map keys put the starts in time order whatever the order of r.over_time. Bins repeated
// for the same station and start add up rather than replace each other.
TimeSeries series(const station::StationReport& r) {
    TimeSeries t;
    std::map<QDateTime, std::pair<int, int>> total;
    for (const auto& b : r.over_time) {
        auto& sum = total[b.start];
        sum.first += b.units;
        sum.second += b.passed;
        auto& one = t.stations[b.station][b.start];
        one.first += b.units;
        one.second += b.passed;
    }
    for (const auto& b : total) {
        t.starts.push_back(b.first);
        t.total.push_back(b.second);
    }
    return t;
}

QString binLabel(const station::StationReport& r, const QDateTime& start) {
    // Two-line axis labels: hour bins show month-day over the hour, and any other width shows the
    // year over month-day.
    return start.toString(r.bin == station::StationReport::BinWidth::Hour ? QStringLiteral("MM-dd\nHH:00")
                                                                          : QStringLiteral("yyyy\nMM-dd"));
}

// The station lines cycle through these colours, so a sixth station reuses the first colour.
const QColor kStationColours[] = {QColor(0, 0, 255), QColor(160, 0, 160), QColor(0, 140, 140), QColor(120, 80, 0),
                                  QColor(90, 90, 90)};

void overTime(QPainter& p, const QRect& area, const station::StationReport& r) {
    frame(p, area, QStringLiteral("Yield by %1 (UTC)").arg(r.binName()));
    // There is a smaller right margin than the Pareto chart, since nothing is labelled on this
    // chart's right side.
    const QRect plot = area.adjusted(60, 55, -20, -70);
    p.setPen(kGrid);
    p.drawRect(plot);
    p.setFont(QFont(QStringLiteral("Times New Roman"), 10));
    for (int pct : {0, 50, 100}) {
        const int y = plot.bottom() - plot.height() * pct / 100;
        p.setPen(kGrid);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(Qt::black);
        p.drawText(QRect(area.left(), y - 7, 55, 14), Qt::AlignRight, QStringLiteral("%1 %").arg(pct));
    }
    const TimeSeries t = series(r);
    if (t.starts.empty()) {
        p.setPen(Qt::darkGray);
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("no records"));
        return;
    }
    const int n = static_cast<int>(t.starts.size());
    const double slot = plot.width() / double(n);
    // Thins the axis labels to about 12, e.g. 48 bins label every 4th bin (0, 4, 8 …), and 23 bins
    // or fewer label every bin.
    const int label_every = std::max(1, n / 12);
    // A bin with zero units counts as 0 yield instead of dividing by zero.
    const auto yieldOf = [](const std::pair<int, int>& b) { return b.first ? double(b.second) / b.first : 0; };
    for (int i = 0; i < n; ++i) {
        const double yield = yieldOf(t.total[static_cast<std::size_t>(i)]);
        const int height = qRound(plot.height() * yield);
        const QRectF bar(plot.left() + i * slot + slot * 0.1, plot.bottom() - height, slot * 0.8, height);
        p.fillRect(bar, yield >= 0.95 ? kPass : QColor(255, 100, 0));
        // Percent labels appear only for 24 bins or fewer and a single station; with several
        // stations, the lines and legend would cover them.
        if (n <= 24 && t.stations.size() == 1) {
            p.setPen(Qt::black);
            p.drawText(QRectF(bar.left() - 10, bar.top() - 18, bar.width() + 20, 16), Qt::AlignCenter,
                       QStringLiteral("%1 %").arg(num(100 * yield, 0)));
        }
        if (i % label_every == 0) {
            p.setPen(Qt::black);
            p.drawText(QRectF(plot.left() + i * slot - 20, plot.bottom() + 4, slot + 40, 32), Qt::AlignHCenter,
                       binLabel(r, t.starts[static_cast<std::size_t>(i)]));
        }
    }
    if (t.stations.size() < 2)
        return;
    // Several stations: each one's yield as a line over the line's bars, named in a legend.
    int k = 0;
    for (const auto& s : t.stations) {
        const QColor colour = kStationColours[k % int(std::size(kStationColours))];
        QPainterPath path;
        bool started = false;
        for (int i = 0; i < n; ++i) {
            // A bin this station lacks is skipped, so its line joins the neighbouring points
            // across the gap.
            const auto at = s.second.find(t.starts[static_cast<std::size_t>(i)]);
            if (at == s.second.end())
                continue;
            const QPointF point(plot.left() + (i + 0.5) * slot, plot.bottom() - plot.height() * yieldOf(at->second));
            if (started)
                path.lineTo(point);
            else
                path.moveTo(point);
            started = true;
            p.setPen(QPen(colour, 2));
            p.drawEllipse(point, 2.5, 2.5);
        }
        p.setPen(QPen(colour, 2));
        p.drawPath(path);
        // The legend entries sit 105 pixels wide, 110 apart, along the band above the plot, each
        // with a colour sample and the name.
        const QRect legend(plot.left() + 8 + 110 * k, plot.top() - 22, 105, 14);
        p.drawLine(legend.left(), legend.center().y(), legend.left() + 16, legend.center().y());
        p.setPen(Qt::black);
        p.drawText(legend.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   s.first.isEmpty() ? QStringLiteral("-") : s.first);
        ++k;
    }
}

// Every cell goes through HTML escaping, so a step or file name cannot add markup to the page.
QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

QString row(const QStringList& cells, bool head = false) {
    const QString tag = head ? QStringLiteral("th") : QStringLiteral("td");
    QString s = QStringLiteral("<tr>");
    for (const QString& c : cells)
        s += QStringLiteral("<%1>%2</%1>").arg(tag, escaped(c));
    return s + QStringLiteral("</tr>\n");
}

} // namespace

QImage picture(const station::StationReport& report) {
    // Splits the picture into two chart halves under a 10-pixel top margin. The note of left-out
    // units goes in the bottom 22 pixels, inside the charts' bottom margins.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    pareto(p, QRect(0, 10, kWidth / 2, kHeight - 10), report);
    overTime(p, QRect(kWidth / 2, 10, kWidth / 2, kHeight - 10), report);
    // What the charts leave out, said under them.
    QStringList left_out;
    if (report.abandoned > 0)
        left_out << QStringLiteral("abandoned %1 (stopped by the operator: not failures)").arg(report.abandoned);
    if (report.unreadable > 0)
        left_out << QStringLiteral("unreadable %1 (left out)").arg(report.unreadable);
    if (!left_out.isEmpty()) {
        p.setPen(Qt::black);
        p.setFont(QFont(QStringLiteral("Times New Roman"), 11));
        p.drawText(QRect(10, kHeight - 22, kWidth - 20, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   left_out.join(QStringLiteral("    ")));
    }
    return image;
}

// Assembles the page as one string: a summary, the embedded picture when bytes are given, then the
// failure, RF figure, pace and firmware tables, a per-station table, and the time bins.
QString page(const station::StationReport& r, const QByteArray& png) {
    QString h = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Line report</title>\n"
                               "<style>body{font-family:'Times New Roman',serif;margin:2em}"
                               "table{border-collapse:collapse;margin:1em 0}td,th{border:1px solid #ccc;"
                               "padding:2px 8px;text-align:right}th{background:#eee}</style></head><body>\n"
                               "<h1>Line report</h1>\n");
    h += QStringLiteral("<p>%1 units, %2 records, %3 retests. First-pass yield <b>%4 %</b>, final yield "
                        "<b>%5 %</b>.</p>\n")
             .arg(r.units)
             .arg(r.records)
             .arg(r.retests)
             .arg(num(r.firstPassYield()), num(r.finalYield()));
    // Abandoned units are always stated, even at zero; unreadable ones appear only when there are
    // some.
    h += QStringLiteral("<p id=\"abandoned\">Abandoned (stopped by the operator, not failures): %1.</p>\n")
             .arg(r.abandoned);
    if (r.unreadable > 0)
        h += QStringLiteral("<p id=\"unreadable\">Unreadable (no record, or numbers out of range; left out): "
                            "%1.</p>\n")
                 .arg(r.unreadable);
    // The picture goes inline as a base64 data URI, so the page is a single file; an empty array
    // leaves the image out.
    if (!png.isEmpty())
        h += QStringLiteral("<img alt=\"failures and yield over time\" src=\"data:image/png;base64,%1\">\n")
                 .arg(QString::fromLatin1(png.toBase64()));
    h += QStringLiteral("<h2>Failures by first failing step</h2><table>\n") + row({"step", "units"}, true);
    for (const auto& f : r.failures)
        h += row({f.step, QString::number(f.count)});
    h += QStringLiteral("</table>\n<h2>RF figures</h2><table>\n") +
         row({"test", "figure", "units", "median", "p5", "p95"}, true);
    for (const auto& f : r.figures)
        h += row({f.test, f.figure, QString::number(f.count), num(f.median, 2), num(f.p5, 2), num(f.p95, 2)});
    h += QStringLiteral("</table>\n<h2>Pace</h2><table>\n") +
         row({"station", "fixture", "units", "hours", "units/h"}, true);
    for (const auto& p : r.pace)
        h += row({p.station, QString::number(p.fixture), QString::number(p.units), num(p.hours, 2), num(p.per_hour)});
    h += QStringLiteral("</table>\n<h2>Firmware</h2><table>\n") + row({"file", "CRC-32", "units"}, true);
    for (const auto& f : r.firmware)
        h += row({f.file, f.crc32, QString::number(f.units)});
    h += QStringLiteral("</table>\n");
    // The per-station table and the station column of the time table appear only with more than
    // one station.
    const bool several = r.stations.size() > 1;
    if (several) {
        h += QStringLiteral("<h2>By station</h2><table>\n") + row({"station", "tests", "passed", "yield"}, true);
        for (const auto& s : r.stations)
            h += row({s.station, QString::number(s.units), QString::number(s.passed),
                      num(s.units ? 100.0 * s.passed / s.units : 0) + QStringLiteral(" %")});
        h += QStringLiteral("</table>\n");
    }
    h += QStringLiteral("<h2>By %1 (UTC)</h2><table>\n").arg(r.binName());
    QStringList head{r.binName()};
    if (several)
        head << QStringLiteral("station");
    h += row(head + QStringList{"units", "passed"}, true);
    // The bins are listed in the report's own order with a full date, unlike the chart labels.
    for (const auto& x : r.over_time) {
        QStringList cells{x.start.toString(r.bin == station::StationReport::BinWidth::Hour
                                               ? QStringLiteral("yyyy-MM-dd HH:00")
                                               : QStringLiteral("yyyy-MM-dd"))};
        if (several)
            cells << x.station;
        h += row(cells + QStringList{QString::number(x.units), QString::number(x.passed)});
    }
    return h + QStringLiteral("</table>\n</body></html>\n");
}

} // namespace report_render
