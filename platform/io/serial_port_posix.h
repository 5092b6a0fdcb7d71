#pragma once

#include "serial_port.h"

#include <termios.h>

namespace platform {

/// Puts the settings on a terminal description: raw bytes, no flow control, receiver on, non-blocking
/// reads that report "nothing yet" as EAGAIN. Rates without a Bxxx constant leave a placeholder speed;
/// the caller sets those separately. False for settings termios cannot express.
bool applySerialSettings(struct termios& tio, const SerialSettings& settings);

} // namespace platform
