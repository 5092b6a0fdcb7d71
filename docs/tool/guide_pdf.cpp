#include "guide_pdf.h"
#include "pdf_unicode_fix.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextOption>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace {

// Everything is laid out in pixels of a 96 dpi page, as QTextDocument does without a paint device,
// and scaled to the PDF writer's resolution when drawn.
constexpr qreal kDpi = 96.0;
qreal mm(qreal v) {
    return v * kDpi / 25.4;
}
int px(qreal points) {
    return qRound(points * kDpi / 72.0);
}

constexpr qreal kPageWidth = 210.0, kPageHeight = 297.0; // A4, mm
constexpr qreal kLeft = 25.0, kRight = 25.0, kTop = 27.0, kBottom = 25.0;
constexpr qreal kHeadLine = 18.0;   // running head rule, mm from the top
constexpr qreal kFootLine = 284.0;  // page number baseline, mm from the top
constexpr qreal kBodyPoints = 10.5; // the usual size of Chinese body text (五号), fine for Latin too

const QColor kHeadingColor(0, 60, 120);
const QColor kQuietColor(110, 110, 110);
const QColor kRuleColor(170, 180, 190);

const QChar kObject(QChar::ObjectReplacementCharacter);

bool isImageOnly(const QTextBlock& block) {
    const QString text = block.text().trimmed();
    return !text.isEmpty() && text.count(kObject) == text.size();
}

// Marks a picture's caption: a paragraph set wholly in italics right under the picture.
constexpr int kCaption = QTextFormat::UserProperty;
// Marks an item of a list, which flattenLists has made a paragraph with its number in front.
constexpr int kListItem = QTextFormat::UserProperty + 1;

bool isItalicParagraph(const QTextBlock& block) {
    if (!block.isValid() || block.text().trimmed().isEmpty() || block.blockFormat().headingLevel() > 0)
        return false;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid() && !it.fragment().text().trimmed().isEmpty() &&
            !it.fragment().charFormat().fontItalic())
            return false;
    return true;
}

struct Range {
    int from;
    int to;
    QTextCharFormat format;
};

void applyRanges(QTextDocument& doc, const std::vector<Range>& ranges) {
    QTextCursor cursor(&doc);
    for (const Range& r : ranges) {
        cursor.setPosition(r.from);
        cursor.setPosition(r.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(r.format);
    }
}

void collectTables(QTextFrame* frame, std::vector<QTextTable*>& out) {
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
            out.push_back(table);
        collectTables(child, out);
    }
}

void setFamilies(QFont& font, const QStringList& families) {
    font.setFamily(families.first());
    font.setFamilies(families);
}

} // namespace

// Whole pixels, so that every page starts on a whole pixel too; half a pixel more than A4 goes unseen.
GuidePdf::GuidePdf(Options options)
    : m_options(std::move(options)), m_page(std::round(mm(kPageWidth)), std::round(mm(kPageHeight))) {}

GuidePdf::~GuidePdf() = default;

QStringList GuidePdf::families(bool heading) const {
    // Latin text in Times New Roman (Liberation Serif on Linux); Chinese in the Noto CJK faces. Chinese
    // headings are set in the sans face, as Chinese documents do, their body text in the serif one.
    QStringList list{QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")};
    const bool sans = heading && m_options.language == Language::Chinese;
    list << (sans ? QStringLiteral("Noto Sans CJK SC") : QStringLiteral("Noto Serif CJK SC"));
    return list;
}

QStringList GuidePdf::monoFamilies() const {
    return {QStringLiteral("Liberation Mono"), QStringLiteral("Noto Sans Mono CJK SC")};
}

QFont GuidePdf::bodyFont() const {
    QFont font;
    setFamilies(font, families(false));
    font.setPixelSize(px(kBodyPoints));
    return font;
}

bool GuidePdf::setMarkdown(const QString& markdown) {
    m_error.clear();
    m_doc = std::make_unique<QTextDocument>();
    m_doc->setUseDesignMetrics(true);
    m_doc->setDocumentMargin(0);
    m_doc->setDefaultFont(bodyFont());
    m_doc->setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    if (!takeTitle())
        return false;
    numberHeadings();
    flattenLists();
    frameCodeBlocks();
    styleBlocks();
    styleTables();
    if (!placeImages())
        return false;
    paginate();
    return true;
}

bool GuidePdf::takeTitle() {
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        if (b.blockFormat().headingLevel() != 1)
            continue;
        m_title = b.text().trimmed();
        QTextCursor cursor(b);
        cursor.select(QTextCursor::BlockUnderCursor);
        if (b == m_doc->begin()) {
            // The first block has no separator in front of it: take the one behind it instead.
            cursor.setPosition(b.position());
            cursor.setPosition(b.next().isValid() ? b.next().position() : b.position() + b.length() - 1,
                               QTextCursor::KeepAnchor);
        }
        cursor.removeSelectedText();
        return true;
    }
    m_error = QStringLiteral("the guide has no title (a level-1 heading)");
    return false;
}

void GuidePdf::numberHeadings() {
    int chapter = 0, section = 0;
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        const int level = b.blockFormat().headingLevel();
        QString number;
        if (level == 2) {
            number = QString::number(++chapter);
            section = 0;
        } else if (level == 3 && chapter > 0) {
            number = QStringLiteral("%1.%2").arg(chapter).arg(++section);
        }
        if (number.isEmpty())
            continue;
        QTextCursor cursor(b);
        cursor.insertText(number + QStringLiteral("  "), b.begin().fragment().charFormat());
    }
}

QVector<QTextLength> GuidePdf::columnWidths(QTextTable* table) const {
    // As browsers do: a column whose text fits in its share of the width gets what it needs; the others
    // share the rest in proportion to their text, but never below their longest unbreakable piece.
    // Text is measured in the fonts it is set in, so code and bold headings count at their width.
    const qreal pad = 2 * 4 + 2 + 2; // padding, border and a pixel of slack each side
    const int columns = table->columns();
    std::vector<qreal> want(columns, 0), least(columns, 0);
    for (int r = 0; r < table->rows(); ++r) {
        for (int c = 0; c < columns; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            std::vector<std::pair<QString, QFont>> runs;
            QString text;
            for (QTextBlock b = m_doc->findBlock(cell.firstPosition());
                 b.isValid() && b.position() <= cell.lastPosition(); b = b.next()) {
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    runs.emplace_back(it.fragment().text(), it.fragment().charFormat().font());
                    text += it.fragment().text();
                }
                runs.emplace_back(QStringLiteral(" "), QFont());
                text += QLatin1Char(' ');
            }
            const auto advance = [&runs](int from, int to) {
                qreal w = 0;
                int at = 0;
                for (const auto& [piece, font] : runs) {
                    const int s = std::max(from, at), e = std::min(to, at + int(piece.size()));
                    if (s < e)
                        w += QFontMetricsF(font).horizontalAdvance(piece.mid(s - at, e - s));
                    at += piece.size();
                }
                return w;
            };
            want[c] = std::max(want[c], advance(0, text.trimmed().size()) + pad);
            // Latin words and codes stay whole (a key or "Ctrl+Alt+V" must not break); Chinese breaks
            // between characters.
            QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
            int from = 0;
            while (lines.toNextBoundary() >= 0) {
                int to = lines.position();
                const bool space = to >= text.size() || text[to - 1].isSpace();
                const bool cjk = to < text.size() &&
                                 (text[to].script() == QChar::Script_Han || text[to - 1].script() == QChar::Script_Han);
                if (!space && !cjk)
                    continue;
                while (to > from && text[to - 1].isSpace())
                    --to;
                least[c] = std::max(least[c], advance(from, to) + pad);
                from = lines.position();
            }
        }
    }
    const qreal available = m_page.width() - mm(kLeft + kRight);
    std::vector<qreal> width(columns, -1);
    qreal remaining = available;
    int open = columns;
    for (bool settled = false; !settled && open > 0;) {
        settled = true;
        const qreal share = remaining / open;
        for (int c = 0; c < columns; ++c) {
            if (width[c] < 0 && want[c] <= share) {
                width[c] = want[c];
                remaining -= want[c];
                --open;
                settled = false;
            }
        }
    }
    qreal openWant = 0;
    for (int c = 0; c < columns; ++c)
        if (width[c] < 0)
            openWant += want[c];
    if (open == 0) {
        // Everything fits: the table still spans the text width, the spare room shared out.
        qreal total = 0;
        for (int c = 0; c < columns; ++c)
            total += want[c];
        for (int c = 0; c < columns; ++c)
            width[c] += remaining * want[c] / total;
    }
    QVector<QTextLength> out;
    for (int c = 0; c < columns; ++c) {
        if (width[c] < 0)
            width[c] = std::max(least[c], remaining * want[c] / openWant);
        out << QTextLength(QTextLength::PercentageLength, 100.0 * width[c] / available);
    }
    return out;
}

void GuidePdf::styleTables() {
    std::vector<QTextTable*> tables;
    collectTables(m_doc->rootFrame(), tables);
    for (QTextTable* table : tables) {
        QTextTableFormat f = table->format();
        f.setBorder(1); // the collapsed grid is drawn only from one pixel up
        f.setBorderBrush(kRuleColor);
        f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        f.setBorderCollapse(true);
        f.setCellSpacing(0);
        f.setCellPadding(4);
        f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        f.setHeaderRowCount(1);
        f.setTopMargin(4);
        f.setBottomMargin(10);
        table->setFormat(f);
        for (int c = 0; c < table->columns(); ++c) {
            QTextTableCell cell = table->cellAt(0, c);
            QTextTableCellFormat cf = cell.format().toTableCellFormat();
            cf.setBackground(QColor(228, 235, 243));
            cell.setFormat(cf);
            QTextCursor cursor = cell.firstCursorPosition();
            cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            cursor.mergeCharFormat(bold);
        }
        f.setColumnWidthConstraints(columnWidths(table));
        table->setFormat(f);
    }
}

void GuidePdf::flattenLists() {
    // Qt draws a list's number in the font of the item's first character and on that font's baseline,
    // above the baseline of a line that holds Chinese. Instead each item becomes a paragraph that starts
    // with its number and a tab, hanging in front of the item's text.
    struct Item {
        int block;
        QString marker;
        int level;
        bool last;
    };
    std::vector<Item> items;
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        QTextList* list = b.textList();
        if (!list)
            continue;
        const QTextListFormat lf = list->format();
        const int level = std::max(1, lf.indent());
        const int index = list->itemNumber(b);
        QString marker;
        if (lf.style() == QTextListFormat::ListDecimal && level == 1)
            marker = QString::number(index + 1) + QLatin1Char('.');
        else if (lf.style() >= QTextListFormat::ListSquare && lf.style() <= QTextListFormat::ListDisc)
            marker = level == 1 ? QStringLiteral("\u2022") : QStringLiteral("\u2013"); // bullet, en dash
        else // steps within a step are lettered, so "1." never appears twice in one procedure
            marker = QString(QChar('a' + index % 26)) + QLatin1Char('.');
        // A nested list counts as part of the item it sits in.
        QTextBlock after = b.next();
        while (after.isValid() && after.textList() && after.textList()->format().indent() > level)
            after = after.next();
        const bool last = !after.isValid() || !after.textList();
        items.push_back({b.blockNumber(), marker, level, last});
    }
    const qreal column = 22; // room for the number in front of the text
    for (const Item& item : items) {
        QTextBlock b = m_doc->findBlockByNumber(item.block);
        b.textList()->remove(b);
        QTextBlockFormat bf = b.blockFormat();
        bf.setIndent(0);
        bf.setLeftMargin(item.level * 30);
        bf.setTextIndent(-column);
        bf.setTabPositions({QTextOption::Tab(column, QTextOption::LeftTab)});
        bf.setProperty(kListItem, !item.last); // the last item is spaced from what follows as a paragraph
        QTextCursor cursor(b);
        cursor.setBlockFormat(bf);
        cursor.insertText(item.marker + QLatin1Char('\t'), QTextCharFormat());
    }
}

void GuidePdf::frameCodeBlocks() {
    // Runs of code lines, last first so that earlier positions stay valid while frames go in.
    std::vector<std::pair<int, int>> runs;
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        if (!b.blockFormat().hasProperty(QTextFormat::BlockCodeFence) ||
            m_doc->frameAt(b.position()) != m_doc->rootFrame())
            continue;
        QTextBlock last = b;
        while (last.next().isValid() && last.next().blockFormat().hasProperty(QTextFormat::BlockCodeFence))
            last = last.next();
        runs.emplace_back(b.blockNumber(), last.blockNumber());
        b = last;
    }
    QTextFrameFormat box;
    box.setBackground(QColor(243, 244, 246));
    box.setPadding(6);
    box.setTopMargin(2);
    box.setBottomMargin(9);
    box.setBorder(0);
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        QTextBlock first = m_doc->findBlockByNumber(it->first);
        QTextBlock last = m_doc->findBlockByNumber(it->second);
        // The reader ends a fence with an empty line; the frame's padding stands in for it.
        while (last != first && last.text().isEmpty())
            last = last.previous();
        QTextCursor cursor(m_doc.get());
        cursor.setPosition(first.position());
        cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
        cursor.insertFrame(box);
    }
}

void GuidePdf::styleBlocks() {
    const bool chinese = m_options.language == Language::Chinese;
    const QString fixedFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    std::vector<Range> ranges;
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat bf = b.blockFormat();
        if (b.text().isEmpty() && m_doc->frameAt(b.position()) == m_doc->rootFrame()) {
            // Empty blocks are what frames and tables leave around them (and fence ends); the frames'
            // own margins space them, so these must take no room.
            QTextBlockFormat flat;
            flat.setLineHeight(1, QTextBlockFormat::FixedHeight);
            QTextCharFormat tiny;
            tiny.setProperty(QTextFormat::FontPixelSize, 1);
            QTextCursor cursor(b);
            cursor.setBlockFormat(flat);
            cursor.setBlockCharFormat(tiny);
            continue;
        }
        const int level = bf.headingLevel();
        const bool inTable = qobject_cast<QTextTable*>(m_doc->frameAt(b.position())) != nullptr;
        // Inside a frame that is no table: a code box, whose first line the frame made anew.
        const bool code = bf.hasProperty(QTextFormat::BlockCodeFence) ||
                          (m_doc->frameAt(b.position()) != m_doc->rootFrame() && !inTable);
        const bool inList = bf.boolProperty(kListItem);
        const bool caption = isImageOnly(b.previous()) && isItalicParagraph(b);
        // Every line gets a whole number of pixels (Chinese the more air), so every block starts on a
        // whole pixel: Qt rounds a list's number to one, and the number would stray from its line.
        const auto lines = [&bf, chinese](int latin, int han) {
            bf.setLineHeight(chinese ? han : latin, QTextBlockFormat::FixedHeight);
        };
        qreal points = kBodyPoints;
        if (level > 0) {
            static const qreal sizes[] = {0, 20, 15.5, 12.5, 11};
            points = sizes[std::min(level, 4)];
            bf.setTopMargin(level == 2 ? 20 : 12);
            bf.setBottomMargin(level == 2 ? 4 : 2);
            if (level == 2)
                lines(28, 34);
            else if (level == 3)
                lines(23, 27);
            else
                lines(20, 24);
        } else if (code) {
            points = 8.5; // 85 columns across the text: a udev rule or a command stays on one line
            bf.setTopMargin(0);
            bf.setBottomMargin(0);
            lines(15, 15);
        } else if (inTable) {
            points = 9.5;
            bf.setTopMargin(0);
            bf.setBottomMargin(0);
            lines(17, 23);
        } else {
            bf.setTopMargin(0);
            bf.setBottomMargin(inList ? 3 : 7);
            lines(20, 27);
            if (isImageOnly(b)) {
                bf.setAlignment(Qt::AlignHCenter);
                bf.setTopMargin(6);
                bf.setBottomMargin(4); // the line height follows the picture's (placeImages)
            } else if (caption) {
                points = 9.5;
                lines(17, 22);
                bf.setAlignment(Qt::AlignHCenter);
                bf.setBottomMargin(12);
                bf.setProperty(kCaption, true);
            } else {
                // Justified lines would stretch only the blanks between Latin words in a Chinese line.
                bf.setAlignment(Qt::AlignLeft);
            }
        }
        QTextCursor(b).setBlockFormat(bf);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid() || frag.charFormat().isImageFormat())
                continue;
            QTextCharFormat cf = frag.charFormat();
            // The Markdown reader marks code with the platform's fixed font.
            const bool mono = code || cf.fontFixedPitch() || cf.fontFamily() == fixedFamily;
            QFont font = cf.font();
            setFamilies(font, mono ? monoFamilies() : families(level > 0));
            font.setPixelSize(px(mono && !code ? points * 0.92 : points));
            cf.setFont(font, QTextCharFormat::FontPropertiesAll);
            cf.clearProperty(QTextFormat::FontPointSize);
            cf.clearProperty(QTextFormat::FontSizeAdjustment);
            if (level > 0) {
                cf.setFontWeight(QFont::Bold);
                cf.setForeground(kHeadingColor);
            } else if (caption) {
                cf.setForeground(kQuietColor);
                // Chinese has no italics; a slanted Han character is a machine's fake.
                if (chinese)
                    cf.setFontItalic(false);
            }
            if (cf.isAnchor())
                cf.setForeground(QColor(0, 70, 170));
            ranges.push_back({frag.position(), frag.position() + frag.length(), cf});
        }
    }
    applyRanges(*m_doc, ranges);
}

bool GuidePdf::placeImages() {
    const qreal textWidth = m_page.width() - mm(kLeft + kRight);
    const qreal maxHeight = (m_page.height() - mm(kTop + kBottom)) * 0.8;
    const QDir dir(m_options.image_dir.isEmpty() ? QStringLiteral(".") : m_options.image_dir);
    QStringList missing;
    std::vector<Range> ranges;
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid() || !frag.charFormat().isImageFormat())
                continue;
            QTextImageFormat f = frag.charFormat().toImageFormat();
            const QString name = f.name();
            const QImage image(dir.filePath(name));
            if (image.isNull()) {
                missing << dir.filePath(name);
                continue;
            }
            m_doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
            // A picture that states its resolution (a screenshot of a doubled screen does) is shown at its
            // size on screen; all are narrowed to the text and kept shorter than a page.
            const qreal dpi = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : kDpi;
            qreal w = image.width() * kDpi / dpi;
            qreal h = image.height() * kDpi / dpi;
            const qreal scale = std::min({1.0, textWidth / w, maxHeight / h});
            f.setWidth(std::floor(w * scale));
            f.setHeight(std::floor(h * scale));
            ranges.push_back({frag.position(), frag.position() + frag.length(), f});
            // A picture stands on the baseline; the font's descent under it would make the line a fraction
            // of a pixel high, so the line is raised to a whole number.
            QTextBlockFormat bf = b.blockFormat();
            bf.setLineHeight(f.height() + 6, QTextBlockFormat::MinimumHeight);
            QTextCursor(b).setBlockFormat(bf);
        }
    }
    if (!missing.isEmpty()) {
        m_error = QStringLiteral("cannot read the picture(s): ") + missing.join(QStringLiteral(", "));
        return false;
    }
    applyRanges(*m_doc, ranges);
    return true;
}

int GuidePdf::pageOf(const QTextBlock& block) const {
    const QRectF rect = m_doc->documentLayout()->blockBoundingRect(block);
    qreal top = rect.top();
    if (block.layout() && block.layout()->lineCount() > 0)
        top += block.layout()->lineAt(0).y();
    return static_cast<int>(std::floor((top + 0.5) / m_page.height()));
}

void GuidePdf::paginate() {
    QTextFrameFormat ff = m_doc->rootFrame()->frameFormat();
    ff.setLeftMargin(std::round(mm(kLeft)));
    ff.setRightMargin(std::round(mm(kRight)));
    ff.setTopMargin(std::round(mm(kTop)));
    ff.setBottomMargin(std::round(mm(kBottom)));
    m_doc->rootFrame()->setFrameFormat(ff);
    m_doc->setPageSize(m_page);

    // A heading must not end a page and a picture must not lose its caption: move the run of headings
    // (or the picture with the headings over it) to the next page and lay out again. Every move only
    // pushes text down, so this settles.
    const auto spacer = [this](const QTextBlock& b) {
        return b.text().isEmpty() && m_doc->frameAt(b.position()) == m_doc->rootFrame();
    };
    const auto breaksBefore = [](const QTextBlock& b) {
        return (b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) != 0;
    };
    const auto setBreak = [](const QTextBlock& b, bool on) {
        QTextBlockFormat bf = b.blockFormat();
        bf.setPageBreakPolicy(on ? QTextFormat::PageBreak_AlwaysBefore : QTextFormat::PageBreak_Auto);
        QTextCursor(b).setBlockFormat(bf);
    };
    for (int pass = 0; pass < 500; ++pass) {
        m_doc->documentLayout()->documentSize();
        bool moved = false;
        for (QTextBlock b = m_doc->begin(); b.isValid() && !moved; b = b.next()) {
            QTextBlock next = b.next();
            while (next.isValid() && spacer(next))
                next = next.next();
            if (!next.isValid())
                break;
            // A paragraph that ends in a colon introduces what follows (a list, a table, a command).
            const QString text = b.text().trimmed();
            const bool intro = text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A));
            const bool glued = b.blockFormat().headingLevel() > 0 || intro ||
                               (isImageOnly(b) && next.blockFormat().boolProperty(kCaption));
            if (!glued || pageOf(b) == pageOf(next))
                continue;
            QTextBlock start = b;
            while (start.previous().isValid() && start.previous().blockFormat().headingLevel() > 0)
                start = start.previous();
            if (breaksBefore(start))
                continue; // already at the top of a page: the run is longer than a page
            setBreak(start, true);
            for (QTextBlock t = start.next(); t.isValid() && t != next; t = t.next())
                if (breaksBefore(t))
                    setBreak(t, false);
            moved = true;
        }
        // A code box is short: it moves whole rather than split its background over two pages.
        for (QTextFrame* frame : m_doc->rootFrame()->childFrames()) {
            if (moved || qobject_cast<QTextTable*>(frame))
                continue;
            const QTextBlock first = m_doc->findBlock(frame->firstPosition());
            const QTextBlock last = m_doc->findBlock(frame->lastPosition());
            const QTextBlock before = m_doc->findBlock(frame->firstPosition() - 1);
            if (pageOf(first) == pageOf(last) || !before.isValid() || breaksBefore(before))
                continue;
            setBreak(before, true);
            moved = true;
        }
        if (!moved)
            break;
    }
}

int GuidePdf::contentPages() const {
    return m_doc ? m_doc->pageCount() : 0;
}

std::vector<GuidePdf::TocEntry> GuidePdf::tableOfContents() const {
    std::vector<TocEntry> toc;
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        const int level = b.blockFormat().headingLevel();
        if (level == 2)
            toc.push_back({level, b.text().trimmed(), pageOf(b) + 1});
    }
    return toc;
}

QString GuidePdf::pageLabel(int page) const {
    const int total = contentPages();
    if (m_options.language == Language::Chinese)
        return QStringLiteral("第 %1 页，共 %2 页").arg(page).arg(total);
    return QStringLiteral("Page %1 of %2").arg(page).arg(total);
}

bool GuidePdf::write(const QString& path) {
    if (!m_doc) {
        m_error = QStringLiteral("nothing to write");
        return false;
    }
    QPdfWriter writer(path);
    writer.setTitle(m_title);
    writer.setCreator(QStringLiteral("vemo_md2pdf"));
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer)) {
        m_error = QStringLiteral("cannot write ") + path;
        return false;
    }
    const qreal scale = writer.resolution() / kDpi;
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing);

    drawTitlePage(painter, tableOfContents());
    for (int page = 0; page < contentPages(); ++page) {
        writer.newPage();
        drawContentPage(painter, page);
    }
    if (!painter.end()) {
        m_error = QStringLiteral("cannot finish ") + path;
        return false;
    }
    return fixTextMaps(path);
}

bool GuidePdf::fixTextMaps(const QString& path) {
    QList<QFont> fonts;
    for (const QString& family : {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                                  QStringLiteral("Noto Sans Mono CJK SC")})
        for (const bool bold : {false, true}) {
            QFont font(family);
            font.setBold(bold);
            fonts << font;
        }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read back ") + path;
        return false;
    }
    QByteArray pdf = file.readAll();
    file.close();
    QString why;
    if (!pdf_unicode_fix::rewrite(pdf, pdf_unicode_fix::radicalMap(fonts), &why)) {
        m_error = path + QStringLiteral(": ") + why;
        return false;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.commit()) {
        m_error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

void GuidePdf::drawTitlePage(QPainter& painter, const std::vector<TocEntry>& toc) const {
    const qreal left = mm(kLeft), width = m_page.width() - mm(kLeft + kRight);
    painter.save();

    painter.fillRect(QRectF(left, mm(38), width, mm(1.2)), kHeadingColor);
    QFont title;
    setFamilies(title, families(true));
    title.setPixelSize(px(26));
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(kHeadingColor);
    QRectF box(left, mm(46), width, mm(40));
    QRectF used;
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_title, &used);

    QFont sub = bodyFont();
    sub.setPixelSize(px(13));
    painter.setFont(sub);
    painter.setPen(kQuietColor);
    painter.drawText(QRectF(left, used.bottom() + mm(5), width, mm(12)), Qt::AlignLeft | Qt::AlignTop,
                     m_options.subtitle);

    const bool chinese = m_options.language == Language::Chinese;
    QFont head;
    setFamilies(head, families(true));
    head.setPixelSize(px(14));
    head.setBold(true);
    painter.setFont(head);
    painter.setPen(kHeadingColor);
    qreal y = mm(112);
    painter.drawText(QRectF(left, y, width, mm(10)), Qt::AlignLeft | Qt::AlignTop,
                     chinese ? QStringLiteral("目录") : QStringLiteral("Contents"));
    y += mm(12);

    const QFont entry = bodyFont();
    painter.setFont(entry);
    const QFontMetricsF fm(entry, painter.device());
    const qreal step = fm.height() * 1.55;
    for (const TocEntry& e : toc) {
        const QString number = QString::number(e.page);
        const qreal numberWidth = fm.horizontalAdvance(number);
        const qreal textWidth = fm.horizontalAdvance(e.text);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(left, y + fm.ascent()), e.text);
        painter.drawText(QPointF(left + width - numberWidth, y + fm.ascent()), number);
        // Dotted leader between the entry and its page number.
        QPen dots(kRuleColor, 1.0, Qt::DotLine);
        painter.setPen(dots);
        const qreal from = left + textWidth + mm(2), to = left + width - numberWidth - mm(2);
        if (to > from)
            painter.drawLine(QPointF(from, y + fm.ascent()), QPointF(to, y + fm.ascent()));
        y += step;
    }
    painter.restore();
}

void GuidePdf::drawContentPage(QPainter& painter, int page) const {
    const QRectF pageRect(0, page * m_page.height(), m_page.width(), m_page.height());
    painter.save();
    painter.translate(0, -pageRect.top());
    painter.setClipRect(pageRect);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = pageRect;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    m_doc->documentLayout()->draw(&painter, ctx);
    painter.restore();

    // Running head: the guide's title on the left, the chapter the page belongs to on the right.
    // The chapter that starts on the page, else the one that goes on over it.
    QString chapter;
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        if (b.blockFormat().headingLevel() != 2)
            continue;
        const int at = pageOf(b);
        if (at > page)
            break;
        chapter = b.text().trimmed();
        if (at == page)
            break;
    }
    const qreal left = mm(kLeft), width = m_page.width() - mm(kLeft + kRight);
    painter.save();
    QFont small = bodyFont();
    small.setPixelSize(px(8.5));
    painter.setFont(small);
    painter.setPen(kQuietColor);
    const QRectF head(left, mm(kHeadLine) - mm(6), width, mm(5.5));
    painter.drawText(head, Qt::AlignLeft | Qt::AlignBottom, m_title);
    painter.drawText(head, Qt::AlignRight | Qt::AlignBottom, chapter);
    painter.setPen(QPen(kRuleColor, 0.6));
    painter.drawLine(QPointF(left, mm(kHeadLine)), QPointF(left + width, mm(kHeadLine)));
    painter.setPen(kQuietColor);
    painter.drawText(QRectF(left, mm(kFootLine) - mm(5), width, mm(6)), Qt::AlignHCenter | Qt::AlignBottom,
                     pageLabel(page + 1));
    painter.restore();
}
