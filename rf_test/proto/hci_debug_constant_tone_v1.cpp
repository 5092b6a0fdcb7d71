/*
 * Sets vendor opcode 63/971 (0xFFCB), whose single channel byte starts at channel 0.
 */
#include "hci_debug_constant_tone_v1.h"

HciDebugConstantToneV1::HciDebugConstantToneV1() {
    setupCommand(BT_OGF_VS, 971, QByteArray(1, '\0'));
}
