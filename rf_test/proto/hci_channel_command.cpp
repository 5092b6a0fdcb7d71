/*
 * Maps the 40 RF test channels to their frequencies, 2 MHz apart from 2402 MHz, in both
 * directions, and writes a checked channel number into the first parameter byte that derived
 * commands reserve for it.
 */
#include "hci_channel_command.h"

namespace {
QStringList makeChannelItems() {
    QStringList items;
    for (int ch = 0; ch < HciChannelCommand::kChannelCount; ++ch)
        items << QStringLiteral("%1 MHz").arg(HciChannelCommand::kMinFreq + 2 * ch);
    return items;
}
} // namespace

const QStringList HciChannelCommand::channel_items = makeChannelItems();

std::optional<int> HciChannelCommand::getChannelFreq(int channel) {
    if (channel < 0 || channel >= kChannelCount)
        return std::nullopt;
    return kMinFreq + 2 * channel;
}

int HciChannelCommand::getFreqChannel(int mhz) {
    if (mhz < kMinFreq || mhz > kMaxFreq)
        return -1;
    // Odd frequencies round down: 2403 MHz gives (2403 - 2402) / 2 = 0, channel 0, and 2480 MHz
    // gives 39.
    return (mhz - kMinFreq) / 2;
}

bool HciChannelCommand::setChannelValue(int channel) {
    if (channel < 0 || channel >= kChannelCount)
        return false;
    setParameterByte(0, static_cast<std::uint8_t>(channel));
    return true;
}

bool HciChannelCommand::setChannelFreq(int mhz) {
    const int channel = getFreqChannel(mhz);
    // The short-circuit means an out-of-band frequency leaves the parameter byte untouched.
    return channel >= 0 && setChannelValue(channel);
}
