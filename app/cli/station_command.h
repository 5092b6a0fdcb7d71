#pragma once

#include "command.h"

/// `vemo52x station --plan FILE.json`: the unattended production station. Every unit plugged into one of
/// the plan's fixtures is flashed and verified, tested in RF test mode against the plan's limits and given
/// one record (a JSON line, flushed to the disk) before the fixture takes the next; fixtures work in
/// parallel. `--csv` shows the record file as CSV instead.
class StationCommand : public Command {
public:
    QString name() const override { return QStringLiteral("station"); }
    QString summary() const override {
        return QStringLiteral("Production station: flash, verify and RF test unit after unit, one record each.");
    }
    int run(const QStringList& args, CliContext& ctx) override;
};
