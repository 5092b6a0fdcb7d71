#pragma once

#include "hci_command.h"

#include <utility>

/// Vendor command 0xFFCA: the report carries RSSI (16384 + 4 * dBm), raw RSSI, segment and gain.
class HciDebugReadRssi : public HciCommand {
public:
    /// RSSI field value meaning "no RSSI available"; handed on as it is.
    static constexpr int kNoRssi = 584;

    HciDebugReadRssi();

    /// Accepts exactly 14 bytes beginning 04 0E 0B 01 CA FF 00 and stores the 7 value bytes.
    HciReportCheck checkCmdReport(const QByteArray& received) override;

    /// dBm of the stored report in quarter-dB steps; 584 when none is available.
    double getReportRssi() const;
    static bool checkRssi(double rssi) { return rssi != kNoRssi; }
    std::pair<bool, double> getRssi() const;

    int getReportRssiRaw() const { return word(2); }
    int getReportRssiSeg() const { return word(4); }
    int getReportGain() const;

private:
    int word(int offset) const;
};
