/*
 * Writes the picture, overlay and report exports of a pinout model. Each function first turns its
 * content into bytes, then hands them with the path to `writer`, whose result and error become its
 * own. When the content cannot be made, the function stops before the writer is called, so nothing
 * reaches the path.
 */
#include "pinout_files.h"

#include "export_names.h"
#include "overlay_file.h"
#include "pinout_model.h"
#include "pinout_report.h"
#include "vemo52x_list_ctrl.h"

#include <QBuffer>

namespace pinout_export {

QString baseFileName(const PinoutModel& model) {
    return baseFileName(model.bareChipName(), pinout_define::textOf(model.chips().getPack()));
}

bool writePicture(const QImage& picture, const QString& path, const atomic_file::Writer& writer, QString* error) {
    QByteArray png;
    QBuffer buffer(&png);
    // A null picture, a buffer that will not open and a failed PNG encoding all end the same way,
    // before the writer is called.
    if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
        if (error)
            *error = QStringLiteral("the chip picture cannot be made");
        return false;
    }
    return writer(path, png, error);
}

bool writeOverlay(const PinoutModel& model, int year, const QString& path, const atomic_file::Writer& writer,
                  QString* error) {
    const OverlayText text = overlayFile(model, year);
    if (!text.ok) {
        if (error)
            *error = text.error;
        return false;
    }
    return writer(path, text.bytes, error);
}

bool writeReport(const PinoutModel& model, const Texts& texts, bool english, const QImage& picture, const QString& path,
                 const atomic_file::Writer& writer, QString* error) {
    const PinoutReport report = pinoutReport(baseFileName(model), model.pack(), model.currentPack(),
                                             model.sels().getChipPinsSelInfo(), texts, english);
    return writePinoutReport(report, picture, path, writer, error);
}

} // namespace pinout_export
