/*
 * Lists serial ports to choose from: the ports Qt enumerates, followed by devices registered by
 * name in a process-wide registry. Each port becomes a PortEntry with a number taken from its
 * name, the device name, and a label joining name and description; at() gives these by column
 * index. checkPortExist also accepts unenumerated character devices under /dev outside Windows.
 */
#include "serial_port_find.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <mutex>
#include <utility>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {
// Shared by every SerialPortFind; each access takes registry_mutex.
std::mutex registry_mutex;
std::vector<std::pair<QString, QString>> registered; // device name, description

// "COM12" gives 12 from the text after three characters; "ttyUSB3" fails that and gives 3 from its
// trailing digits; "ttyS" gives -1. The digit check sends "COM-1" down the trailing-digit path,
// giving 1.
int portNumber(const QString& device_name) {
    bool ok = false;
    const int n = device_name.mid(3).toInt(&ok);
    if (ok && device_name.mid(3).at(0).isDigit())
        return n;
    static const QRegularExpression trailing(QStringLiteral("([0-9]+)$"));
    const auto m = trailing.match(device_name);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
} // namespace

QVariant SerialPortFind::PortEntry::at(int index) const {
    switch (index) {
    case num_index:
        return num;
    case com_index:
        return com;
    case name_index:
        return name;
    default:
        return {};
    }
}

SerialPortFind::PortEntry SerialPortFind::makeEntry(const QString& device_name, const QString& short_name,
                                                    const QString& description) {
    PortEntry e;
    // Names of three characters or fewer get -1 without parsing.
    e.num = device_name.size() > 3 ? portNumber(device_name) : -1;
    e.com = device_name;
    e.name = short_name + QStringLiteral(" #") + description;
    return e;
}

std::vector<SerialPortFind::PortEntry> SerialPortFind::findPortList() const {
    std::vector<PortEntry> list;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        list.push_back(makeEntry(info.portName(), info.portName(), info.description()));
    // The lock covers only the registry, not Qt's enumeration.
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (const auto& [device, description] : registered)
        list.push_back(makeEntry(device, device, description));
    return list;
}

bool SerialPortFind::checkPortExist(const QString& device_name) const {
    for (const auto& e : findPortList()) {
        if (e.com == device_name)
            return true;
    }
#ifndef Q_OS_WIN
    // A device path that is not enumerated (a pseudo-terminal) exists when it is a character device.
    struct stat st;
    if (device_name.startsWith(QLatin1String("/dev/")) && ::stat(QFile::encodeName(device_name).constData(), &st) == 0)
        return S_ISCHR(st.st_mode);
#endif
    return false;
}

void SerialPortFind::registerPort(const QString& device_name, const QString& description) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    // Registering a known name again replaces its description in place instead of adding a second
    // entry.
    for (auto& entry : registered) {
        if (entry.first == device_name) {
            entry.second = description;
            return;
        }
    }
    registered.emplace_back(device_name, description);
}

void SerialPortFind::unregisterPort(const QString& device_name) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    registered.erase(
        std::remove_if(registered.begin(), registered.end(), [&](const auto& e) { return e.first == device_name; }),
        registered.end());
}

std::vector<std::pair<QString, QString>> SerialPortFind::registeredPorts() {
    std::lock_guard<std::mutex> lock(registry_mutex);
    return registered;
}

QString SerialPortFind::deviceOf(const QString& name) {
    const QFileInfo info(name);
    // A symbolic link that resolves gives its target's path; other names and dangling links come
    // back unchanged.
    return !name.isEmpty() && info.isSymLink() && info.exists() ? info.canonicalFilePath() : name;
}
