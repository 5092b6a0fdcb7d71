#pragma once

#include "hci_command.h"

/// Vendor command 0xFFD1: 00 00, then the packet count (little-endian); 0 transmits until the test end.
class HciTxPacketCount : public HciCommand {
public:
    HciTxPacketCount();

    static bool checkPacketCount(int count) { return count >= 0 && count <= 0xFFFF; }
    bool setPacketCount(int count);
    int getPacketCount() const { return parameterByte(2) | (parameterByte(3) << 8); }
};
