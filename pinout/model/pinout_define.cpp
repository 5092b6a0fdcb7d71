/*
 * Holds the value types of the pinout data and the reading of its JSON files. GroupRow gives one
 * column's text by index and compares all six fields. GpioConfig builds GPIO or timer parameters
 * and writes them as a JSON array. readDataFile checks the size, then parseDataBytes detects the
 * character set, decodes strictly and parses, and each failure fills in a readable reason. member,
 * element and textOf read JSON without throwing by returning a shared null for missing parts, and
 * loadPinoutCfg restores the stored chip and its package.
 */
#include "pinout_define.h"
#include "face_config.h"
#include "vemo52x_list_ctrl.h"
#include "vemo52x_pack_ctrl.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>
#include <memory>
#include <uchardet/uchardet.h>

QString GroupRow::text(int idx) const {
    switch (idx) {
    case FUN_NAME_IDX:
        return fun_name;
    case PIN_NAME_IDX:
        return pin_name;
    case PIN_NUM_IDX:
        return QString::number(pin_num);
    case PIN_TYPE_IDX:
        return io_type;
    case PIN_CN_DESC_IDX:
        return cn_desc;
    case PIN_EN_DESC_IDX:
        return en_desc;
    default:
        // Any other index, negative ones included, gives a null text.
        return QString();
    }
}

bool GroupRow::operator==(const GroupRow& o) const {
    return fun_name == o.fun_name && pin_name == o.pin_name && pin_num == o.pin_num && io_type == o.io_type &&
           cn_desc == o.cn_desc && en_desc == o.en_desc;
}

GpioConfig GpioConfig::gpioParam(std::array<int, 2> mode, std::array<int, 2> pull) {
    GpioConfig c;
    c.have = true;
    c.gpio = true;
    c.mode = mode;
    c.pull = pull;
    return c;
}

GpioConfig GpioConfig::timerParam(std::array<int, 2> mode, int freq) {
    GpioConfig c;
    c.have = true;
    c.gpio = false;
    c.mode = mode;
    c.freq = freq;
    return c;
}

nlohmann::ordered_json GpioConfig::toJson() const {
    using json = nlohmann::ordered_json;
    if (!have)
        return json::array({false});
    // Example: GPIO mode {1,0} with pull {2,3} gives [true,true,[1,0],[2,3]]; a timer with freq
    // 1000 gives [true,false,[1,0],1000]; an unset config gives [false].
    json last = gpio ? json::array({pull[0], pull[1]}) : json(freq);
    return json::array({true, gpio, json::array({mode[0], mode[1]}), last});
}

bool GpioConfig::operator==(const GpioConfig& o) const {
    if (have != o.have)
        return false;
    // Two unset configs are equal whatever their other fields hold; for set ones only the fields
    // of their kind count, pull for GPIO and freq for timer.
    if (!have)
        return true;
    if (gpio != o.gpio || mode != o.mode)
        return false;
    return gpio ? pull == o.pull : freq == o.freq;
}

namespace pinout_define {

namespace {
struct UchardetDeleter {
    // Frees the detector on every return path of detectCharset.
    void operator()(uchardet_t d) const { uchardet_delete(d); }
};
using UchardetPtr = std::unique_ptr<std::remove_pointer_t<uchardet_t>, UchardetDeleter>;

QByteArray detectCharset(const QByteArray& bytes) {
    UchardetPtr det(uchardet_new());
    if (!det)
        return QByteArray();
    // A non-zero result means detection failed; the empty charset then makes parseDataBytes report
    // the set as unrecognised.
    if (uchardet_handle_data(det.get(), bytes.constData(), static_cast<size_t>(bytes.size())) != 0)
        return QByteArray();
    uchardet_data_end(det.get());
    const char* name = uchardet_get_charset(det.get());
    return name ? QByteArray(name) : QByteArray();
}

QTextCodec* codecFor(const QByteArray& charset) {
    // Plain ASCII is read as UTF-8, its superset, so a codec set without an ASCII entry still works.
    if (charset.compare("ASCII", Qt::CaseInsensitive) == 0)
        return QTextCodec::codecForName("UTF-8");
    // A null codec for an unknown name is reported by parseDataBytes as undecodable.
    return QTextCodec::codecForName(charset);
}
} // namespace

bool parseDataBytes(const QByteArray& bytes, json& doc, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    try {
        if (bytes.isEmpty())
            return fail(QStringLiteral("the file is empty"));
        const QByteArray charset = detectCharset(bytes);
        if (charset.isEmpty())
            return fail(QStringLiteral("its character set was not recognised"));
        QTextCodec* codec = codecFor(charset);
        if (!codec)
            return fail(QStringLiteral("its character set %1 cannot be decoded").arg(QString::fromLatin1(charset)));
        // The converter state counts bad and leftover bytes, so a file that only partly decodes is
        // refused rather than read with replacement characters.
        QTextCodec::ConverterState state;
        QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars > 0 || state.remainingChars > 0)
            return fail(QStringLiteral("it is not valid %1 text").arg(QString::fromLatin1(charset)));
        // A leading byte order mark survives decoding as U+FEFF and is dropped before parsing.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        // With exceptions off, bad JSON gives a discarded value instead of throwing; the catch
        // below turns anything else that throws into the generic reason.
        json parsed = json::parse(text.toStdString(), nullptr, false);
        if (parsed.is_discarded())
            return fail(QStringLiteral("it is not a JSON document"));
        // doc is replaced only on success; on any failure it keeps what it held.
        doc = std::move(parsed);
        return true;
    } catch (...) {
        return fail(QStringLiteral("it could not be read"));
    }
}

bool readDataFile(const QString& path, json& doc, QString* error) {
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: the file cannot be opened").arg(shown);
        return false;
    }
    // The size is checked before readAll, so an oversized file is never read into memory.
    if (file.size() > kMaxDataFileSize) {
        if (error)
            *error = QStringLiteral("%1: the file is too large").arg(shown);
        return false;
    }
    const QByteArray bytes = file.readAll();
    QString why;
    if (!parseDataBytes(bytes, doc, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(shown, why);
        return false;
    }
    return true;
}

QString textOf(const json& v) {
    if (v.is_string())
        return QString::fromStdString(v.get_ref<const std::string&>());
    if (v.is_null())
        return QString();
    // Numbers, booleans, arrays and objects become their compact JSON text, with invalid UTF-8
    // replaced instead of throwing; 12 gives "12", true gives "true".
    return QString::fromStdString(v.dump(-1, ' ', false, json::error_handler_t::replace));
}

const json& nullJson() {
    // A single static null lets every failed lookup return a reference that stays valid after the
    // call.
    static const json null_value;
    return null_value;
}

const json& emptyArray() {
    static const json empty = json::array();
    return empty;
}

const json& member(const json& obj, const char* key) {
    if (!obj.is_object())
        return nullJson();
    const auto it = obj.find(key);
    return it == obj.end() ? nullJson() : *it;
}

const json& element(const json& arr, long long idx) {
    // Example: idx 3 on a three-element array, or any idx on a non-array, gives the shared null
    // instead of reading out of range.
    if (!arr.is_array() || idx < 0 || idx >= static_cast<long long>(arr.size()))
        return nullJson();
    return arr[static_cast<size_t>(idx)];
}

bool loadPinout(Vemo52xPackControl& pack, Vemo52xListControl& chip) {
    // Chips load only after packages load; a failed package load skips the chip load and gives
    // false.
    if (!pack.load())
        return false;
    return chip.load();
}

bool loadPinoutCfg(Vemo52xListControl& chip, Vemo52xPackControl& pack, FaceConfig& cfg) {
    const QString stored = cfg.getText(QStringLiteral("pout_chip"));
    // When setNameOfChip returns null for the stored name while a current chip exists, the stored
    // name is replaced by that chip's name.
    if (chip.setNameOfChip(stored).is_null() && !chip.getCurrentChip().is_null())
        cfg.setConfig(QStringLiteral("pout_chip"), json(chip.getChipName().toStdString()));
    const json& pack_name = chip.getPack();
    // A pack value that is not a string leaves the package as it was.
    if (pack_name.is_string())
        pack.setNamePack(textOf(pack_name));
    // Returns true in every case; failures here only show in the chip and package left current.
    return true;
}

} // namespace pinout_define
