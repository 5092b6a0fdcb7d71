/*
 * Declares HCI_Reset, whose packet and expected report setupCommand fills.
 */
#pragma once

#include "hci_command.h"

/// HCI_Reset: 01 03 0C 00.
class HciResetCommand : public HciCommand {
public:
    HciResetCommand();
};
