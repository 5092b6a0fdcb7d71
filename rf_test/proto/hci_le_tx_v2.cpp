/*
 * Builds LE Transmitter Test v2 and offers checked setters and text lookups for its four parameter
 * bytes: channel, data length, payload and PHY. The stored PHY and data length also give the air
 * time of one test packet. The callers can use that time to pace their waits.
 */
#include "hci_le_tx_v2.h"

namespace {
QStringList makeDataLenItems() {
    QStringList items;
    for (int len = 0; len <= 255; ++len)
        items << QStringLiteral("%1 Bytes").arg(len);
    return items;
}
} // namespace

const QStringList HciLeTxV2::data_len_items = makeDataLenItems();
const QStringList HciLeTxV2::payload_items = {
    QStringLiteral("PRBS9"),    QStringLiteral("11110000"), QStringLiteral("10101010"), QStringLiteral("PRBS15"),
    QStringLiteral("11111111"), QStringLiteral("00000000"), QStringLiteral("00001111"), QStringLiteral("01010101")};
const QStringList HciLeTxV2::phy_items = {QStringLiteral("1M PHY"), QStringLiteral("2M PHY"),
                                          QStringLiteral("Coded PHY(S=8)"), QStringLiteral("Coded PHY(S=2)")};

HciLeTxV2::HciLeTxV2() {
    QByteArray params(4, '\0');
    // Defaults are channel 0, 16 bytes of test data, payload 0 (PRBS9) and PHY 1 (1M).
    params[1] = 16;
    params[3] = 1;
    setupCommand(BT_OGF_LE, HCI_LE_TX_V2, params);
}

int HciLeTxV2::getDataLenIndex(int length) {
    // The item list runs from 0 to 255 bytes, so a length's position equals the length itself.
    return length >= 0 && length <= 255 ? length : -1;
}

std::optional<int> HciLeTxV2::getIndexDataLen(int position) {
    if (position < 0 || position > 255)
        return std::nullopt;
    return position;
}

bool HciLeTxV2::setDataLen(int length) {
    if (length < 0 || length > 255)
        return false;
    setParameterByte(1, static_cast<std::uint8_t>(length));
    return true;
}

bool HciLeTxV2::setPacketPaload(int payload) {
    if (payload < 0 || payload >= payload_items.size())
        return false;
    setParameterByte(2, static_cast<std::uint8_t>(payload));
    return true;
}

QString HciLeTxV2::getPacketPaload(int payload) const {
    const int value = payload < 0 ? getPacketPaloadValue() : payload;
    // Payload values 8 and up fall outside the list and give empty text.
    return payload_items.value(value);
}

bool HciLeTxV2::setPhyIdx(int position) {
    // Combo positions 0..3 map to PHY values 1..4, so position 3 is Coded S=2.
    return setPhyVal(position + 1);
}

bool HciLeTxV2::setPhyVal(int phy) {
    if (phy < 1 || phy > phy_items.size())
        return false;
    setParameterByte(3, static_cast<std::uint8_t>(phy));
    return true;
}

QString HciLeTxV2::getPhy(int phy) const {
    const int value = phy <= 0 ? getPhyValue() : phy;
    return value >= 1 ? phy_items.value(value - 1) : QString();
}

double HciLeTxV2::getSendUsedTimes() const {
    const int len = getDataLen();
    int micros;
    switch (getPhyValue()) {
    case 1:
        // 1M PHY with 37 bytes takes 80 + 8 * 37 = 376 microseconds.
        micros = 80 + 8 * len;
        break;
    case 2:
        micros = 40 + 4 * len;
        break;
    case 4:
        // Value 4 is Coded S=2 by the list order; with 37 bytes it takes 462 + 592 = 1054
        // microseconds.
        micros = 462 + 16 * len;
        break;
    default: // Coded S=8 and anything unknown: the longest, so a wait is never too short
        micros = 720 + 64 * len;
        break;
    }
    // The result is in seconds: 376 microseconds becomes 0.000376.
    return micros / 1e6;
}
