#pragma once

#include <QByteArray>

class RfTestOwner;

/// The RF test's serial transport: opens the owner's serial link with the owner's port settings and moves
/// HCI packets over it unchanged.
class SerialControl {
public:
    explicit SerialControl(RfTestOwner& owner) : owner_(owner) {}

    /// Applies the five port settings and opens the port; on failure the user is told in a message box.
    /// User-interface thread.
    bool open();
    void close();
    bool isOpen() const;
    /// False on any error of the port.
    bool send(const QByteArray& bytes);
    /// Exactly `size` bytes within `timeout_s`; empty on time-out or any error of the port.
    QByteArray read(int size, double timeout_s = 0.1);
    void clearRxBuffer();

private:
    RfTestOwner& owner_;
};
