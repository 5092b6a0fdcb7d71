#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QTextFormat>
#include <QVector>

#include <memory>
#include <vector>

class QPainter;
class QTextBlock;
class QTextTable;

/// Lays a Markdown guide out on A4 pages and writes it as a PDF: a title page with the table of contents,
/// then the text with a running head and page numbers. Headings are numbered, pictures are fitted to the
/// text width, a heading never ends a page and a picture keeps its caption.
class GuidePdf {
public:
    enum class Language { English, Chinese };

    struct Options {
        Language language = Language::English;
        QString image_dir; ///< where the pictures named in the Markdown are read from
        QString subtitle;  ///< printed under the title on the title page
    };

    explicit GuidePdf(Options options);
    ~GuidePdf();
    GuidePdf(const GuidePdf&) = delete;
    GuidePdf& operator=(const GuidePdf&) = delete;

    /// Takes the Markdown text; the first level-1 heading becomes the title. False, with error(), when a
    /// picture it names cannot be read or the text has no title.
    bool setMarkdown(const QString& markdown);
    /// Writes the PDF; false, with error(), when the file cannot be written.
    bool write(const QString& path);

    QString error() const { return m_error; }
    QString title() const { return m_title; }
    /// Pages of text, the title page not counted.
    int contentPages() const;

private:
    struct TocEntry {
        int level;
        QString text;
        int page;
    };

    QFont bodyFont() const;
    QStringList families(bool heading) const;
    QStringList monoFamilies() const;
    bool takeTitle();
    void numberHeadings();
    void flattenLists();
    void frameCodeBlocks();
    void styleBlocks();
    void styleTables();
    QVector<QTextLength> columnWidths(QTextTable* table) const;
    bool placeImages();
    void paginate();
    int pageOf(const QTextBlock& block) const;
    void drawTitlePage(QPainter& painter, const std::vector<TocEntry>& toc) const;
    void drawContentPage(QPainter& painter, int page) const;
    std::vector<TocEntry> tableOfContents() const;
    QString pageLabel(int page) const;
    bool fixTextMaps(const QString& path);

    Options m_options;
    std::unique_ptr<QTextDocument> m_doc;
    QString m_title;
    QString m_error;
    QSizeF m_page;
};
