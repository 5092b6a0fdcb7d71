#pragma once

#include "command.h"
#include "command_line.h"
#include "rf_sweep_request.h"
#include "rf_test_request.h"
#include "serial_port_ctrl.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class CliOutput;
class RfOwner;
class SerialControl;
class UsbControl;

/// `vemo52x rf tx|rx|carrier`: one RF test over a serial port or a USB HID device, through the same
/// transports and controller as the RF test face, with the face's parameter ranges. The receiver test
/// reads the packet count (and RSSI) at its end and, given the packets sent, the packet error rate; with
/// limits it passes or fails. `rf sweep rx|tx` runs the receiver or timed transmitter test on channel after
/// channel (--from, --to, --step; --seconds on each), one line per channel as it ends, then a summary.
class RfCommand : public Command {
public:
    QString name() const override { return QStringLiteral("rf"); }
    QString summary() const override { return QStringLiteral("Run a transmitter, receiver or carrier test."); }
    int run(const QStringList& args, CliContext& ctx) override;

    /// What the options ask for, checked.
    struct Request {
        RfTestRequest test;
        bool over_usb = false;
        QString port; ///< as given
        SerialPortParams line;
        QByteArray usb_path;
        bool verbose = false;
        std::optional<RfSweepRequest> sweep; ///< `rf sweep`: `test` is then its test, without a frequency
        bool csv = false;                    ///< sweep: the channels as a CSV table, nothing else
    };
    static std::unique_ptr<CommandLine> commandLine();
    /// The options as a request, or the usage error; reads nothing else.
    static Parsed<Request> parse(const QCommandLineParser& parser);

private:
    /// What the run step hands to the report.
    struct Ran {
        QString link_name;
        RfTestRequest::Outcome outcome;
        int signal = 0; ///< the signal that ended the run; 0 when none
    };
    static std::optional<int> openLink(const Request& req, RfOwner& owner, SerialControl& serial, UsbControl& usb,
                                       CliContext& ctx, QString& link_name);
    static std::optional<int> runTest(const Request& req, RfOwner& owner, SerialControl& serial, UsbControl& usb,
                                      CliContext& ctx, Ran& ran);
    static int report(const Request& req, const Ran& ran, CliOutput& out);

    /// What a sweep's run hands to its summary.
    struct Swept {
        std::vector<RfSweepRequest::Channel> channels;
        bool link_gone = false;
        int signal = 0;
    };
    static std::optional<int> runSweep(const Request& req, RfOwner& owner, SerialControl& serial, UsbControl& usb,
                                       CliContext& ctx, Swept& swept);
    static void channelLine(const Request& req, const RfSweepRequest::Channel& channel, CliOutput& out);
    static int sweepReport(const Request& req, const Swept& swept, CliOutput& out);
};
