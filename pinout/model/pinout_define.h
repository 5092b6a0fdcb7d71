#pragma once

#include <QString>
#include <array>
#include <nlohmann/json.hpp>
#include <vector>

class FaceConfig;
class Vemo52xListControl;
class Vemo52xPackControl;

/// Kind of a pin; only IO_PIN pins are assignable by the user.
enum PinMode { IO_PIN = 0, POW_PIN = 1, XTL_PIN = 2, RST_PIN = 3, ANT_PIN = 4, NC_PIN = 5 };

/// Positions in a pin selection record.
enum PinSelectIndex { FUN_INDEX = 0, PIN_MODE_IDX = 1 };

/// Column order of a group row (also the order of its texts in `GroupRow::text`).
enum PinInfoIndex {
    FUN_NAME_IDX = 0,
    PIN_NAME_IDX = 1,
    PIN_NUM_IDX = 2,
    PIN_TYPE_IDX = 3,
    PIN_CN_DESC_IDX = 4,
    PIN_EN_DESC_IDX = 5,
};

/// Selection record of a pin: [function index or -1 for reset state, PinMode].
using PinSel = std::array<int, 2>;
using PinSels = std::vector<PinSel>;

/// One function of a peripheral group as offered by one pin.
struct GroupRow {
    QString fun_name;
    QString pin_name; ///< the name of the pin's first function
    int pin_num = 0;  ///< from 1
    QString io_type;
    QString cn_desc;
    QString en_desc;

    /// The field at `idx` as text (the pin number in decimal); empty for an unknown index.
    QString text(int idx) const;
    bool operator==(const GroupRow& o) const;
};
using GroupRows = std::vector<GroupRow>;

/// GPIO configuration of a function: either none (`have` false) or a GPIO parameter (mode and pull) or a
/// timer parameter (mode and frequency). Mode and pull are [view, index] pairs.
struct GpioConfig {
    bool have = false;
    bool gpio = true;
    std::array<int, 2> mode{{0, 0}};
    std::array<int, 2> pull{{0, 0}};
    int freq = 0;

    static GpioConfig none() { return {}; }
    static GpioConfig gpioParam(std::array<int, 2> mode, std::array<int, 2> pull);
    static GpioConfig timerParam(std::array<int, 2> mode, int freq);

    /// [false], or [true, gpio kind, mode pair, pull pair] / [true, false, mode pair, frequency].
    nlohmann::ordered_json toJson() const;
    bool operator==(const GpioConfig& o) const;
    bool operator!=(const GpioConfig& o) const { return !(*this == o); }
};

namespace pinout_define {

using json = nlohmann::ordered_json;

/// Timer frequency preset for timer functions, in Hz.
constexpr int kTimerDefaultFreq = 16000000;
/// Largest data file read; the shipped ones are a few hundred kilobytes at most.
constexpr qint64 kMaxDataFileSize = 16 * 1024 * 1024;

/// Reads a data file of any character set: raw bytes, character-set detection, decoding, JSON parsing
/// with the key order kept. False (with a text naming the file in `error`) on any failure; never throws.
bool readDataFile(const QString& path, json& doc, QString* error = nullptr);

/// Decodes and parses bytes as readDataFile does; `error` receives the reason without a file name.
bool parseDataBytes(const QByteArray& bytes, json& doc, QString* error = nullptr);

/// A JSON value as text: a string as it stands, null as empty text, anything else in JSON form.
QString textOf(const json& v);

/// The shared null answer of the total accessors.
const json& nullJson();
/// The shared empty array answer of the sequence accessors.
const json& emptyArray();
/// obj[key] when obj is an object holding key, else null. Never inserts.
const json& member(const json& obj, const char* key);
/// arr[idx] when arr is an array and idx in range, else null.
const json& element(const json& arr, long long idx);

/// Start-up load of the two databases: the packages (with the pin vocabulary), then, only when that
/// succeeded, the chip list.
bool loadPinout(Vemo52xPackControl& pack, Vemo52xListControl& chip);
/// Selects the chip stored in `pout_chip` (a display name); when no chip has that name the current chip
/// stays and its display name is stored instead. Then the chip's package becomes current, when it exists.
/// Always true.
bool loadPinoutCfg(Vemo52xListControl& chip, Vemo52xPackControl& pack, FaceConfig& cfg);

} // namespace pinout_define
