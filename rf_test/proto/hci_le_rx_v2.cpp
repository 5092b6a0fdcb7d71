/*
 * Builds LE Receiver Test v2 with three zero parameter bytes: channel, PHY and modulation index.
 * The setters check a value against the text lists and write one byte. The getters turn a given or
 * stored value into list text. Until a PHY is set the stored PHY is 0, so getPhy() returns an
 * empty string.
 */
#include "hci_le_rx_v2.h"

const QStringList HciLeRxV2::phy_items = {QStringLiteral("1M PHY"), QStringLiteral("2M PHY"),
                                          QStringLiteral("Coded PHY")};
const QStringList HciLeRxV2::modu_items = {QStringLiteral("Standard Modulation Index"),
                                           QStringLiteral("Stable Modulation Index")};

HciLeRxV2::HciLeRxV2() {
    setupCommand(BT_OGF_LE, HCI_LE_RX_V2, QByteArray(3, '\0'));
}

bool HciLeRxV2::setPhyIdx(int position) {
    // Combo positions 0..2 map to PHY values 1..3.
    return setPhyVal(position + 1);
}

bool HciLeRxV2::setPhyVal(int phy) {
    if (phy < 1 || phy > phy_items.size())
        return false;
    setParameterByte(1, static_cast<std::uint8_t>(phy));
    return true;
}

QString HciLeRxV2::getPhy(int phy) const {
    const int value = phy <= 0 ? getPhyValue() : phy;
    // QStringList::value gives an empty string past the end, so PHY 4 also yields empty text.
    return value >= 1 ? phy_items.value(value - 1) : QString();
}

bool HciLeRxV2::setModulationIndex(int index) {
    if (index < 0 || index >= modu_items.size())
        return false;
    setParameterByte(2, static_cast<std::uint8_t>(index));
    return true;
}

QString HciLeRxV2::getModulationIndex(int index) const {
    // Index 2 or more falls past the two-item list and yields empty text.
    return modu_items.value(index < 0 ? getModulationIndexValue() : index);
}
