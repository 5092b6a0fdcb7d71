#pragma once

#include "hci_channel_command.h"

/// Vendor command 0xFFCB: unmodulated carrier on one channel until the next reset.
class HciDebugConstantToneV1 : public HciChannelCommand {
public:
    HciDebugConstantToneV1();
};
