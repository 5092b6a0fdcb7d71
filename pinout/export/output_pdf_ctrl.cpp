/*
 * Draws a paged A3 report into an in-memory byte array and hands the finished bytes to the
 * injected writer only when the document is ended with keep. setSaveToFile creates the buffer, the
 * QPdfWriter on it and the painter, in that order. Every drawing method first checks through ready
 * that the painter is active, and on failure stores a message for lastError and returns false.
 * Text is measured on the PDF device once it exists, so fitting, elision and wrapping agree with
 * what is drawn. drawTable takes widths from columnWidths and heights from rowHeightOf, and starts
 * pages through drawPageHeadAndTail.
 */
#include "output_pdf_ctrl.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {
QFont makeFont(int pixels, bool bold) {
    // Chinese texts take a simplified-Chinese face where one is installed, not whatever CJK face the
    // system's fallback picks first (often the Japanese one, with other glyph shapes).
    // A list of families takes no substitutes, so the first is the face "Times New Roman" resolves to.
    static const QString times = QFontInfo(QFont(QStringLiteral("Times New Roman"))).family();
    QFont f(times);
    f.setFamilies(
        {times, QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("SimSun")});
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}
} // namespace

// Before a document starts, the page is A3 converted at DEF_DPI: 297 × 120 / 25.4 gives 1403 and
// 420 × 120 / 25.4 gives 1984 pixels, so layout figures can be asked early.
OutputPdfCtrl::OutputPdfCtrl(atomic_file::Writer writer)
    : m_writer_fn(std::move(writer)),
      m_page(static_cast<int>(A3_WIDTH * DEF_DPI / DEF_DPI_MM), static_cast<int>(A3_HEIGHT * DEF_DPI / DEF_DPI_MM)) {}

// An open document is ended without keep, so destruction never writes the file.
OutputPdfCtrl::~OutputPdfCtrl() {
    setSaveToFileEnd(false);
}

// Head and Title are 30-pixel bold, Tail 20-pixel bold and DefaultBold 16-pixel bold; Default and
// any other value fall through to 16-pixel regular.
QFont OutputPdfCtrl::font(Font f) const {
    switch (f) {
    case Font::Head:
        return makeFont(30, true);
    case Font::Tail:
        return makeFont(20, true);
    case Font::Title:
        return makeFont(30, true);
    case Font::DefaultBold:
        return makeFont(16, true);
    case Font::Default:
        break;
    }
    return makeFont(16, false);
}

int OutputPdfCtrl::textWidth(Font f, const QString& text) const {
    // Measured on the document itself once it exists, so widths match what is drawn.
    const QFontMetrics m = m_pdf ? QFontMetrics(font(f), m_pdf.get()) : QFontMetrics(font(f));
    return m.horizontalAdvance(text);
}

int OutputPdfCtrl::lineHeight(Font f) const {
    const QFontMetrics m = m_pdf ? QFontMetrics(font(f), m_pdf.get()) : QFontMetrics(font(f));
    return m.height();
}

void OutputPdfCtrl::setHeadText(const QString& text) {
    m_head_text = text;
}

// lastError is cleared first, so it reports only this call; an open document or an empty path
// fails before anything is created.
bool OutputPdfCtrl::setSaveToFile(const QString& path) {
    m_error.clear();
    if (m_painter) {
        m_error = QStringLiteral("a document is already open");
        return false;
    }
    if (path.isEmpty()) {
        m_error = QStringLiteral("no file name");
        return false;
    }
    m_path = path;
    m_bytes.clear();
    m_buffer = std::make_unique<QBuffer>(&m_bytes);
    m_buffer->open(QIODevice::WriteOnly);
    m_pdf = std::make_unique<QPdfWriter>(m_buffer.get());
    m_pdf->setResolution(DEF_DPI);
    m_pdf->setPageSize(QPageSize(QPageSize::A3));
    m_pdf->setPageOrientation(QPageLayout::Portrait);
    m_pdf->setPageMargins(QMarginsF(0, 0, 0, 0));
    m_pdf->setCreator(QStringLiteral("vemo52xToolBox"));
    m_pdf->setTitle(m_head_text);
    // From here on the page size is the pixel size of the real zero-margin A3 layout, and every
    // layout figure follows it.
    m_page = m_pdf->pageLayout().fullRectPixels(DEF_DPI).size();
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_pdf.get())) {
        m_error = QStringLiteral("the PDF document cannot be started");
        // Released in reverse order of creation, each object before the one it writes into.
        m_painter.reset();
        m_pdf.reset();
        m_buffer.reset();
        return false;
    }
    m_painter->setRenderHint(QPainter::Antialiasing, true);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_page_number = 1;
    return true;
}

bool OutputPdfCtrl::setSaveToFileEnd(bool keep) {
    if (!m_painter)
        return false;
    // Ending the painter completes m_bytes; its result decides below whether anything is written.
    const bool ended = m_painter->end();
    m_painter.reset();
    m_pdf.reset(); // writes nothing more: the painter's end finished the document
    m_buffer.reset();
    // Even when discarding, everything is torn down so that a new document can start; false tells
    // that no file was written.
    if (!keep)
        return false;
    if (!ended || m_bytes.isEmpty()) {
        m_error = QStringLiteral("the PDF document could not be finished");
        return false;
    }
    QString why;
    if (!m_writer_fn(m_path, m_bytes, &why)) {
        m_error = why.isEmpty() ? QStringLiteral("the file cannot be written") : why;
        return false;
    }
    return true;
}

bool OutputPdfCtrl::ready(const char* what) {
    if (m_painter && m_painter->isActive())
        return true;
    m_error = QStringLiteral("no open document for ") + QLatin1String(what);
    return false;
}

bool OutputPdfCtrl::drawPageHead(const QColor& color) {
    if (!ready("the page head"))
        return false;
    QPainter& p = *m_painter;
    // With kHeadMargin 120 and LINE_W 6, the rule lies at y 108.
    const int rule_y = kHeadMargin - 2 * LINE_W;
    p.setPen(QPen(Qt::black, LINE_W));
    p.drawLine(kLeftMargin, rule_y, m_page.width() - kRightMargin, rule_y);
    if (m_head_text.isEmpty())
        return true;
    QString text = m_head_text;
    const int room = m_page.width() - kLeftMargin - kRightMargin;
    // Characters are dropped from the end, one at a time, until the text fits between the margins.
    while (!text.isEmpty() && textWidth(Font::Head, text) > room)
        text.chop(1);
    p.setFont(font(Font::Head));
    p.setPen(color);
    const int x = m_page.width() - kRightMargin - textWidth(Font::Head, text);
    p.drawText(QPoint(x, rule_y - lineHeight(Font::Head) / 2), text);
    return true;
}

bool OutputPdfCtrl::drawPageTail(const QColor& color) {
    if (!ready("the page tail"))
        return false;
    QPainter& p = *m_painter;
    // On a 1984-pixel page the rule lies at 1984 − 60 + 6 = 1930.
    const int rule_y = m_page.height() - kTailMargin + LINE_W;
    p.setPen(QPen(Qt::black, LINE_W));
    p.drawLine(kLeftMargin, rule_y, m_page.width() - kRightMargin, rule_y);
    const QString number = QString::number(m_page_number);
    p.setFont(font(Font::Tail));
    p.setPen(color);
    const int x = static_cast<int>((m_page.width() - textWidth(Font::Tail, number)) / 2.0);
    p.drawText(QPoint(x, rule_y + static_cast<int>(1.2 * lineHeight(Font::Tail))), number);
    return true;
}

bool OutputPdfCtrl::addPage() {
    if (!ready("a new page"))
        return false;
    if (!m_pdf->newPage()) {
        m_error = QStringLiteral("a new page cannot be started");
        return false;
    }
    return true;
}

// A failing step returns before the counter grows. After flag 0 on the first page the counter is
// 2, so a later flag 2 draws 2 on the page it opens.
bool OutputPdfCtrl::drawPageHeadAndTail(int flag) {
    if (flag == 2 && !addPage())
        return false;
    if (!drawPageHead() || !drawPageTail())
        return false;
    if (flag == 1 && !addPage())
        return false;
    ++m_page_number;
    return true;
}

bool OutputPdfCtrl::drawPageTitle(const QString& title, const QColor& color) {
    if (!ready("the title"))
        return false;
    m_painter->setFont(font(Font::Title));
    m_painter->setPen(color);
    // The baseline sits 1.3 title line heights below the head margin, inside the two line heights
    // that titleHeight reserves.
    m_painter->drawText(QPoint(kLeftMargin, kHeadMargin + static_cast<int>(1.3 * lineHeight(Font::Title))), title);
    return true;
}

bool OutputPdfCtrl::drawPageImage(const QImage& picture, int h_align, int v_align, bool below_title) {
    if (!ready("the picture"))
        return false;
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        m_error = QStringLiteral("no picture");
        return false;
    }
    QRect area(kLeftMargin, kHeadMargin, contentWidth(), contentHeight());
    if (below_title)
        area.adjust(0, titleHeight(), 0, 0);
    // For example, a 2000 × 1000 picture in a 1283 × 1804 area becomes 1283 × 641.
    const QSize size = picture.size().scaled(area.size(), Qt::KeepAspectRatio);
    if (size.isEmpty()) {
        m_error = QStringLiteral("no room for the picture");
        return false;
    }
    // Alignment 0 puts the picture at the start, 2 against the end and any other value halfway:
    // room 1804 with 641 used and centred gives 581.
    auto offset = [](int room, int used, int align) {
        return align == 0 ? 0 : align == 2 ? room - used : static_cast<int>((room - used) / 2.0);
    };
    const QPoint at(area.left() + offset(area.width(), size.width(), h_align),
                    area.top() + offset(area.height(), size.height(), v_align));
    m_painter->drawImage(QRect(at, size), picture);
    return true;
}

std::vector<int> OutputPdfCtrl::columnWidths(const std::vector<Column>& head,
                                             const std::vector<QStringList>& rows) const {
    std::vector<int> w;
    // Each column starts at its bold head width plus padding on both sides, then widens to its
    // widest cell; cells past the head's columns are ignored.
    for (const Column& c : head)
        w.push_back(textWidth(Font::DefaultBold, c.first) + 2 * TABLE_W_EDGE);
    for (const QStringList& row : rows)
        for (size_t c = 0; c < w.size() && c < static_cast<size_t>(row.size()); ++c)
            w[c] = std::max(w[c], textWidth(Font::Default, row[static_cast<int>(c)]) + 2 * TABLE_W_EDGE);
    if (w.empty())
        return w;
    // The table takes the whole content width through its last column. That column keeps a sound width
    // (else a long text would need pieces without end); the others then share what is left.
    const int cwd = contentWidth();
    int others = 0;
    for (size_t c = 0; c + 1 < w.size(); ++c)
        others += w[c];
    const int last_min = std::min(minLastColumnWidth(), cwd);
    // Example with a content width of 1283: other columns summing to 900 leave 383, at least the
    // minimum 320, so the last column takes 383.
    if (cwd - others >= last_min) {
        w.back() = cwd - others;
        return w;
    }
    // Otherwise the other columns shrink in proportion: two columns of 600 in a room of 963 become
    // 481 each, and the last column gets 1283 − 962 = 321, absorbing the rounding.
    const int room = cwd - last_min;
    int given = 0;
    for (size_t c = 0; c + 1 < w.size(); ++c) {
        w[c] = others > 0 ? static_cast<int>(static_cast<qint64>(w[c]) * room / others) : 0;
        given += w[c];
    }
    w.back() = cwd - given;
    return w;
}

// Only the last column wraps; a row without that cell, or one whose text fits, keeps the standard
// height of two line heights.
int OutputPdfCtrl::rowHeightOf(const QStringList& row, const std::vector<int>& widths, int columns) const {
    const int rh = rowHeight();
    if (widths.empty() || row.size() < columns)
        return rh;
    const int last_w = widths.back();
    const int t = textWidth(Font::Default, row[columns - 1]);
    if (t + 2 * TABLE_W_EDGE <= last_w)
        return rh;
    const int piece = std::max(1, last_w - 2 * TABLE_W_EDGE);
    // Pieces are padded widths, rounded up: 1000 pixels of text in a 310-pixel column makes pieces
    // of 300 and 4 pieces, so the row is five row heights.
    const int pieces = (t + piece - 1) / piece;
    // A row never grows beyond one page's content, so every row fits on a fresh page.
    const int most = std::max(1, contentHeight() / rh);
    return rh * std::min(1 + pieces, most);
}

// Lines are one pixel wide; a top line is drawn only for the first row on a page, since every row
// draws its own bottom.
void OutputPdfCtrl::drawTableGrid(int x, int y, const std::vector<int>& widths, int row_h, bool first) {
    if (!m_painter || !m_painter->isActive())
        return;
    QPainter& p = *m_painter;
    p.setPen(QPen(Qt::black, 1));
    int right = x;
    p.drawLine(x, y, x, y + row_h);
    for (int w : widths) {
        right += w;
        p.drawLine(right, y, right, y + row_h);
    }
    if (first)
        p.drawLine(x, y, right, y);
    p.drawLine(x, y + row_h, right, y + row_h);
}

// Called only from drawTable after ready has succeeded; the painter's current font is the one
// measured and drawn.
void OutputPdfCtrl::drawCellText(int x, int y, int w, int h, const QString& text, int align, bool wrap) {
    QPainter& p = *m_painter;
    const QFont f = p.font();
    const QFontMetrics m(f, m_pdf.get());
    const int lh = lineHeight(Font::Default);
    // The first baseline lies 1.5 line heights below the cell top, which centres one line in a
    // standard row.
    const int base = y + static_cast<int>(1.5 * lh);
    const int room = std::max(0, w - 2 * TABLE_W_EDGE);
    auto place = [&](const QString& line) {
        const int t = m.horizontalAdvance(line);
        return align == 0   ? x + TABLE_W_EDGE
               : align == 2 ? x + w - t - TABLE_W_EDGE
                            : x + static_cast<int>((w - t) / 2.0);
    };
    if (m.horizontalAdvance(text) <= room) {
        p.drawText(QPoint(place(text), base), text);
        return;
    }
    if (!wrap) {
        const QString shown = m.elidedText(text, Qt::ElideRight, room);
        p.drawText(QPoint(place(shown), base), shown);
        return;
    }
    // An over-long text runs on in lines of the font's height within the height reserved for it, broken
    // between words where it can and inside a word where it must; what does not fit ends in an ellipsis.
    const int max_lines = 1 + std::max(0, (h - 2 * lh) / lh);
    QTextLayout layout(text, f, m_pdf.get());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // The last line allowed gathers all remaining text and is elided to the width, so nothing runs
    // below the cell.
    if (lines.size() > max_lines) {
        QString rest;
        for (int i = max_lines - 1; i < lines.size(); ++i)
            rest += lines[i];
        lines = lines.mid(0, max_lines - 1);
        lines << m.elidedText(rest.trimmed(), Qt::ElideRight, room);
    }
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // Lines are trimmed at their breaks; any alignment other than 1 or 2 starts at the
        // padding.
        p.drawText(QPoint(align == 2 || align == 1 ? place(line) : x + TABLE_W_EDGE, base + i * lh), line);
    }
}

bool OutputPdfCtrl::drawTable(const std::vector<Column>& head, const std::vector<QStringList>& rows,
                              const QColor& head_color, const QColor& value_color) {
    if (!ready("the table"))
        return false;
    if (head.empty()) {
        m_error = QStringLiteral("a table without columns");
        return false;
    }
    const int columns = static_cast<int>(head.size());
    const std::vector<int> widths = columnWidths(head, rows);
    const int rh = rowHeight();
    const int x = kLeftMargin;
    // used counts the content height already taken on this page, the title included.
    int y = kHeadMargin + titleHeight();
    int used = titleHeight();
    QPainter& p = *m_painter;

    drawTableGrid(x, y, widths, rh, true);
    p.setFont(font(Font::DefaultBold));
    p.setPen(head_color);
    int cx = x;
    for (int c = 0; c < columns; ++c) {
        drawCellText(cx, y, widths[static_cast<size_t>(c)], rh, head[static_cast<size_t>(c)].first,
                     head[static_cast<size_t>(c)].second, false);
        cx += widths[static_cast<size_t>(c)];
    }
    y += rh;
    used += rh;

    // When a row would cross the content bottom, a new page gets its head and tail, and the row
    // starts at the head margin with its own top rule.
    for (const QStringList& row : rows) {
        const int h = rowHeightOf(row, widths, columns);
        bool first = false;
        if (used + h > contentHeight()) {
            if (!drawPageHeadAndTail(2))
                return false;
            y = kHeadMargin;
            used = 0;
            first = true;
        }
        used += h;
        drawTableGrid(x, y, widths, h, first);
        p.setFont(font(Font::Default));
        p.setPen(value_color);
        cx = x;
        // Short rows leave their trailing cells blank, and only the last column wraps.
        for (int c = 0; c < columns && c < row.size(); ++c) {
            drawCellText(cx, y, widths[static_cast<size_t>(c)], h, row[c], head[static_cast<size_t>(c)].second,
                         c == columns - 1);
            cx += widths[static_cast<size_t>(c)];
        }
        y += h;
    }
    return true;
}
