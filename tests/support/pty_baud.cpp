// Kernel termios2 headers clash with <termios.h>, hence a file of their own.
#include <asm/termbits.h>
#include <sys/ioctl.h>

int ptyOutputBaud(int fd) {
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    return static_cast<int>(tio.c_ospeed);
}
