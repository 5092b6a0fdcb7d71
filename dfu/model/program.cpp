/*
 * Holds one program image: its file name, time and format, address, size, data, CRC, alignment and
 * fill byte. Values come in through setParam, as keyed variants that quietly skip wrong types and
 * out-of-range numbers, or through loadProgramFile, which picks the HEX or the raw reader by
 * extension. getParam reads them back by the same keys plus "mt" and "fmt". Padding up to the
 * alignment is worked out on each call, and m_crc32 changes only in setParam or resetProgramCrc,
 * so loading new data keeps the old CRC. reloadProgramFile reloads only when the file time differs
 * from the stored one.
 */
#include "program.h"
#include "bin_file.h"
#include "hex_file.h"
#include "program_crc.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <limits>

Program::Program(std::initializer_list<Param> params) {
    setParam(params);
}

void Program::clear() {
    *this = Program();
}

bool Program::copy(const Program* other) {
    if (!other)
        return false;
    // A null pointer returns false and leaves this unchanged, and copying onto itself is skipped.
    if (other != this)
        *this = *other;
    return true;
}

std::optional<qint64> Program::integerParam(const QVariant& value) {
    // Only integer types are accepted. Floating point, bool and string values give nothing, so
    // setParam ignores them, and unsigned values above the qint64 maximum give nothing too.
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong v = value.toULongLong();
        if (v > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(v);
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> Program::fileTime(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime t = info.lastModified();
    if (!t.isValid())
        return std::nullopt;
    // Seconds with a millisecond fraction. reloadProgramFile compares this value exactly with
    // m_mtime.
    return static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0;
}

QString Program::extensionOf(const QString& path) {
    // Whichever separator comes last ends the directory part. So "dir.v2/image" has no extension,
    // a bare ".hex" name has none, and "a.HEX" gives ".hex".
    const int sep = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= sep)
        return QString();
    // Only a dot with something other than dots before it in the file name starts an extension.
    for (int i = sep + 1; i < dot; ++i) {
        if (path.at(i) != QLatin1Char('.'))
            return path.mid(dot).toLower();
    }
    return QString();
}

bool Program::setName(const QString& path) {
    const auto t = fileTime(path);
    // A missing file clears the name, time and format together. A program that still has a size
    // then reports StateNoFile.
    if (!t) {
        m_name.clear();
        m_mtime = 0.0;
        m_fmt.clear();
        return false;
    }
    const QString abs = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // On Windows a file on another drive has no relative form; Qt then gives the absolute path back.
    m_name = QDir::current().relativeFilePath(abs);
    m_mtime = *t;
    m_fmt = extensionOf(m_name);
    return true;
}

bool Program::setParam(const QString& key, const QVariant& value) {
    if (key == QLatin1String("name")) {
        // A value of the wrong type changes nothing and still returns true. Only a name whose file
        // does not exist makes setParam return false.
        if (value.userType() != QMetaType::QString)
            return true;
        return setName(value.toString());
    }
    if (key == QLatin1String("data")) {
        if (value.userType() == QMetaType::QByteArray)
            m_data = value.toByteArray();
        return true;
    }
    const auto v = integerParam(value);
    if (!v)
        return true;
    if (key == QLatin1String("addr")) {
        // Out-of-range numbers are skipped without an error, here and for the keys below.
        if (*v >= 0 && *v <= kMaxAddress)
            m_addr = *v;
    } else if (key == QLatin1String("size")) {
        if (*v >= 0 && *v <= kMaxAddress)
            m_size = *v;
    } else if (key == QLatin1String("crc32")) {
        if (*v >= 0 && *v <= 0xFFFFFFFFLL)
            m_crc32 = static_cast<quint32>(*v);
    } else if (key == QLatin1String("align")) {
        if (*v > 0 && *v <= kMaxAlign)
            m_align = *v;
    } else if (key == QLatin1String("def")) {
        if (*v >= 0 && *v <= 255)
            m_def_data = static_cast<int>(*v);
    }
    return true;
}

bool Program::setParam(std::initializer_list<Param> params) {
    bool ok = true;
    for (const Param& p : params)
        ok = setParam(p.first, p.second) && ok;
    return ok;
}

QVariantList Program::getParam(const QStringList& keys) const {
    QVariantList out;
    for (const QString& key : keys) {
        // Unknown keys add nothing, so the list can be shorter than `keys`.
        if (key == QLatin1String("name"))
            out << m_name;
        else if (key == QLatin1String("mt"))
            out << m_mtime;
        else if (key == QLatin1String("fmt"))
            out << m_fmt;
        else if (key == QLatin1String("addr"))
            out << m_addr;
        else if (key == QLatin1String("size"))
            out << m_size;
        else if (key == QLatin1String("crc32"))
            out << m_crc32;
        else if (key == QLatin1String("data"))
            out << m_data;
        else if (key == QLatin1String("align"))
            out << m_align;
        else if (key == QLatin1String("def"))
            out << m_def_data;
    }
    return out;
}

QString Program::getAbsName() const {
    if (m_name.isEmpty())
        return QString();
    const QString abs = QDir::cleanPath(QDir::current().absoluteFilePath(m_name));
    return abs.isEmpty() ? m_name : abs;
}

qint64 Program::getPadCount() const {
    if (m_size <= 0)
        return 0;
    // Padding aligns the end address, not the size. For example, with addr 0x100, size 0x250 and
    // align 0x200, the end is 0x350, rest is 0x150 and the pad is 0xB0, so the padded end is
    // 0x400.
    const qint64 rest = (m_addr + m_size) % m_align;
    return rest ? m_align - rest : 0;
}

qint64 Program::getAlignSize() const {
    return m_size > 0 ? m_size + getPadCount() : 0;
}

QByteArray Program::getAlignData() const {
    if (m_size <= 0)
        return QByteArray();
    // The pad bytes are the fill byte m_def_data.
    return m_data + QByteArray(static_cast<int>(getPadCount()), static_cast<char>(m_def_data));
}

int Program::isProgram() const {
    // The size alone decides emptiness, whatever m_data holds.
    if (m_size == 0)
        return StateEmpty;
    return m_name.isEmpty() ? StateNoFile : StateFile;
}

bool Program::resetProgramCrc() {
    if (m_size <= 0)
        return false;
    // Same value as over getAlignData(), without building the padded copy.
    quint32 crc = ProgramCrc::update(0xFFFFFFFFu, m_data.constData(), m_data.size());
    crc = ProgramCrc::update(crc, static_cast<char>(m_def_data), getPadCount());
    m_crc32 = crc ^ 0xFFFFFFFFu;
    return true;
}

Program::LoadResult Program::loadProgramFile(const QString& path, qint64 addr) {
    LoadResult res;
    // A negative or too-large address keeps the current m_addr; reloadProgramFile passes -1 for
    // this.
    const bool keepAddr = addr < 0 || addr > kMaxAddress;
    if (extensionOf(path) == QLatin1String(".hex")) {
        const HexFile::LoadResult r = HexFile().loadFile(path);
        if (!r.ok) {
            // A failed load clears the whole program, its name included.
            clear();
            return res;
        }
        if (!keepAddr)
            m_addr = addr;
        m_size = r.size;
        m_data = r.data;
        // For HEX files, res.addr reports the file's lowest data address, while m_addr keeps the
        // requested or current address.
        res.addr = r.start;
    } else {
        const BinFile::LoadResult r = BinFile().loadFile(path);
        if (!r.ok) {
            clear();
            return res;
        }
        if (!keepAddr)
            m_addr = addr;
        m_size = r.size;
        m_data = r.data;
        res.addr = m_addr;
    }
    res.ok = true;
    res.size = m_size;
    return res;
}

Program::ReloadResult Program::reloadProgramFile() {
    ReloadResult res;
    // Only a program with a nonzero size and a file name is reloaded.
    if (isProgram() != StateFile)
        return res;
    const QString abs = getAbsName();
    const auto t = fileTime(abs);
    if (!t)
        return res;
    // `readable` is set even when nothing changed. Any time difference, an earlier one included,
    // counts as a change.
    res.readable = true;
    if (*t == m_mtime)
        return res;
    res.changed = true;
    // If this load fails, the program has already been cleared, so its name and time are gone.
    res.load = loadProgramFile(abs, -1);
    // Remember the version just read, so the next check sees only later changes.
    if (res.load.ok)
        m_mtime = *t;
    return res;
}
