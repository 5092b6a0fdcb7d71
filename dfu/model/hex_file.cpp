#include "hex_file.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstring>
#include <new>

namespace {

constexpr std::array<signed char, 256> makeHexTable() {
    std::array<signed char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = -1;
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        t['a' + i] = static_cast<signed char>(10 + i);
        t['A' + i] = static_cast<signed char>(10 + i);
    }
    return t;
}
constexpr std::array<signed char, 256> kHex = makeHexTable();

inline bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Length byte, two offset bytes, type, up to 255 data bytes, checksum.
constexpr int kMaxRecordBytes = 4 + 255 + 1;

struct Record {
    int type = 0;
    int offset = 0;
    int length = 0;
    const unsigned char* data = nullptr;
};

/// Walks the lines of a HEX text and decodes each record; stops at the first bad line.
class RecordReader {
public:
    explicit RecordReader(const QByteArray& text)
        : m_p(reinterpret_cast<const unsigned char*>(text.constData())), m_end(m_p + text.size()) {}

    /// Next record: 1 when one was read, 0 at the end of the text, -1 for a bad line.
    int next(Record& rec) {
        const unsigned char* b = nullptr;
        const unsigned char* e = nullptr;
        if (!nextLine(b, e))
            return 0;
        const int n = decode(b, e);
        if (n < 0)
            return -1;
        // At least length, offset, type and checksum, and the length byte must match what is there.
        if (n < 5 || m_buf[0] != n - 5)
            return -1;
        unsigned sum = 0;
        for (int i = 0; i < n - 1; ++i)
            sum += m_buf[i];
        if (((0x100 - (sum & 0xFF)) & 0xFF) != m_buf[n - 1])
            return -1;
        rec.length = m_buf[0];
        rec.offset = (m_buf[1] << 8) | m_buf[2];
        rec.type = m_buf[3];
        rec.data = m_buf.data() + 4;
        return 1;
    }

private:
    /// Next non-empty line, trimmed of blanks and leading colons. Lines end at LF, CR or CR LF.
    bool nextLine(const unsigned char*& b, const unsigned char*& e) {
        while (m_p < m_end) {
            const auto* lf =
                static_cast<const unsigned char*>(std::memchr(m_p, '\n', static_cast<size_t>(m_end - m_p)));
            const unsigned char* lineEnd = lf ? lf : m_end;
            if (const auto* cr =
                    static_cast<const unsigned char*>(std::memchr(m_p, '\r', static_cast<size_t>(lineEnd - m_p))))
                lineEnd = cr;
            b = m_p;
            e = lineEnd;
            m_p = lineEnd < m_end ? lineEnd + 1 : m_end;
            while (b < e && isBlank(*b))
                ++b;
            while (e > b && isBlank(e[-1]))
                --e;
            if (b == e)
                continue;
            while (b < e && *b == ':')
                ++b;
            return true;
        }
        return false;
    }

    /// Hex pairs in either case, blanks allowed between pairs; -1 on any other character or an odd digit.
    int decode(const unsigned char* p, const unsigned char* e) {
        int n = 0;
        while (p < e) {
            if (e - p >= 2) {
                // Plain pairs take the fast path; a blank or a bad character goes the careful way.
                const int hi = kHex[p[0]];
                const int lo = kHex[p[1]];
                if ((hi | lo) >= 0) {
                    if (n == kMaxRecordBytes)
                        return -1; // a longer record cannot match its one-byte length
                    m_buf[n++] = static_cast<unsigned char>((hi << 4) | lo);
                    p += 2;
                    continue;
                }
            }
            if (isBlank(*p)) {
                ++p;
                continue;
            }
            return -1; // a bad character, a blank inside a pair or a lone last digit
        }
        return n;
    }

    const unsigned char* m_p;
    const unsigned char* m_end;
    std::array<unsigned char, kMaxRecordBytes> m_buf{};
};

/// A type 2 or 4 record sets the base, a data record is handed to `onData(address, rec)`.
/// Returns false on a bad line or a malformed address record; `lines` counts the non-empty lines.
template <typename OnData> bool walkRecords(const QByteArray& text, qint64& lines, OnData onData) {
    RecordReader reader(text);
    Record rec;
    qint64 base = 0;
    lines = 0;
    for (;;) {
        const int r = reader.next(rec);
        if (r == 0)
            return true;
        if (r < 0)
            return false;
        ++lines;
        switch (rec.type) {
        case 0:
            if (!onData(base + rec.offset, rec))
                return false;
            break;
        case 2:
        case 4:
            if (rec.length != 2)
                return false;
            base = static_cast<qint64>((rec.data[0] << 8) | rec.data[1]) * (rec.type == 2 ? 16 : 65536);
            break;
        default:
            break; // end of file and start addresses: reading goes on
        }
    }
}

} // namespace

HexFile::CheckResult HexFile::checkText(const QByteArray& text) {
    CheckResult res;
    bool haveData = false;
    qint64 low = 0;
    qint64 high = 0;
    qint64 lines = 0;
    const bool ok = walkRecords(text, lines, [&](qint64 addr, const Record& rec) {
        const qint64 end = addr + rec.length;
        if (!haveData) {
            low = addr;
            high = end;
            haveData = true;
        } else {
            low = std::min(low, addr);
            high = std::max(high, end);
        }
        return true;
    });
    if (!ok || lines == 0)
        return res;
    // The span is what pass 2 allocates: refuse it here rather than try.
    if (high - low > kMaxSpan)
        return res;
    res.ok = true;
    res.start = haveData ? low : 0;
    res.size = haveData ? high - low : 0;
    return res;
}

HexFile::LoadResult HexFile::loadText(const QByteArray& text, int init_data) {
    LoadResult res;
    const CheckResult check = checkText(text);
    if (!check.ok)
        return res;
    QByteArray buf;
    try {
        buf = QByteArray(static_cast<int>(check.size), static_cast<char>(init_data & 0xFF));
    } catch (const std::bad_alloc&) {
        return res;
    }
    char* out = buf.data();
    qint64 lines = 0;
    const bool ok = walkRecords(text, lines, [&](qint64 addr, const Record& rec) {
        const qint64 pos = addr - check.start;
        if (pos < 0 || pos + rec.length > check.size)
            return false; // cannot happen for the text pass 1 measured; kept as a guard
        std::memcpy(out + pos, rec.data, static_cast<size_t>(rec.length));
        return true;
    });
    if (!ok)
        return res;
    res.ok = true;
    res.start = check.start;
    res.size = check.size;
    res.data = buf;
    return res;
}

bool HexFile::readText(const QString& path, QByteArray& text) {
    // Regular files only: opening a FIFO would block, and device files have no end.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.isSequential() || file.size() > kMaxTextSize)
        return false;
    try {
        text = file.readAll();
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A file that grew while being read is refused like any other oversized file.
    return file.error() == QFileDevice::NoError && text.size() <= kMaxTextSize;
}

HexFile::CheckResult HexFile::checkFile(const QString& path) const {
    QByteArray text;
    if (!readText(path, text))
        return {};
    return checkText(text);
}

HexFile::LoadResult HexFile::loadFile(const QString& path, int init_data) const {
    QByteArray text;
    if (!readText(path, text))
        return {};
    return loadText(text, init_data);
}
