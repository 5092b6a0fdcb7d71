#pragma once

#include "command.h"
#include "command_line.h"
#include "rf_rssi_collection_owner.h"
#include "serial_port_ctrl.h"

#include <QVector>

#include <deque>
#include <memory>

class CliOutput;
class RfRssiCollectionControl;
class RssiOwner;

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

    /// What the options ask for, checked.
    struct Request {
        QString port; ///< as given
        SerialPortParams line;
        int first = 0; ///< channel positions, as given (either way round)
        int last = 39;
        int scan_ms = 0;     ///< 0: the board's default
        long long scans = 0; ///< 0: no count
        double seconds = 0;  ///< 0: no time
        int over = kMaxOverDefault;
        bool csv = false;
        /// The channels' MHz, low to high.
        QVector<int> channels() const;
    };
    static std::unique_ptr<CommandLine> commandLine();
    /// The options as a request, or the usage error; reads nothing else.
    static Parsed<Request> parse(const QCommandLineParser& parser);

private:
    /// What the collection gathered for the report.
    struct Collected {
        std::deque<QVector<int>> latest;
        long long count = 0;
        bool ended = false;
        RfRssiCollectionEnd end;
        int signal = 0;
    };
    static Collected collect(const Request& req, RssiOwner& owner, RfRssiCollectionControl& ctrl, CliContext& ctx);
    static int report(const Request& req, const Collected& collected, CliOutput& out);
    static void say(const Request& req, CliOutput& out, const QString& text);
    static void row(CliOutput& out, const QVector<int>& values);
};
