/*
 * Builds LE Test End, expecting status 0 followed by two count bytes. The check accepts any count
 * and returns it.
 */
#include "hci_le_end.h"

HciLeEnd::HciLeEnd() {
    setupCommand(BT_OGF_LE, HCI_LE_END, {}, QByteArray(2, '\0'));
}

HciReportCheck HciLeEnd::checkCmdReport(const QByteArray& received) {
    const QByteArray expected = report_data.getCommandData();
    if (received.size() != expected.size() || !received.startsWith(expected.left(7)))
        return {};
    const int low = static_cast<std::uint8_t>(received.at(7));
    const int high = static_cast<std::uint8_t>(received.at(8));
    // Tail bytes 10 02 give 0x0210, a count of 528.
    return {true, high * 256 + low};
}
