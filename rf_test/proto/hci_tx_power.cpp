/*
 * Builds the transmit-power command and converts between a dBm value and its position in
 * power_items, so that a list position and the command's byte always name the same power.
 */
#include "hci_tx_power.h"

namespace {
QStringList makePowerItems() {
    QStringList items;
    for (int p = HciTxPower::kMinPower; p <= HciTxPower::kMaxPower; ++p)
        items << QStringLiteral("%1 dBm").arg(p);
    return items;
}
} // namespace

const QStringList HciTxPower::power_items = makePowerItems();

HciTxPower::HciTxPower() {
    setupCommand(BT_OGF_VS, 963, QByteArray(1, static_cast<char>(kMaxPower)));
}

int HciTxPower::getPowerIndex(int dbm) {
    if (dbm < kMinPower || dbm > kMaxPower)
        return -1;
    return dbm - kMinPower;
}

std::optional<int> HciTxPower::getIndexPower(int position) {
    const int dbm = position + kMinPower;
    if (dbm < kMinPower || dbm > kMaxPower)
        return std::nullopt;
    return dbm;
}

bool HciTxPower::setPower(int dbm) {
    if (dbm < kMinPower || dbm > kMaxPower)
        return false;
    // The cast through int8 stores two's complement: -45 dBm goes out as byte 211, and getPower
    // reads it back as -45.
    setParameterByte(0, static_cast<std::uint8_t>(static_cast<std::int8_t>(dbm)));
    return true;
}

bool HciTxPower::setPowerIdx(int position) {
    const auto dbm = getIndexPower(position);
    return dbm && setPower(*dbm);
}
