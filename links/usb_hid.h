#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
class HidHandle;
class DeviceLock;
} // namespace platform

/// What a report read brought: a whole report, nothing within the time (or a short report), or a link
/// that is closed or whose device has gone. Tests and callers may use it like an optional report.
struct HidRead {
    enum class Kind { Ok, Timeout, Gone };
    Kind kind = Kind::Timeout;
    QByteArray data; ///< the 64-byte report when kind is Ok

    static HidRead ok(QByteArray report) { return {Kind::Ok, std::move(report)}; }
    static HidRead timeout() { return {Kind::Timeout, {}}; }
    static HidRead gone() { return {Kind::Gone, {}}; }

    bool isOk() const { return kind == Kind::Ok; }
    bool isGone() const { return kind == Kind::Gone; }
    explicit operator bool() const { return isOk(); }
    const QByteArray& operator*() const { return data; }
    const QByteArray* operator->() const { return &data; }
};

/// The link to one USB HID device: fixed 64-byte reports, unplug detection, and a per-device lock that
/// keeps the device to one link across every process of the user while the link is open.
/// Transfers may come from several threads (one report at a time); open/close must not overlap them.
class HidDevice {
public:
    static constexpr int kReportSize = 64;

    /// The device locks live in `lock_dir`; every link that must exclude another uses the same folder.
    explicit HidDevice(QString lock_dir = defaultLockDir());
    ~HidDevice();
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    bool isOpen() const { return open_.load(); }
    bool open(const QByteArray& path);
    void close();
    /// True when the last open() failed because the user has no rights to the device's node, which a
    /// udev rule (or root) must grant; false after any other failure or a success.
    bool openDenied() const { return open_denied_.load(); }

    /// One output report: the data cut or zero-padded to 64 bytes, behind a report number 0 unless the
    /// path names one collection of a multi-collection device.
    bool sendPack(const QByteArray& data);
    bool sendPack(const std::vector<int>& values);
    bool sendPack(const QString& text);
    bool sendPack(const char* text) { return sendPack(QString::fromUtf8(text)); }
    /// One input report of exactly 64 bytes; otherwise the kind of failure: Timeout for nothing (or a
    /// short report) within the time, Gone for a closed link or a device that failed (unplugged).
    HidRead readPack(int timeout_ms = 100);
    /// True when the device is gone (the link is then closed) or the link is closed.
    bool checkIsDisconnect();
    /// Drops every input report already waiting.
    void clearReadBuffer();

    bool hidMulti() const { return hid_multi_; }
    QByteArray path() const { return path_; }

    /// True when "col" occurs, in any letter case, after the path's first character.
    static bool isMultiCollectionPath(const QByteArray& path);
    /// The device-lock name: lower case, from the first "hid" on, without backslashes; nothing when the
    /// path is not valid UTF-8.
    static std::optional<QString> mutexName(const QByteArray& path);
    /// The user's lock folder, which every program of the user shares (platform::DeviceLock::defaultDir).
    static QString defaultLockDir();

private:
    void closeLocked();

    const QString lock_dir_;
    std::mutex transfer_lock_;
    std::atomic<bool> open_{false};
    std::atomic<bool> open_denied_{false};
    bool hid_multi_ = false;
    QByteArray path_;
    std::unique_ptr<platform::HidHandle> device_;
    std::unique_ptr<platform::DeviceLock> device_lock_;
};
