/*
 * Builds vendor command 63/977 with four zeroed parameter bytes, the last two holding a packet
 * count.
 */
#include "hci_tx_packet_count.h"

HciTxPacketCount::HciTxPacketCount() {
    setupCommand(BT_OGF_VS, 977, QByteArray(4, '\0'));
}

bool HciTxPacketCount::setPacketCount(int count) {
    if (!checkPacketCount(count))
        return false;
    // Stored low byte first: a count of 300 becomes 2C then 01.
    setParameterByte(2, static_cast<std::uint8_t>(count & 0xFF));
    setParameterByte(3, static_cast<std::uint8_t>(count >> 8));
    return true;
}
