#pragma once

#include "hci_command.h"

#include <QStringList>

#include <optional>

/// Vendor command 0xFFC3: transmit power in dBm as a signed byte, -45..7.
class HciTxPower : public HciCommand {
public:
    static constexpr int kMinPower = -45;
    static constexpr int kMaxPower = 7;

    /// "-45 dBm" ... "7 dBm"; position = power + 45.
    static const QStringList power_items;

    HciTxPower();

    static int getPowerIndex(int dbm);
    static std::optional<int> getIndexPower(int position);
    bool setPower(int dbm);
    bool setPowerIdx(int position);
    int getPower() const { return static_cast<std::int8_t>(parameterByte(0)); }
};
