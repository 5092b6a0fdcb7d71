#pragma once

#include "station_report.h"

#include <QByteArray>
#include <QImage>
#include <QString>

/// A line's report drawn for people: the failures by first failing step as a Pareto chart beside the
/// yield over time (bins of an hour, a day or a week, chosen from the window; a line per station where
/// there are several), and a one-page HTML report with that picture and the report's tables. Needs a
/// QGuiApplication (fonts), no display.
namespace report_render {

constexpr int kWidth = 1200;
constexpr int kHeight = 500;

QImage picture(const station::StationReport& report);
/// The page, with `png` (the picture's bytes) inside it.
QString page(const station::StationReport& report, const QByteArray& png);

} // namespace report_render
