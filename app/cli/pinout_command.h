#pragma once

#include "command.h"

/// `vemo52x pinout export`: the exports of the pinout page (chip picture, PDF report, project file) from a
/// settings file the window saved, drawn offscreen without any widget and written by the same code as the
/// page's, so the project file is byte for byte the page's.
class PinoutCommand : public Command {
public:
    /// The chip picture (the PNG and the report's first page): upright, fitted into this square.
    static constexpr int kPictureSide = 1200;

    QString name() const override { return QStringLiteral("pinout"); }
    QString summary() const override {
        return QStringLiteral("Export a pin assignment: chip picture, PDF report, project file.");
    }
    int run(const QStringList& args, CliContext& ctx) override;
};
