#pragma once

#include "serial_line.h"
#include "serial_port.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

/// Outcome of a transfer. `IoError` means the port itself failed (adapter unplugged, link not open while
/// polling): never treat it like `Failed`, which is a time-out or a refused request.
struct SerialResult {
    enum Status { Ok, Failed, IoError };
    Status status = Failed;
    QByteArray data; ///< the bytes handed out, on Ok
    QString error;   ///< why, on IoError

    bool ok() const { return status == Ok; }
    bool isIoError() const { return status == IoError; }
};

/// One serial port: its settings, the open port and a receive store from which callers take fixed-size
/// pieces, pieces after a head, or drop everything before a marker. Calls on one instance must not overlap;
/// open/close may come from another thread than the transfers.
class SerialPortCtrl {
public:
    static constexpr double RX_THREAD_CK_WAIT = 0.005;

    SerialPortCtrl();
    ~SerialPortCtrl();
    SerialPortCtrl(const SerialPortCtrl&) = delete;
    SerialPortCtrl& operator=(const SerialPortCtrl&) = delete;

    /// Settings, acting at the next open(). A refused value keeps the previous one, except the port name: a
    /// refused name leaves the link without a port, so that open() fails naming it instead of opening the
    /// port used before. False when any value given was refused.
    bool setPort(const SerialPortParams& params);
    /// Whether the last port name given was refused, and that name.
    bool portRefused() const { return port_refused_; }
    QString refusedPort() const { return refused_port_; }
    static bool checkPortNum(const QString& name);
    /// 1 inside 110..1000000, 0 below, -1 above (SerialLine's ranges, as all the checks).
    static int checkBaud(long long rate);
    static bool checkParityIndex(int position);
    static bool checkDataBit(int bits);
    static bool checkStopBit(double bits);

    static QStringList getBaudRates();
    static QStringList getParitys();
    static QStringList getDataBits();
    static QStringList getStopBits();
    static int getIndexBaud(int position);
    static int getCustomizeBaudIndex();
    static int getBaudIndex(long long rate);
    static int getDataBitIndex(int bits);
    static int getIndexDataBit(int position);
    static int getStopBitIndex(double bits);
    static double getIndexStopBit(int position);
    double calcTranTime(int count) const;

    /// The line the next open() uses.
    const SerialLine& line() const { return line_; }
    QString getPortName() const { return line_.port; }
    int getBaud() const { return line_.baud; }
    int getParity() const { return line_.parity; }
    int getDataBit() const { return line_.dbit; }
    double getStopBit() const { return line_.stop; }
    double getBitTime() const { return bit_time_; }
    double getByteTime() const { return byte_time_; }

    // Connection.
    bool open();
    void close();
    bool isOpen() const;
    /// Why the last open() failed, for people.
    QString lastError() const { return last_error_; }
    /// True when the last open() failed for lack of rights to the port's device node.
    bool openDenied() const { return open_denied_; }
    /// The device node behind the port's name, as the system opens it.
    QString deviceNode() const { return platform::SerialPort::systemLocation(line_.port); }

    // Transfer.
    SerialResult send(const QByteArray& data);
    SerialResult send(const std::vector<int>& values);
    SerialResult send(const QString& text);
    SerialResult send(const char* text) { return send(QString::fromUtf8(text)); }
    void clearRxBuffer();
    SerialResult read(int size, double timeout_s = 0.1);
    SerialResult readAt(const QByteArray& head, int size, bool include_head = true, double timeout_s = 0.1);
    SerialResult readAt(const std::vector<int>& head, int size, bool include_head = true, double timeout_s = 0.1);
    SerialResult readAt(const QString& head, int size, bool include_head = true, double timeout_s = 0.1);
    /// Waits until more bytes than the store holds now have arrived, handing nothing out: for callers that
    /// look at rxStore() and take what they recognise with read(). Ok when the store grew within the time.
    SerialResult waitForMore(double timeout_s);
    bool clearRxBufferTo(const QByteArray& marker, bool include_data = true);
    bool clearRxBufferTo(const std::vector<int>& marker, bool include_data = true);
    bool clearRxBufferTo(const QString& marker, bool include_data = true);

    /// Bytes fetched from the port and not yet handed out.
    QByteArray rxStore() const { return store_; }

private:
    void updateTimes();
    /// Appends what the port holds; an error when the port fails or is not open.
    SerialResult poll();

    platform::SerialPort port_;
    SerialLine line_{QStringLiteral("COM1")};
    QString refused_port_;
    bool port_refused_ = false;
    double bit_time_ = 0;
    double byte_time_ = 0;
    QByteArray store_;
    QString last_error_;
    bool open_denied_ = false;
};
