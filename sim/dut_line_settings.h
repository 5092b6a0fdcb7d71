#pragma once

#include <QString>

#include <optional>

namespace sim {

enum class DutParity { None, Odd, Even, Mark, Space };

/// The serial line as the device expects it, or as the host's side of a pseudo-terminal is set.
struct DutLineSettings {
    int baud = 115200;
    int data_bits = 8;
    DutParity parity = DutParity::None;
    int stop_bits = 1;

    bool operator==(const DutLineSettings& o) const {
        return baud == o.baud && data_bits == o.data_bits && parity == o.parity && stop_bits == o.stop_bits;
    }
    bool operator!=(const DutLineSettings& o) const { return !(*this == o); }
    /// Such as "115200 8N1".
    QString text() const;
};

/// The line settings of the terminal behind `fd` (for a pseudo-terminal master: those its slave side was
/// set to), with the exact rate also for non-standard ones. Empty when the descriptor is not a terminal.
std::optional<DutLineSettings> readDutLineSettings(int fd);

} // namespace sim
