#pragma once

#include "atomic_file.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

class QPdfWriter;

/// A simple paged PDF document at 120 dpi on A3 paper: every page gets a head (a thick rule with the head
/// text) and a tail (a thick rule with the page number); pages carry titles, a picture scaled into the
/// free area and a table that continues over as many pages as it needs.
///
/// The document is rendered into memory; the file at the path is replaced, atomically, only when the
/// document is ended with `keep`, so a failed report never leaves a partial file nor spoils an existing
/// one. One writer object produces one document. User-interface thread (or any one thread with a
/// QGuiApplication); positions and sizes are device pixels.
class OutputPdfCtrl {
public:
    static constexpr int DEF_DPI = 120;
    static constexpr double DEF_DPI_MM = 25.4;
    static constexpr int A3_WIDTH = 297;
    static constexpr int A3_HEIGHT = 420;
    static constexpr int LINE_W = 6;
    static constexpr int TABLE_W_EDGE = 5;
    static constexpr int kHeadMargin = 120;
    static constexpr int kTailMargin = 60;
    static constexpr int kLeftMargin = 60;
    static constexpr int kRightMargin = 60;

    enum class Font { Head, Tail, Title, Default, DefaultBold };
    /// A table column: head text and alignment (0 left, 1 centred, 2 right).
    using Column = std::pair<QString, int>;

    explicit OutputPdfCtrl(atomic_file::Writer writer = &atomic_file::write);
    ~OutputPdfCtrl();
    OutputPdfCtrl(const OutputPdfCtrl&) = delete;
    OutputPdfCtrl& operator=(const OutputPdfCtrl&) = delete;

    /// The text of every later page head.
    void setHeadText(const QString& text);
    /// Starts the document that will replace `path`; the first page exists at once, numbered 1.
    bool setSaveToFile(const QString& path);
    /// Ends the document. With `keep` the finished document replaces the file at the path; false (with
    /// lastError) when that fails or no document was started. Without it nothing is written.
    bool setSaveToFileEnd(bool keep = true);

    bool drawPageHead(const QColor& color = Qt::black);
    bool drawPageTail(const QColor& color = Qt::black);
    bool addPage();
    /// 0 head and tail on this page; 1 head and tail, then a new page; 2 a new page, then head and tail.
    /// The page number grows by one when everything succeeded.
    bool drawPageHeadAndTail(int flag = 0);
    bool drawPageTitle(const QString& title, const QColor& color = QColor(0, 170, 255));
    /// The picture scaled, aspect kept, to the largest size that fits the content area (below the title
    /// with `below_title`), placed by the alignments (0 left/top, 1 centred, 2 right/bottom).
    bool drawPageImage(const QImage& picture, int h_align = 1, int v_align = 1, bool below_title = false);
    /// A table from below the title onward, continued on new pages (head and tail, no repeated head row).
    bool drawTable(const std::vector<Column>& head, const std::vector<QStringList>& rows,
                   const QColor& head_color = QColor(0, 0, 255), const QColor& value_color = Qt::black);
    /// The lines of one table row: verticals at its left edge and after every column, its bottom, and its
    /// top when `first`.
    void drawTableGrid(int x, int y, const std::vector<int>& widths, int row_h, bool first);

    // Layout figures.
    QSize pageSize() const { return m_page; }
    int pageNumber() const { return m_page_number; }
    int contentWidth() const { return m_page.width() - kLeftMargin - kRightMargin; }
    int contentHeight() const { return m_page.height() - kHeadMargin - kTailMargin; }
    int titleHeight() const { return 2 * lineHeight(Font::Title); }
    int rowHeight() const { return 2 * lineHeight(Font::Default); }
    /// The narrowest the last table column gets, so that the row-height rule always ends.
    int minLastColumnWidth() const { return contentWidth() / 4; }
    /// Column widths of a table as drawTable lays them out: exactly the content width.
    std::vector<int> columnWidths(const std::vector<Column>& head, const std::vector<QStringList>& rows) const;
    /// The height drawTable gives a row with these column widths.
    int rowHeightOf(const QStringList& row, const std::vector<int>& widths, int columns) const;
    int textWidth(Font font, const QString& text) const;
    int lineHeight(Font font) const;
    QFont font(Font font) const;
    QString lastError() const { return m_error; }

private:
    bool ready(const char* what);
    void drawCellText(int x, int y, int w, int h, const QString& text, int align, bool wrap);

    atomic_file::Writer m_writer_fn;
    QString m_head_text;
    QString m_path;
    QSize m_page;
    int m_page_number = 1;
    QByteArray m_bytes;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QPdfWriter> m_pdf;
    std::unique_ptr<QPainter> m_painter;
    QString m_error;
};
