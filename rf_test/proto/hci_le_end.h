#pragma once

#include "hci_command.h"

/// LE Test End (0x201F); its report carries the received-packet count after the status.
class HciLeEnd : public HciCommand {
public:
    HciLeEnd();

    /// Accepts exactly 9 bytes beginning 04 0E 06 01 1F 20 00; `count` is then the little-endian tail.
    HciReportCheck checkCmdReport(const QByteArray& received) override;
};
