/*
 * Builds the texts and table rows of the pinout PDF report from the chip database, the package
 * data and the pin selections, and renders them through OutputPdfCtrl. pinoutReport fills a
 * PinoutReport from the language texts and from reportRows. writePinoutReport then draws it page
 * by page with the picture and keeps or drops the file in one final call.
 */
#include "pinout_report.h"

#include "texts.h"
#include "vemo52x_pack_ctrl.h"

using pinout_define::textOf;

namespace pinout_export {

std::vector<QStringList> reportRows(const Vemo52xPackControl& db, const pinout_define::json& pack, const PinSels& sels,
                                    bool english) {
    std::vector<QStringList> rows;
    for (size_t i = 0; i < sels.size(); ++i) {
        // A negative function index means no function is chosen for that pin, and such a pin gets
        // no row. For example, three pins with indexes 2, -1 and 0 give rows for pins 1 and 3
        // only.
        const int idx = sels[i][FUN_INDEX];
        if (idx < 0)
            continue;
        const int num = static_cast<int>(i) + 1;
        const QString desc = english ? textOf(db.getNumberPinIndexFunEnExplain(num, idx, pack))
                                     : textOf(db.getNumberPinIndexFunCnExplain(num, idx, pack));
        // The name column always reads function 0 of the pin, whatever index is chosen. The type,
        // function and explanation columns read the chosen index.
        rows.push_back({QString::number(num), textOf(db.getNumberPinIndexFunName(num, 0, pack)),
                        textOf(db.getNumberPinIndexFunIoType(num, idx, pack)),
                        textOf(db.getNumberPinIndexFunName(num, idx, pack)), desc});
    }
    return rows;
}

PinoutReport pinoutReport(const QString& base_name, const Vemo52xPackControl& db, const pinout_define::json& pack,
                          const PinSels& sels, const Texts& texts, bool english) {
    PinoutReport r;
    r.head_text = base_name + QLatin1Char(' ') + texts.str("p_pinout");
    r.picture_title = QStringLiteral("1.") + texts.str("p_pinout");
    r.table_title = QStringLiteral("2.") + texts.str("p_pin_cfg");
    r.columns = {{texts.str("p_number"), 1},
                 {texts.str("p_name"), 1},
                 {texts.str("p_type"), 1},
                 {texts.str("p_fun"), 1},
                 {texts.str("p_desc"), 0}};
    r.rows = reportRows(db, pack, sels, english);
    return r;
}

bool writePinoutReport(const PinoutReport& report, const QImage& picture, const QString& path,
                       const atomic_file::Writer& writer, QString* error) {
    OutputPdfCtrl pdf(writer);
    pdf.setHeadText(report.head_text);
    // Each step only after all before it succeeded; the document is kept only when all did.
    const bool drawn = pdf.setSaveToFile(path) && pdf.drawPageHeadAndTail(0) &&
                       pdf.drawPageTitle(report.picture_title) && pdf.drawPageImage(picture, 1, 1, true) &&
                       pdf.drawPageHeadAndTail(2) && pdf.drawPageTitle(report.table_title) &&
                       pdf.drawTable(report.columns, report.rows);
    // setSaveToFileEnd runs in every case, with `drawn` telling it whether to keep the document.
    // `error` is filled only when it returns false.
    const bool kept = pdf.setSaveToFileEnd(drawn);
    if (!kept && error)
        *error = pdf.lastError();
    return drawn && kept;
}

} // namespace pinout_export
