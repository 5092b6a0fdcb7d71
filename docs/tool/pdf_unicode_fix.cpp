/*
 * Rewrites the ToUnicode text maps in a PDF so that CJK radical code points (U+2E80 to U+2FDF)
 * which share a glyph with an ordinary ideograph are mapped to that ideograph instead. radicalMap
 * builds the radical-to-ideograph table from the fonts' glyph indexes. rewrite then copies the
 * file object by object in offset order, passes each cmap stream through rewriteCMap and mapUnits,
 * and rebuilds the cross-reference table with the new offsets. It accepts only a single-section
 * table starting at object 0, with "stream\n" after a direct /Length.
 */
#include "pdf_unicode_fix.h"

#include <QRawFont>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <vector>

namespace pdf_unicode_fix {

// A radical already mapped by an earlier font is skipped, so the order of fonts sets priority.
// Glyph 0 means the font lacks the character and is never matched.
QHash<quint16, quint16> radicalMap(const QList<QFont>& fonts) {
    QHash<quint16, quint16> out;
    for (const QFont& font : fonts) {
        const QRawFont raw = QRawFont::fromFont(font);
        if (!raw.isValid())
            continue;
        // Glyph to the first ideograph drawn with it: extension A, the unified block, then compatibility.
        QString ideographs;
        for (uint u = 0x3400; u <= 0x4DBF; ++u)
            ideographs += QChar(u);
        for (uint u = 0x4E00; u <= 0x9FFF; ++u)
            ideographs += QChar(u);
        for (uint u = 0xF900; u <= 0xFAFF; ++u)
            ideographs += QChar(u);
        // One lookup covers all three blocks at once, and only the first ideograph seen for a
        // glyph is kept.
        const QVector<quint32> glyphs = raw.glyphIndexesForString(ideographs);
        QHash<quint32, quint16> byGlyph;
        for (int i = 0; i < glyphs.size() && i < ideographs.size(); ++i)
            if (glyphs[i] != 0 && !byGlyph.contains(glyphs[i]))
                byGlyph.insert(glyphs[i], ideographs[i].unicode());

        // CJK radicals supplement and Kangxi radicals.
        for (uint u = 0x2E80; u <= 0x2FDF; ++u) {
            if (out.contains(u))
                continue;
            // A radical maps only when the font draws it with a glyph that some ideograph also
            // uses.
            const QVector<quint32> g = raw.glyphIndexesForString(QString(QChar(u)));
            if (!g.isEmpty() && g[0] != 0 && byGlyph.contains(g[0]))
                out.insert(u, byGlyph.value(g[0]));
        }
    }
    return out;
}

namespace {

// Pads to four uppercase digits: 0x41 gives "0041" and 0x2f08 gives "2F08".
QByteArray hex4(uint v) {
    return QByteArray::number(v, 16).toUpper().rightJustified(4, '0');
}

/// A destination string of the map: UTF-16 units in hexadecimal.
QByteArray mapUnits(const QByteArray& hex, const QHash<quint16, quint16>& map, int& changed) {
    // A string that is not a whole number of four-digit units is returned untouched. Otherwise
    // each unit found in map is replaced and counted in changed; if map held 0x2F08 → 0x4EBA,
    // "2F08" would become "4EBA".
    if (hex.size() % 4 != 0)
        return hex;
    QByteArray out;
    for (int i = 0; i < hex.size(); i += 4) {
        bool ok = false;
        const uint unit = hex.mid(i, 4).toUInt(&ok, 16);
        if (ok && map.contains(unit)) {
            out += hex4(map.value(unit));
            ++changed;
        } else {
            out += hex.mid(i, 4);
        }
    }
    return out;
}

// Works one line at a time, so each mapping must sit on its own line. Lines outside bfchar or
// bfrange sections pass through unchanged.
QByteArray rewriteCMap(const QByteArray& cmap, const QHash<quint16, quint16>& map, int& changed) {
    static const QRegularExpression token(QStringLiteral("<([0-9A-Fa-f]*)>"));
    enum { None, Chars, Ranges } section = None;
    QList<QByteArray> lines = cmap.split('\n');
    for (QByteArray& line : lines) {
        // "endbf" closes both endbfchar and endbfrange sections.
        if (line.endsWith("beginbfchar")) {
            section = Chars;
            continue;
        }
        if (line.endsWith("beginbfrange")) {
            section = Ranges;
            continue;
        }
        if (line.startsWith("endbf")) {
            section = None;
            continue;
        }
        if (section == None)
            continue;
        QList<QByteArray> t;
        // Collects the hex digits inside each pair of angle brackets, in order.
        auto it = token.globalMatch(QString::fromLatin1(line));
        while (it.hasNext())
            t << it.next().captured(1).toLatin1();
        // A "<src> <dst>" entry keeps its source and maps only the destination. Lines with any
        // other token count are left as they are.
        if (section == Chars && t.size() == 2) {
            line = "<" + t[0] + "> <" + mapUnits(t[1], map, changed) + ">";
        } else if (section == Ranges && line.contains('[') && t.size() >= 2) {
            QByteArray out = "<" + t[0] + "> <" + t[1] + "> [";
            for (int i = 2; i < t.size(); ++i)
                out += "<" + mapUnits(t[i], map, changed) + "> ";
            line = out + "]";
        } else if (section == Ranges && t.size() == 3 && t[2].size() == 4) {
            // <first> <last> <start>: consecutive code points; spelt out when one of them is a radical.
            const uint first = t[0].toUInt(nullptr, 16), last = t[1].toUInt(nullptr, 16);
            const uint start = t[2].toUInt(nullptr, 16);
            bool hit = false;
            // The last >= first test stops a reversed range from being scanned. For example,
            // <0010> <0012> <2F00> checks 2F00, 2F01 and 2F02.
            for (uint i = 0; i <= last - first && last >= first; ++i)
                hit = hit || map.contains(start + i);
            if (!hit)
                continue;
            QByteArray out = "<" + t[0] + "> <" + t[1] + "> [";
            // This runs only when hit is set, which needs last >= first. The range form can only
            // express consecutive destinations, so it becomes the array <0010> <0012> [<2F00>
            // <2F01> <2F02> ] with mapped members replaced.
            for (uint i = 0; i <= last - first; ++i)
                out += "<" + mapUnits(hex4(start + i), map, changed) + "> ";
            line = out + "]";
        }
    }
    return lines.join('\n');
}

} // namespace

// pdf is assigned only at the end, so every failure leaves it unchanged.
bool rewrite(QByteArray& pdf, const QHash<quint16, quint16>& map, QString* error) {
    const auto fail = [error](const char* why) {
        if (error)
            *error = QString::fromLatin1(why);
        return false;
    };
    // The last startxref governs; +9 skips the keyword, and the first line after it holds the
    // table offset.
    const int sx = pdf.lastIndexOf("startxref");
    if (sx < 0)
        return fail("no startxref");
    bool ok = false;
    const int xrefAt = pdf.mid(sx + 9, 24).trimmed().split('\n').value(0).trimmed().toInt(&ok);
    if (!ok || xrefAt <= 0 || xrefAt >= sx || !pdf.mid(xrefAt).startsWith("xref"))
        return fail("no cross-reference table where startxref points");

    // xref, "0 N", then N entries of "offset generation n|f".
    QList<QByteArray> xrefLines = pdf.mid(xrefAt, sx - xrefAt).split('\n');
    if (xrefLines.size() < 3)
        return fail("short cross-reference table");
    const QList<QByteArray> head = xrefLines[1].trimmed().split(' ');
    const int count = head.value(1).toInt(&ok);
    // Only one subsection starting at object 0, with count entries following it, is accepted.
    if (head.value(0) != "0" || !ok || xrefLines.size() < 2 + count)
        return fail("cross-reference table in more than one section");
    struct Entry {
        qint64 offset;
        QByteArray rest; // generation and kind
        bool used;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        const QByteArray e = xrefLines[2 + i].trimmed();
        const QList<QByteArray> f = e.split(' ');
        if (f.size() != 3)
            return fail("bad cross-reference entry");
        entries.push_back({f[0].toLongLong(), f[1] + " " + f[2], f[2] == "n"});
    }
    const int trailerAt = pdf.indexOf("trailer", xrefAt);
    if (trailerAt < 0 || trailerAt > sx)
        return fail("no trailer");
    // The trailer is copied verbatim and placed before the new startxref.
    const QByteArray trailer = pdf.mid(trailerAt, sx - trailerAt);

    // Objects in file order: each runs to the next one, the last to the cross-reference table.
    std::vector<std::pair<qint64, int>> order;
    for (int i = 0; i < count; ++i)
        if (entries[i].used)
            order.emplace_back(entries[i].offset, i);
    // Sorted by offset, each object's bytes run to the next object's start, so bytes between
    // objects travel with the one before them.
    std::sort(order.begin(), order.end());
    // The bytes before the first object (the header) are copied as they are.
    if (order.empty() || order.front().first <= 0)
        return fail("no objects");

    QByteArray out = pdf.left(order.front().first);
    std::map<int, qint64> moved;
    int changed = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const qint64 from = order[k].first;
        const qint64 to = k + 1 < order.size() ? order[k + 1].first : xrefAt;
        QByteArray obj = pdf.mid(from, to - from);
        const int streamAt = obj.indexOf("stream\n");
        const int lengthAt = obj.indexOf("/Length ");
        if (streamAt > 0 && lengthAt > 0 && lengthAt < streamAt && obj.indexOf("begincmap") > streamAt) {
            const int lengthEnd = lengthAt + 8;
            int digitsEnd = lengthEnd;
            while (digitsEnd < obj.size() && obj[digitsEnd] >= '0' && obj[digitsEnd] <= '9')
                ++digitsEnd;
            const int length = obj.mid(lengthEnd, digitsEnd - lengthEnd).toInt(&ok);
            // 7 is the length of "stream\n".
            const int dataAt = streamAt + 7;
            if (!ok || dataAt + length > obj.size() || obj.indexOf("endstream", dataAt + length) < 0)
                return fail("text map stream of unexpected form");
            const QByteArray data = rewriteCMap(obj.mid(dataAt, length), map, changed);
            // The splice writes the new length, keeps the bytes from the old digits through
            // "stream\n", then adds the new data and the rest of the object, including endstream.
            obj = obj.left(lengthAt + 8) + QByteArray::number(data.size()) + obj.mid(digitsEnd, dataAt - digitsEnd) +
                  data + obj.mid(dataAt + length);
        }
        // This records where each used entry's object now starts, since earlier rewrites shift
        // every later offset.
        moved[order[k].second] = out.size();
        out += obj;
    }
    const qint64 newXref = out.size();
    out += "xref\n0 " + QByteArray::number(count) + "\n";
    for (int i = 0; i < count; ++i) {
        const qint64 offset = entries[i].used ? moved[i] : entries[i].offset;
        // A 10-digit offset, a space, the 7-byte "generation n" and " \n" make the 20-byte entry
        // the xref format requires.
        out += QByteArray::number(offset).rightJustified(10, '0') + " " + entries[i].rest + " \n";
    }
    // startxref now points at the rebuilt table.
    out += trailer + "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    pdf = out;
    return true;
}

} // namespace pdf_unicode_fix
