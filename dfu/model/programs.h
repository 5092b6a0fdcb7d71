#pragma once

#include "program.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <vector>

/// The ordered set of program images one download writes: a program area, an alignment every image
/// carries, and the images in ascending address order, none overlapping (touching is fine).
///
/// Parameter keys: `addr`, `size`, `align` (settable integers) and `pg` (the image list, read only).
/// The set stores copies of the images it is given. No lock: see the callers for who may change it when.
class Programs {
public:
    using json = nlohmann::ordered_json;
    using Param = Program::Param;

    /// Why an image was refused.
    enum Kind : int { KindNone = -1, KindOutside = 0, KindOverlap = 1 };

    struct AreaResult {
        bool ok = false;
        qint64 first = 0; ///< part outside the area, when not ok
        qint64 last = 0;
    };
    struct OverlapResult {
        bool ok = false;
        int pos = 0;      ///< insertion position, when ok
        qint64 first = 0; ///< the overlap, when not ok
        qint64 last = 0;
    };
    struct ChangeResult {
        bool ok = false;
        int kind = KindNone; ///< KindNone for a bare failure (index out of range)
        qint64 first = 0;
        qint64 last = 0;
    };

    explicit Programs(qint64 addr = 0, qint64 size = 0x7FF000);

    /// Program area size in bytes of the chip's three area choices (0 256K, 2 1M, anything else 512K):
    /// the last 4 KiB sector of each is the boot loader's.
    static qint64 areaSize(int index);

    /// Alignment back to 1 and no images; the area stays.
    void clear();
    /// Takes area, alignment and copies of the images of `other`; false for a null pointer.
    bool copy(const Programs* other);

    /// Setting the area or the alignment may drop images that no longer fit. Invalid values are ignored.
    void setParam(std::initializer_list<Param> params);
    void setParam(const QString& key, const QVariant& value);
    QVariantList getParam(const QStringList& keys) const;

    int getProgramNum() const { return static_cast<int>(m_programs.size()); }
    /// The image at `index` (negative counts from the end), or null. Valid until the set changes.
    const Program* getIndexProgram(int index) const;
    const std::vector<Program>& programs() const { return m_programs; }
    qint64 addr() const { return m_addr; }
    qint64 size() const { return m_size; }
    qint64 align() const { return m_align; }

    /// Whether an image lies inside the area (and is not empty); otherwise the part outside.
    AreaResult checkArea(const Program& pg) const;
    /// Whether an image overlaps none of the set; then where it goes, otherwise the overlap.
    OverlapResult checkOverlap(const Program& pg) const;

    ChangeResult addProgram(const Program& pg);
    /// Replaces the image at `index` (0..count-1) when the new one stays inside the area and between its
    /// neighbours.
    ChangeResult replaceIndexProgram(int index, const Program& pg);
    /// Negative counts from the end; false when out of range.
    bool removeIndexProgram(int index);

    /// Just after the last image (address + aligned size); the area start when empty.
    qint64 getNextProgramAddr() const;
    /// Folder of the last image's file; empty when there is none.
    QString getIndexProgramDir() const;

    /// Re-reads changed source files and drops images whose file is gone, no longer loads or no longer
    /// fits. 0 for an empty set, -1 when no image is left, 1 otherwise.
    int checkProgram();

    /// Rebuilds the set from `{"file": [[address, path], ...]}`: each file is loaded at its stored address;
    /// what does not load, fit or have the [address, path] shape is skipped. False, leaving the set as
    /// it was, when "file" is missing or not a list.
    bool setDictToProgram(const json& dict);

private:
    ChangeResult checkReplace(int index, const Program& pg) const;
    void setAlign(qint64 align);

    qint64 m_addr = 0;
    qint64 m_size = 0x7FF000;
    qint64 m_align = 1;
    std::vector<Program> m_programs;
};
