#pragma once

#include "pinout_define.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class GpioParamTable;
class PinGroups;
class PinSelList;
class PinoutModel;
class Vemo52xPackControl;

/// The project configuration file (".overlay") of the pinout page, composed from the assignment and the
/// words of the pin-define file. Pure: no widgets, no files; the caller writes the bytes.
namespace pinout_export {

/// The words of the project file, as the pin-define file gives them.
struct OverlayWords {
    QStringList pci;        ///< group-name prefixes that are exported
    QStringList rpci;       ///< the prefix written in place of the one at the same position
    QStringList gpio_heads; ///< name heads of plain GPIO; such groups use `p_gpio` as function word
    QString head;           ///< with one "%s" for the year, "%%" for a percent sign
    QString cfg_head, cfg_tail;
    QString port_head, pfun_head, input_en, pin_ctrl, status_ok, freq, p_gpio;
    QStringList pull; ///< the pull-up word and the pull-down word

    static OverlayWords fromDefine(const Vemo52xPackControl& db);
};

/// A chosen function with parameters, as the file holds it (function name after the prefix replacement).
struct ExportRecord {
    QString fun_name;
    QString pin_name;
    int pin_num = 0;
    QString io_type;
    GpioConfig cfg;
};

/// An exported group: its name after the prefix replacement and its records in row order.
struct ExportGroup {
    QString name;
    std::vector<ExportRecord> records;
};

/// The groups the file holds, in group order: each group whose name begins with an exported prefix and
/// that has rows whose function its pin carries and which have a parameter record.
std::vector<ExportGroup> exportedGroups(const PinGroups& groups, const PinSelList& sels, const GpioParamTable& params,
                                        const OverlayWords& words);
std::vector<ExportGroup> exportedGroups(const PinoutModel& model, const OverlayWords& words);

/// Function word F: `p_gpio` for a plain GPIO group, else the record's function name.
QString functionWord(const ExportGroup& group, const ExportRecord& record, const OverlayWords& words);
/// "&" + pin name with "_" for "." in small letters + "_" + F in small letters.
QString reference(const ExportGroup& group, const ExportRecord& record, const OverlayWords& words);
/// The pin-control entry of an input or output/input GPIO record; nothing for timer and output-only
/// records. Empty text when a pull word is missing.
std::optional<QString> pinCtrlEntry(const ExportGroup& group, const ExportRecord& record, const OverlayWords& words);
/// The group's section, line breaks as LF.
QString section(const ExportGroup& group, const OverlayWords& words);

/// `head` with its one "%s" replaced by the year in four digits and "%%" by "%"; nothing when the text
/// does not hold exactly one "%s" or holds any other '%' sequence.
std::optional<QString> formatHead(const QString& head, int year);
/// Every line break (CR LF, LF or a lone CR) written as CR LF.
QString withCrLf(const QString& text);

/// The composed file, or why it could not be composed.
struct OverlayText {
    bool ok = false;
    QByteArray bytes; ///< UTF-8 without a byte-order mark, CR LF line breaks
    QString error;
};
/// The whole file for `groups`, with `year` in the head.
OverlayText overlayFile(const std::vector<ExportGroup>& groups, const OverlayWords& words, int year);
/// The whole file of a page's assignment.
OverlayText overlayFile(const PinoutModel& model, int year);

} // namespace pinout_export
