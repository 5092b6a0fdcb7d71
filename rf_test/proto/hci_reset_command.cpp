/*
 * Sets group 3 and command 3 with no parameters and no returned bytes.
 */
#include "hci_reset_command.h"

HciResetCommand::HciResetCommand() {
    setupCommand(BT_OGF_BASEBAND, HCI_Reset, {});
}
