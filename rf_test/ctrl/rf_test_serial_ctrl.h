#pragma once

#include "rf_transport.h"

#include <QByteArray>

class RfTestOwner;

/// The RF test's serial transport: opens the owner's serial link with the owner's port settings and moves
/// HCI packets over it unchanged. The device's no-reply mode applies here.
class SerialControl : public RfTransport {
public:
    explicit SerialControl(RfTestOwner& owner) : owner_(owner) {}

    /// Applies the five port settings and opens the port; on failure the user is told in a message box.
    /// User-interface thread.
    bool open();
    void close();

    // RfTransport
    bool isOpen() const override;
    void clearInput() override;
    QByteArray wireForm(const QByteArray& packet) const override { return packet; }
    bool send(const QByteArray& packet) override;
    /// Exactly `len` bytes within `timeout_s`; Gone when the port is closed or failed.
    RfReply read(int len, double timeout_s = 0.1) override;
    bool honoursNoReply() const override { return true; }

private:
    RfTestOwner& owner_;
};
