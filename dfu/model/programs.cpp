/*
 * Holds the program set: area bounds, one alignment and a vector of images kept sorted by address
 * with no overlap. Each addition goes through checkArea and then checkOverlap, which finds the
 * sorted position in the same pass. A replacement is checked only against its two neighbours, so
 * the order holds. Changing addr, size or align prunes images that no longer fit. checkProgram
 * reloads changed files and setDictToProgram rebuilds the list from settings; both drop images
 * that fail.
 */
#include "programs.h"

#include <QFileInfo>
#include <algorithm>

// Out-of-range arguments keep the defaults (0 and 0x7FF000) instead of failing.
Programs::Programs(qint64 addr, qint64 size) {
    if (addr >= 0 && addr <= Program::kMaxAddress)
        m_addr = addr;
    if (size > 0 && size <= Program::kMaxAddress)
        m_size = size;
}

void Programs::clear() {
    m_align = 1;
    m_programs.clear();
}

qint64 Programs::areaSize(int index) {
    switch (index) {
    case 0:
        return 0x3F000;
    case 2:
        return 0xFF000;
    default:
        return 0x7F000;
    }
}

bool Programs::copy(const Programs* other) {
    if (!other)
        return false;
    // Copying onto itself is skipped; assignment copies the vector, so each image is held by
    // value.
    if (other != this)
        *this = *other;
    return true;
}

void Programs::setParam(std::initializer_list<Param> params) {
    for (const Param& p : params)
        setParam(p.first, p.second);
}

void Programs::setParam(const QString& key, const QVariant& value) {
    // Non-integer values are ignored for every key, and so are unknown keys.
    const auto v = Program::integerParam(value);
    if (!v)
        return;
    if (key == QLatin1String("addr")) {
        if (*v < 0 || *v > Program::kMaxAddress)
            return;
        // Raising the start drops every image below it; lowering it drops nothing. For example,
        // moving addr from 0 to 0x1000 drops an image at 0x800.
        if (*v > m_addr) {
            m_programs.erase(
                std::remove_if(m_programs.begin(), m_programs.end(), [&](const Program& pg) { return pg.addr() < *v; }),
                m_programs.end());
        }
        m_addr = *v;
    } else if (key == QLatin1String("size")) {
        if (*v <= 0 || *v > Program::kMaxAddress)
            return;
        // Images are sorted and disjoint, so their ends rise with their starts and trimming from
        // the back removes exactly those ending past addr + size. With addr 0 and size 0x1000, a
        // last image at 0xF00 of aligned size 0x200 ends at 0x1100 and goes.
        while (!m_programs.empty() && m_programs.back().addr() + m_programs.back().getAlignSize() > m_addr + *v)
            m_programs.pop_back();
        m_size = *v;
    } else if (key == QLatin1String("align")) {
        if (*v <= 0 || *v > Program::kMaxAlign)
            return;
        setAlign(*v);
    }
}

void Programs::setAlign(qint64 align) {
    m_align = align;
    // Rebuilt in order: a smaller unit only shrinks the images, so all stay; a larger one may push an
    // image out of the area or into the next one, which is then dropped.
    std::vector<Program> old;
    old.swap(m_programs);
    for (Program& pg : old) {
        const bool changed = pg.align() != align;
        // Set before the checks, since checkArea and checkOverlap measure the aligned size.
        pg.setParam(QStringLiteral("align"), align);
        if (!checkArea(pg).ok)
            continue;
        const OverlapResult o = checkOverlap(pg);
        if (!o.ok)
            continue;
        // The CRC covers the aligned data, so it is recomputed only when the unit really changed.
        if (changed)
            pg.resetProgramCrc();
        // o.pos indexes the vector being rebuilt, which keeps it sorted as the images return in
        // their old order.
        m_programs.insert(m_programs.begin() + o.pos, std::move(pg));
    }
}

QVariantList Programs::getParam(const QStringList& keys) const {
    QVariantList out;
    for (const QString& key : keys) {
        if (key == QLatin1String("addr"))
            out << m_addr;
        else if (key == QLatin1String("size"))
            out << m_size;
        else if (key == QLatin1String("align"))
            out << m_align;
        else if (key == QLatin1String("pg"))
            out << QVariant::fromValue(m_programs);
    }
    return out;
}

const Program* Programs::getIndexProgram(int index) const {
    const int n = getProgramNum();
    // -1 is the last image and -n the first.
    if (index < 0)
        index += n;
    if (index < 0 || index >= n)
        return nullptr;
    return &m_programs[static_cast<size_t>(index)];
}

Programs::AreaResult Programs::checkArea(const Program& pg) const {
    const qint64 a = pg.addr();
    const qint64 s = pg.getAlignSize();
    // The end is compared with the size itself: the area always starts at 0 in this program.
    if (s > 0 && a >= m_addr && a + s <= m_size)
        return {true, 0, 0};
    if (a < m_addr)
        return {false, a, m_addr - 1};
    // Otherwise, the part past the area end: an image at 0xFF00 of aligned size 0x200 in an area
    // of size 0x10000 gives 0x10000..0x100FF.
    return {false, m_size, a + s - 1};
}

Programs::OverlapResult Programs::checkOverlap(const Program& pg) const {
    const qint64 p = pg.addr();
    const qint64 pEnd = p + pg.getAlignSize();
    // In the sorted list, an image starting before pg matters only if it reaches into pg. The
    // first one starting after pg decides, since all later ones start later still. Ending exactly
    // at p is allowed.
    for (size_t i = 0; i < m_programs.size(); ++i) {
        const qint64 e = m_programs[i].addr();
        const qint64 eEnd = e + m_programs[i].getAlignSize();
        if (e < p) {
            if (eEnd > p)
                return {false, 0, p, std::min(eEnd, pEnd) - 1};
            continue;
        }
        if (e > p) {
            if (pEnd > e)
                return {false, 0, e, std::min(eEnd, pEnd) - 1};
            return {true, static_cast<int>(i), 0, 0};
        }
        return {false, 0, p, std::min(eEnd, pEnd) - 1}; // same start always overlaps
    }
    // Nothing starts after pg, so it goes at the end.
    return {true, getProgramNum(), 0, 0};
}

Programs::ChangeResult Programs::addProgram(const Program& pg) {
    const AreaResult area = checkArea(pg);
    if (!area.ok)
        return {false, KindOutside, area.first, area.last};
    const OverlapResult o = checkOverlap(pg);
    if (!o.ok)
        return {false, KindOverlap, o.first, o.last};
    m_programs.insert(m_programs.begin() + o.pos, pg);
    return {true, KindNone, 0, 0};
}

Programs::ChangeResult Programs::checkReplace(int index, const Program& pg) const {
    // Out of range gives the default result: not ok, KindNone.
    if (index < 0 || index >= getProgramNum())
        return {};
    const AreaResult area = checkArea(pg);
    if (!area.ok)
        return {false, KindOutside, area.first, area.last};
    const qint64 p = pg.addr();
    const qint64 pEnd = p + pg.getAlignSize();
    const auto i = static_cast<size_t>(index);
    // The image being replaced is not compared with itself; the new one only has to fit between
    // its neighbours, so its index stays the same.
    if (i > 0) {
        const Program& prev = m_programs[i - 1];
        const qint64 prevEnd = prev.addr() + prev.getAlignSize();
        if (prevEnd > p)
            return {false, KindOverlap, p, std::min(prevEnd, pEnd) - 1};
    }
    if (i + 1 < m_programs.size()) {
        const Program& next = m_programs[i + 1];
        const qint64 nextEnd = next.addr() + next.getAlignSize();
        if (pEnd > next.addr())
            return {false, KindOverlap, next.addr(), std::min(nextEnd, pEnd) - 1};
    }
    return {true, KindNone, 0, 0};
}

Programs::ChangeResult Programs::replaceIndexProgram(int index, const Program& pg) {
    const ChangeResult r = checkReplace(index, pg);
    if (r.ok)
        m_programs[static_cast<size_t>(index)] = pg;
    return r;
}

bool Programs::removeIndexProgram(int index) {
    const int n = getProgramNum();
    if (index < 0)
        index += n;
    if (index < 0 || index >= n)
        return false;
    m_programs.erase(m_programs.begin() + index);
    return true;
}

qint64 Programs::getNextProgramAddr() const {
    if (m_programs.empty())
        return m_addr;
    // The aligned size counts, so the next image starts after the padding.
    return m_programs.back().addr() + m_programs.back().getAlignSize();
}

QString Programs::getIndexProgramDir() const {
    if (m_programs.empty())
        return QString();
    const QString abs = m_programs.back().getAbsName();
    if (abs.isEmpty())
        return QString();
    return QFileInfo(abs).absolutePath();
}

int Programs::checkProgram() {
    if (m_programs.empty())
        return 0;
    // Drops are only marked here, so indices stay valid and checkReplace sees every neighbour in
    // place.
    std::vector<bool> drop(m_programs.size(), false);
    for (size_t i = 0; i < m_programs.size(); ++i) {
        Program& pg = m_programs[i];
        if (pg.isProgram() != Program::StateFile)
            continue;
        const Program::ReloadResult r = pg.reloadProgramFile();
        if (!r.readable) {
            drop[i] = true;
        } else if (r.changed) {
            if (!r.load.ok) {
                drop[i] = true;
            } else {
                pg.resetProgramCrc();
                // Checked against the list as it stands, images already marked included.
                drop[i] = !checkReplace(static_cast<int>(i), pg).ok;
            }
        }
    }
    // Erasing from the back leaves the lower indices still to be checked unchanged.
    for (size_t i = drop.size(); i-- > 0;) {
        if (drop[i])
            m_programs.erase(m_programs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // -1 only when images existed and all were dropped; an empty set returned 0 above.
    return m_programs.empty() ? -1 : 1;
}

bool Programs::setDictToProgram(const json& dict) {
    if (!dict.is_object())
        return false;
    const auto it = dict.find("file");
    if (it == dict.end() || !it->is_array())
        return false;
    // Entries are checked against those already restored in a scratch set with the same area and
    // alignment; the current images play no part and are replaced.
    Programs fresh(m_addr, m_size);
    fresh.m_align = m_align;
    for (const json& entry : *it) {
        // A hand-edited settings file may hold anything: only [address, path] pairs are restored.
        if (!entry.is_array() || entry.size() != 2)
            continue;
        const json& a = entry[0];
        const json& p = entry[1];
        if (!a.is_number_integer() || !p.is_string())
            continue;
        qint64 addr = -1;
        // An unsigned value is range-checked before the cast, so a huge value cannot wrap into
        // range; it stays -1 and is skipped.
        if (a.is_number_unsigned()) {
            if (a.get<std::uint64_t>() <= static_cast<std::uint64_t>(Program::kMaxAddress))
                addr = static_cast<qint64>(a.get<std::uint64_t>());
        } else {
            addr = a.get<std::int64_t>();
        }
        if (addr < 0 || addr > Program::kMaxAddress)
            continue;
        const QString path = QString::fromStdString(p.get<std::string>());
        Program pg;
        // The alignment is set before loading, so the area and overlap checks see the set's
        // aligned size.
        pg.setParam(QStringLiteral("align"), m_align);
        if (!pg.loadProgramFile(path, addr).ok)
            continue;
        // loadProgramFile sets neither CRC nor name, so both are set here.
        pg.resetProgramCrc();
        if (!pg.setParam(QStringLiteral("name"), path))
            continue;
        // An entry refused as outside or overlapping is dropped without notice.
        fresh.addProgram(pg);
    }
    // Only the image list is taken over; area and alignment were never changed.
    m_programs.swap(fresh.m_programs);
    return true;
}
