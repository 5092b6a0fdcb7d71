#pragma once

#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

/// Lists the serial ports present now, plus ports that simulators registered (pseudo-terminals), so
/// simulated devices show up next to real ones.
class SerialPortFind {
public:
    /// Positions of the three fields of a port list entry.
    enum ListIndex { num_index = 0, com_index = 1, name_index = 2 };

    struct PortEntry {
        int num = -1; ///< COM12 gives 12; elsewhere the trailing number of the name (ttyUSB0 gives 0), or -1
        QString com;  ///< the device name to open, such as COM3 or ttyUSB0
        QString name; ///< "SHORTNAME #description"
        /// The field at a ListIndex position.
        QVariant at(int index) const;
    };

    /// Built afresh on every call, in the order the system enumerates; registered ports come last.
    std::vector<PortEntry> findPortList() const;
    /// True when a port with exactly this device name is present now.
    bool checkPortExist(const QString& device_name) const;

    /// Makes a port (for instance /dev/pts/5 of a simulator) part of every list until removed.
    /// The device a port name stands for: a symbolic link (/dev/serial/by-id/...) names the port it points to.
    static QString deviceOf(const QString& name);
    static void registerPort(const QString& device_name, const QString& description);
    static void unregisterPort(const QString& device_name);
    /// The registered ports as (device name, description), in registration order.
    static std::vector<std::pair<QString, QString>> registeredPorts();
    /// Builds an entry the way findPortList does.
    static PortEntry makeEntry(const QString& device_name, const QString& short_name, const QString& description);
};
