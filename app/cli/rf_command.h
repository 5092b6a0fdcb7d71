#pragma once

#include "command.h"
#include "rf_test_settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;

/// `vemo52x rf tx|rx|carrier`: one RF test over a serial port or a USB HID device, through the same
/// transports and controller as the RF test face, with the face's parameter ranges. The receiver test
/// reads the packet count (and RSSI) at its end and, given the packets sent, the packet error rate; with
/// limits it passes or fails.
class RfCommand : public Command {
public:
    QString name() const override { return QStringLiteral("rf"); }
    QString summary() const override { return QStringLiteral("Run a transmitter, receiver or carrier test."); }
    int run(const QStringList& args, CliContext& ctx) override;

    /// What the options ask for, checked.
    struct Request {
        RfTestParams params;
        QByteArray usb_path;
        std::optional<double> seconds;
        std::optional<qint64> expected;
        std::optional<double> per_max;
        std::optional<double> rssi_min;
        bool verbose = false;
    };

    /// Packet error rate in percent: the share of `expected` packets not received (0 when more came).
    static double packetErrorRate(qint64 expected, qint64 received);
};
