#pragma once

#include <QByteArray>

struct HidRead;
struct SerialResult;

/// The two bytes before every HCI packet and event on the USB link.
QByteArray usbHciPrefix();

/// What one read of a device reply brought: the reply, nothing within the time, or a link that is closed
/// or whose device has gone (unplugged), after which waiting longer brings nothing.
struct RfReply {
    enum class Kind { Ok, Timeout, Gone };
    Kind kind = Kind::Timeout;
    QByteArray wire;  ///< the bytes as they came, framing included: what the communication log shows
    QByteArray event; ///< the HCI event inside them; empty when the framing was wrong

    bool isOk() const { return kind == Kind::Ok; }
    bool isGone() const { return kind == Kind::Gone; }

    /// A serial read of exactly the asked bytes: the HCI event as it is.
    static RfReply fromSerial(const SerialResult& read);
    /// A 64-byte report of which the first `len` + 2 bytes are the reply behind its 0A 30 prefix.
    static RfReply fromHid(const HidRead& read, int len);
};

/// How the test controller reaches the device under test, whatever the link: HCI packets out, replies
/// of a known length back. Exchanges on one transport never overlap (the controller serialises them).
class RfTransport {
public:
    virtual ~RfTransport() = default;

    virtual bool isOpen() const = 0;
    /// Drops what arrived before the next exchange.
    virtual void clearInput() = 0;
    /// The bytes that carry `packet` on this link (what the communication log shows as sent).
    virtual QByteArray wireForm(const QByteArray& packet) const = 0;
    /// Sends `packet` in its wire form; false on any failure of the link.
    virtual bool send(const QByteArray& packet) = 0;
    /// Reads a reply of `len` HCI bytes within `timeout_s`.
    virtual RfReply read(int len, double timeout_s) = 0;
    /// Whether the device's no-reply mode applies here: the device then sends nothing back, and the
    /// controller pauses instead of reading.
    virtual bool honoursNoReply() const = 0;
};
