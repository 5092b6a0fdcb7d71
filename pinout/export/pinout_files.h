#pragma once

#include "atomic_file.h"

#include <QImage>
#include <QString>

class PinoutModel;
class Texts;

/// The three exports of a pinout assignment as files: what the pinout page writes and what the command
/// line writes for the same assignment, through one code path. Each file is written whole through
/// `writer` or not at all: a failure leaves an existing file as it was.
namespace pinout_export {

/// "NAME_PACK" of the model's current chip.
QString baseFileName(const PinoutModel& model);

/// `picture` as PNG.
bool writePicture(const QImage& picture, const QString& path, const atomic_file::Writer& writer,
                  QString* error = nullptr);

/// The project file of the model's assignment with `year` in its head.
bool writeOverlay(const PinoutModel& model, int year, const QString& path, const atomic_file::Writer& writer,
                  QString* error = nullptr);

/// The PDF report of the model's assignment in the language of `texts` (`english` for the explanations),
/// with `picture` (the chip drawing fitted for export) on its first page.
bool writeReport(const PinoutModel& model, const Texts& texts, bool english, const QImage& picture, const QString& path,
                 const atomic_file::Writer& writer, QString* error = nullptr);

} // namespace pinout_export
