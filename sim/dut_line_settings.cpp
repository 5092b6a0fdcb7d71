// termios2 (exact rates, also non-standard ones) is in the kernel's headers, which clash with <termios.h>;
// this file sees only them.
#include "dut_line_settings.h"

#ifdef __linux__
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace sim {

QString DutLineSettings::text() const {
    static const char parities[] = {'N', 'O', 'E', 'M', 'S'};
    return QStringLiteral("%1 %2%3%4")
        .arg(baud)
        .arg(data_bits)
        .arg(QChar(parities[static_cast<int>(parity)]))
        .arg(stop_bits);
}

std::optional<DutLineSettings> readDutLineSettings(int fd) {
#ifdef __linux__
    // On a pseudo-terminal master the kernel answers with the slave's settings.
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return std::nullopt;
    DutLineSettings s;
    s.baud = static_cast<int>(tio.c_ospeed);
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        s.data_bits = 5;
        break;
    case CS6:
        s.data_bits = 6;
        break;
    case CS7:
        s.data_bits = 7;
        break;
    default:
        s.data_bits = 8;
        break;
    }
    if (!(tio.c_cflag & PARENB))
        s.parity = DutParity::None;
    else if (tio.c_cflag & CMSPAR)
        s.parity = (tio.c_cflag & PARODD) ? DutParity::Mark : DutParity::Space;
    else
        s.parity = (tio.c_cflag & PARODD) ? DutParity::Odd : DutParity::Even;
    s.stop_bits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    return s;
#else
    (void)fd;
    return std::nullopt;
#endif
}

} // namespace sim
