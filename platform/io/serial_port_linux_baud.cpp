// termios2 lives in the kernel's own headers, which clash with <termios.h>; this file sees only them.
#ifdef __linux__

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform {

/// Sets any rate the driver accepts (BOTHER); false when the driver refuses it.
bool setLinuxCustomBaud(int fd, int baud) {
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    tio.c_cflag &= ~(CBAUD << IBSHIFT);
    tio.c_cflag |= BOTHER << IBSHIFT;
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

} // namespace platform

#endif
