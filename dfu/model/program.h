#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <optional>
#include <utility>

/// One program image bound for the chip's flash: address, data, source file and CRC-32.
///
/// Parameter keys for the constructor, setParam and getParam: `name`, `addr`, `size`, `crc32`, `data`,
/// `align`, `def` (fill byte); `mt` (modification time) and `fmt` can only be read. An invalid value is
/// ignored and the field keeps its value. A copy is a full value copy.
class Program {
public:
    using Param = std::pair<QString, QVariant>;

    /// State as isProgram() gives it.
    enum State : int { StateEmpty = 0, StateFile = 1, StateNoFile = 2 };

    struct LoadResult {
        bool ok = false;
        qint64 addr = 0; ///< HEX: the file's own lowest address; binary: the image's address
        qint64 size = 0;
    };
    struct ReloadResult {
        bool readable = false;
        bool changed = false;
        LoadResult load; ///< set when changed
    };

    /// Flash addresses and sizes travel in 4-byte fields; larger values are refused as invalid.
    static constexpr qint64 kMaxAddress = 0xFFFFFFFFLL;
    /// Largest alignment unit: padding is materialised, so it stays bounded like an image.
    static constexpr qint64 kMaxAlign = 0x800000;

    Program() = default;
    explicit Program(std::initializer_list<Param> params);

    /// Every field back to its initial value.
    void clear();
    /// Takes all fields of `other`; false, changing nothing, for a null pointer.
    bool copy(const Program* other);

    /// Applies the pairs in turn. False when a `name` could not be examined (name, mtime and fmt cleared).
    bool setParam(std::initializer_list<Param> params);
    bool setParam(const QString& key, const QVariant& value);
    /// Values of the known keys, in the order asked.
    QVariantList getParam(const QStringList& keys) const;

    /// `name` resolved against the current directory; empty when there is no name.
    QString getAbsName() const;
    /// Fill bytes that move the end up to a multiple of `align`.
    qint64 getPadCount() const;
    qint64 getAlignSize() const;
    QByteArray getAlignData() const;
    /// StateEmpty, StateFile or StateNoFile.
    int isProgram() const;
    /// CRC-32 over the aligned data; false, keeping the old value, for an empty image.
    bool resetProgramCrc();

    /// Loads the image bytes from a HEX (by extension, any case) or binary file. A HEX file's own start is
    /// only reported: a valid `addr` moves the image there, -1 keeps its address. Sets neither name nor
    /// CRC. On failure the image is cleared completely.
    LoadResult loadProgramFile(const QString& path, qint64 addr = -1);
    /// Loads the source file again (address kept) when its modification time changed; only in StateFile.
    ReloadResult reloadProgramFile();

    const QString& name() const { return m_name; }
    double mtime() const { return m_mtime; }
    const QString& fmt() const { return m_fmt; }
    qint64 addr() const { return m_addr; }
    qint64 size() const { return m_size; }
    quint32 crc32() const { return m_crc32; }
    const QByteArray& data() const { return m_data; }
    qint64 align() const { return m_align; }
    int defData() const { return m_def_data; }

    /// Extension of the last path component, lower case with its dot; empty when there is none
    /// (a leading dot does not start an extension).
    static QString extensionOf(const QString& path);
    /// The value of an integer-typed variant (no texts, floats or booleans).
    static std::optional<qint64> integerParam(const QVariant& value);
    /// Modification time in seconds, or nothing when the file cannot be examined.
    static std::optional<double> fileTime(const QString& path);

private:
    bool setName(const QString& path);

    QString m_name;
    double m_mtime = 0.0;
    QString m_fmt;
    qint64 m_addr = 0;
    qint64 m_size = 0;
    quint32 m_crc32 = 0;
    QByteArray m_data;
    qint64 m_align = 1;
    int m_def_data = 255;
};

Q_DECLARE_METATYPE(Program)
