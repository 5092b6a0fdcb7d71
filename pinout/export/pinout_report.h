#pragma once

#include "atomic_file.h"
#include "output_pdf_ctrl.h"
#include "pinout_define.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

class Texts;
class Vemo52xPackControl;

/// The PDF report of the pinout page: page 1 the chip drawing, page 2 onward the table of the pins that
/// carry a function. Built from the page's data and a picture of the drawing, so it runs without the page.
namespace pinout_export {

struct PinoutReport {
    QString head_text;     ///< base file name, a blank and "Pinout Configuration"
    QString picture_title; ///< "1." and "Pinout Configuration"
    QString table_title;   ///< "2." and "Pins Configuration"
    std::vector<OutputPdfCtrl::Column> columns;
    std::vector<QStringList> rows;
};

/// Table rows: every pin entry whose function index is 0 or more, in pin order: number, pin name, io type
/// and name of the chosen function, its English or Chinese explanation.
std::vector<QStringList> reportRows(const Vemo52xPackControl& db, const pinout_define::json& pack, const PinSels& sels,
                                    bool english);

/// The texts and rows of the report of chip `base_name` (NAME_PACK) in the language of `texts`.
PinoutReport pinoutReport(const QString& base_name, const Vemo52xPackControl& db, const pinout_define::json& pack,
                          const PinSels& sels, const Texts& texts, bool english);

/// Renders the report with `picture` on page 1 and replaces `path` through `writer` only when every step
/// succeeded. False with the reason in `error` otherwise; the file is then left as it was.
bool writePinoutReport(const PinoutReport& report, const QImage& picture, const QString& path,
                       const atomic_file::Writer& writer, QString* error = nullptr);

} // namespace pinout_export
