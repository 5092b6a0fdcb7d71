#pragma once

#include "command.h"

#include <QVector>

#include <deque>

/// `vemo52x rssi`: RF signal collection from the receiver board over a serial port, through the same
/// collection controller as the signal collection face: each scan's RSSI per channel, and at the end the
/// maximum per channel over the latest scans.
class RssiCommand : public Command {
public:
    static constexpr int kMaxOverDefault = 30;

    QString name() const override { return QStringLiteral("rssi"); }
    QString summary() const override { return QStringLiteral("Collect RSSI scans from the receiver board."); }
    int run(const QStringList& args, CliContext& ctx) override;

    /// The maximum per channel over `scans` (all of the same length); empty for no scans.
    static QVector<int> maximum(const std::deque<QVector<int>>& scans);
};
