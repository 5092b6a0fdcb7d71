#pragma once

#include "rf_sweep_request.h"
#include "rf_test_settings.h"
#include "usb_hid_find.h"

#include <QString>
#include <QStringList>

#include <vector>

class HidDevice;
class SerialPortCtrl;
class Texts;
struct MessageRequest;

/// What the RF test transports and controller need of the face that owns them. The face implements it;
/// tests implement it too. Unless marked otherwise, every operation is called from worker threads as well
/// as from the user-interface thread.
class RfTestOwner {
public:
    virtual ~RfTestOwner() = default;

    /// The settings as they are now. Thread-safe.
    virtual RfTestParams params() const = 0;
    /// Texts in the current language. Thread-safe.
    virtual const Texts& texts() const = 0;
    /// Shows the user a message box (later, on the user-interface thread, when asked from a worker).
    virtual void requestMessage(const MessageRequest& request) = 0;

    /// The face's links. The serial link is used by one thread at a time (the controller serialises its
    /// exchanges); the HID finder is thread-safe.
    virtual SerialPortCtrl& serialDev() = 0;
    virtual HidDevice& usbDev() = 0;
    virtual HidFind& usbFind() = 0;

    /// Searches again with the face's vendor, product and interface filter and returns what it found,
    /// without touching the device combo box. Thread-safe (runs on usbFind()).
    virtual std::vector<HidFind::Entry> findUsbDevices() = 0;
    /// Queued: stores the three device-information texts and redraws their label.
    virtual void setUsbDevVersionView(const QString& version, const QString& mac, const QString& pair_mac) = 0;
    /// Queued: shows `names` with `position` selected, stores that name, takes the open state given.
    virtual void setUsbDeviceAndOpen(const QStringList& names, int position, bool open) = 0;
    /// Queued: the face leaves its started state without calling stopTest.
    virtual void setStopTest() = 0;
    /// The status line; 1 ready, -1 unplugged, anything else not connected.
    virtual void setDevStatus(int status) = 0;
    /// The link cannot be used for a reason the user must see where the link's state shows (the status line)
    /// and in the communication log, beside the box: a port name the link refuses. Any thread.
    virtual void setLinkProblem(const QString& text) { (void)text; }
    /// The outcome of each exchange with the device (1 success, 0 no reply, -1 failure), by the step's
    /// name as the test log shows it. The logs show it too; an owner that decides pass or fail takes it
    /// here. Worker threads.
    virtual void setStepResult(const QString& name, int code) {
        (void)name;
        (void)code;
    }
    /// A receiver count reading came back: the packets received since reception started. The logs show it
    /// too; an owner that acts on the figure (a pass/fail test) takes it here. Worker threads.
    virtual void setRxCountRead(int count) { (void)count; }
    /// The RSSI read after a count, in dBm. Worker threads.
    virtual void setRssiRead(double dbm) { (void)dbm; }
    /// The RSSI reply after a count said that no RSSI is available. Worker threads.
    virtual void setRssiUnavailable() {}
    /// The device confirmed the start of a timed test (reception, carrier, transmission without a count) at
    /// `at_s`, in the seconds of the controller's clock (TestControl::now). Worker threads.
    virtual void setTestStarted(double at_s) { (void)at_s; }
    /// The command that ended a timed test was sent: the device tested for `seconds`, from its start
    /// confirmation to that command. Worker threads, or stopTest's thread.
    virtual void setTestWindow(double seconds) { (void)seconds; }

    /// One channel of a sweep has been ended on the device: its result. Worker threads (the sweep's, or
    /// stopTest's while it waits for the sweep).
    virtual void setSweepChannel(const RfSweepRequest::Channel& channel) { (void)channel; }
    /// How a sweep ended: after `ran` of its channels; `stopped` by stopTest, or because the link had gone.
    struct SweepEnd {
        int ran = 0;
        int channels = 0;
        bool stopped = false;
        bool link_gone = false;
    };
    /// The sweep is over; follows its last setSweepChannel. Worker threads.
    virtual void setSweepEnded(const SweepEnd& end) { (void)end; }

    /// The names of found devices, in their order.
    static QStringList names(const std::vector<HidFind::Entry>& entries) {
        QStringList out;
        for (const auto& e : entries)
            out << e.name;
        return out;
    }
};
