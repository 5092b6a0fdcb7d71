#pragma once

#include "hci_channel_command.h"

/// LE Receiver Test v2 (0x2033): channel, PHY, modulation index.
class HciLeRxV2 : public HciChannelCommand {
public:
    static const QStringList phy_items;  ///< by PHY value - 1
    static const QStringList modu_items; ///< by modulation index

    HciLeRxV2();

    bool setPhyIdx(int position);
    bool setPhyVal(int phy);
    /// Text of `phy`, or of the stored value when 0 or less; empty when out of range.
    QString getPhy(int phy = 0) const;
    int getPhyValue() const { return parameterByte(1); }

    bool setModulationIndex(int index);
    /// Text of `index`, or of the stored value when negative; empty when out of range.
    QString getModulationIndex(int index = -1) const;
    int getModulationIndexValue() const { return parameterByte(2); }
};
