/*
 * Builds vendor command 63/970 with no parameters and an expected report holding seven value
 * bytes. checkCmdReport matches only the fixed prefix and length, then copies the received value
 * bytes into report_data. The getters decode report_data, so they return the constructor's initial
 * values until a report has been accepted.
 */
#include "hci_debug_read_rssi.h"

namespace {
constexpr int kFixedLen = 7;    // 04 0E 0B 01 CA FF 00
constexpr int kValueOffset = 4; // value bytes inside the report's parameters
} // namespace

HciDebugReadRssi::HciDebugReadRssi() {
    QByteArray values;
    for (int v : {0, 217, 15936}) {
        values.append(static_cast<char>(v & 0xFF));
        values.append(static_cast<char>(v >> 8));
    }
    values.append(static_cast<char>(6));
    setupCommand(BT_OGF_VS, 970, {}, values);
}

HciReportCheck HciDebugReadRssi::checkCmdReport(const QByteArray& received) {
    const QByteArray expected = report_data.getCommandData();
    if (received.size() != expected.size() || !received.startsWith(expected.left(kFixedLen)))
        return {};
    // Keeps 01 CA FF 00 and replaces the seven value bytes with the received ones; the equal sizes
    // make mid(7) exactly seven bytes.
    report_data.setParameter(report_data.getParameter().left(kValueOffset) + received.mid(kFixedLen));
    return {true, 0};
}

int HciDebugReadRssi::word(int offset) const {
    const QByteArray& p = report_data.getParameter();
    // Little-endian word: bytes 40 3F give 0x3F40.
    return static_cast<std::uint8_t>(p.at(kValueOffset + offset)) |
           (static_cast<std::uint8_t>(p.at(kValueOffset + offset + 1)) << 8);
}

int HciDebugReadRssi::getReportGain() const {
    return static_cast<std::uint8_t>(report_data.getParameter().at(kValueOffset + 6));
}

double HciDebugReadRssi::getReportRssi() const {
    const int value = word(0);
    if (value == kNoRssi)
        return kNoRssi;
    // Field 16144 decodes as (16144 - 16384) / 4 = -60 dBm; 16145 gives -59.75.
    return (value - 16384) / 4.0;
}

std::pair<bool, double> HciDebugReadRssi::getRssi() const {
    const double rssi = getReportRssi();
    return {checkRssi(rssi), rssi};
}
