#pragma once

#include "hci_channel_command.h"

/// LE Transmitter Test v2 (0x2034): channel, test data length, payload type, PHY.
class HciLeTxV2 : public HciChannelCommand {
public:
    static const QStringList data_len_items; ///< "0 Bytes" ... "255 Bytes"
    static const QStringList payload_items;  ///< by payload value 0..7
    static const QStringList phy_items;      ///< by PHY value - 1

    HciLeTxV2();

    static int getDataLenIndex(int length);
    static std::optional<int> getIndexDataLen(int position);
    bool setDataLen(int length);
    int getDataLen() const { return parameterByte(1); }

    bool setPacketPaload(int payload);
    /// Text of `payload`, or of the stored value when negative; empty when out of range.
    QString getPacketPaload(int payload = -1) const;
    int getPacketPaloadValue() const { return parameterByte(2); }

    bool setPhyIdx(int position);
    bool setPhyVal(int phy);
    /// Text of `phy`, or of the stored value when 0 or less; empty when out of range.
    QString getPhy(int phy = 0) const;
    int getPhyValue() const { return parameterByte(3); }

    /// Air time of one test packet in seconds, from the stored PHY and data length.
    double getSendUsedTimes() const;
};
