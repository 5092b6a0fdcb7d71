#pragma once

#include "hci_command.h"

#include <QStringList>

#include <optional>

/// Base of the commands whose first parameter byte is an RF channel 0..39 (2402 + 2*k MHz).
class HciChannelCommand : public HciCommand {
public:
    static constexpr int kMinFreq = 2402;
    static constexpr int kMaxFreq = 2480;
    static constexpr int kChannelCount = 40;

    /// "2402 MHz" ... "2480 MHz"; position k is channel k.
    static const QStringList channel_items;

    static std::optional<int> getChannelFreq(int channel);
    /// Channel of a frequency, rounding an odd one down; -1 outside the band.
    static int getFreqChannel(int mhz);

    bool setChannelValue(int channel);
    bool setChannelFreq(int mhz);
    int getChannelValue() const { return parameterByte(0); }
};
