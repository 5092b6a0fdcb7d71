#include "report_render.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace report_render {

namespace {

const QColor kPass(0, 200, 0);
const QColor kFail(200, 0, 0);
const QColor kLine(0, 0, 255);
const QColor kGrid(220, 220, 220);

QString num(double v, int decimals = 1) {
    return QString::number(v, 'f', decimals);
}

/// Where one chart goes and its title.
void frame(QPainter& p, const QRect& area, const QString& title) {
    p.setPen(Qt::black);
    p.setFont(QFont(QStringLiteral("Times New Roman"), 14, QFont::Bold));
    p.drawText(area.adjusted(0, 0, 0, -area.height() + 30), Qt::AlignHCenter | Qt::AlignVCenter, title);
}

void pareto(QPainter& p, const QRect& area, const station::StationReport& r) {
    frame(p, area, QStringLiteral("Failures by first failing step"));
    const QRect plot = area.adjusted(60, 55, -50, -70);
    p.setPen(kGrid);
    p.drawRect(plot);
    if (r.failures.empty()) {
        p.setPen(Qt::darkGray);
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("no failures"));
        return;
    }
    const int most = r.failures.front().count;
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
        const int h = qRound(plot.height() * f.count / double(most));
        const QRectF bar(plot.left() + i * slot + slot * 0.15, plot.bottom() - h, slot * 0.7, h);
        p.fillRect(bar, kFail);
        p.setPen(Qt::black);
        p.drawText(QRectF(bar.left() - 10, bar.top() - 18, bar.width() + 20, 16), Qt::AlignCenter,
                   QString::number(f.count));
        p.drawText(QRectF(plot.left() + i * slot, plot.bottom() + 4, slot, 40), Qt::AlignHCenter | Qt::TextWordWrap,
                   f.step);
        sum += f.count;
        const QPointF at(plot.left() + (i + 0.5) * slot, plot.bottom() - plot.height() * sum / double(total));
        if (i == 0)
            cumulative.moveTo(at);
        else
            cumulative.lineTo(at);
    }
    p.setPen(QPen(kLine, 2));
    p.drawPath(cumulative);
    p.drawText(QRect(plot.right() + 4, plot.top() - 7, 46, 14), Qt::AlignLeft, QStringLiteral("100 %"));
    p.drawText(QRect(plot.left(), plot.top() - 22, plot.width(), 14), Qt::AlignRight,
               QStringLiteral("cumulative share of failures"));
    p.setPen(Qt::black);
    p.drawText(QRect(area.left(), plot.top() - 6, 55, 14), Qt::AlignRight, QString::number(most));
    p.drawText(QRect(area.left(), plot.bottom() - 8, 55, 14), Qt::AlignRight, QStringLiteral("0"));
}

void hourly(QPainter& p, const QRect& area, const station::StationReport& r) {
    frame(p, area, QStringLiteral("Yield by hour (UTC)"));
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
    if (r.hourly.empty()) {
        p.setPen(Qt::darkGray);
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("no records"));
        return;
    }
    const int n = static_cast<int>(r.hourly.size());
    const double slot = plot.width() / double(n);
    const int label_every = std::max(1, n / 12);
    for (int i = 0; i < n; ++i) {
        const auto& h = r.hourly[static_cast<std::size_t>(i)];
        const double yield = h.units ? double(h.passed) / h.units : 0;
        const int height = qRound(plot.height() * yield);
        const QRectF bar(plot.left() + i * slot + slot * 0.1, plot.bottom() - height, slot * 0.8, height);
        p.fillRect(bar, yield >= 0.95 ? kPass : QColor(255, 100, 0));
        if (n <= 24) {
            p.setPen(Qt::black);
            p.drawText(QRectF(bar.left() - 10, bar.top() - 18, bar.width() + 20, 16), Qt::AlignCenter,
                       QStringLiteral("%1 %").arg(num(100 * yield, 0)));
        }
        if (i % label_every == 0) {
            p.setPen(Qt::black);
            p.drawText(QRectF(plot.left() + i * slot - 20, plot.bottom() + 4, slot + 40, 32), Qt::AlignHCenter,
                       h.start.toString(QStringLiteral("MM-dd\nHH:00")));
        }
    }
}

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
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    pareto(p, QRect(0, 10, kWidth / 2, kHeight - 10), report);
    hourly(p, QRect(kWidth / 2, 10, kWidth / 2, kHeight - 10), report);
    return image;
}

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
    if (!png.isEmpty())
        h += QStringLiteral("<img alt=\"failures and hourly yield\" src=\"data:image/png;base64,%1\">\n")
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
    h += QStringLiteral("</table>\n<h2>By hour (UTC)</h2><table>\n") + row({"hour", "units", "passed"}, true);
    for (const auto& x : r.hourly)
        h += row({x.start.toString(QStringLiteral("yyyy-MM-dd HH:00")), QString::number(x.units),
                  QString::number(x.passed)});
    return h + QStringLiteral("</table>\n</body></html>\n");
}

} // namespace report_render
