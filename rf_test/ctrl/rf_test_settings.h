#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <mutex>
#include <variant>
#include <vector>

class FaceConfig;

/// The RF test's settings as the transports and the controller use them: one consistent copy, typed.
struct RfTestParams {
    int intf = 0;  ///< 0 serial port, 1 USB
    int tmode = 0; ///< 0 transmitter, 1 receiver, 2 carrier
    QString port;  ///< device name of the serial port
    int baud = 115200;
    int parity = 0; ///< position in the parities table
    int dbit = 8;
    double stop = 1;
    int vid = 0;
    int pid = 0;
    int interface = -1; ///< -1 all
    QString usb;        ///< display name of the chosen USB device
    bool aopen = false; ///< auto-open loop (USB)
    int tx_freq = 2402; ///< MHz
    int tx_dlen = 37;
    int tx_payload = 0;
    int tx_phy = 0;  ///< PHY position (PHY value - 1)
    int tx_pow = 0;  ///< dBm
    int tx_pack = 0; ///< 0: transmit until stopped
    int tx_times = 1;
    bool tx_nrpt = false;
    int rx_freq = 2402;
    int rx_phy = 0;
    int rx_modi = 0;
    bool rx_rssi = false;
    bool rx_ovrd = false; ///< quiet test log
    int c_freq = 2402;
    int c_pow = 0;
    bool c_nrpt = false;
};

/// The face's mirror of its `rf_` settings: one binding per setting (parameter key, settings key, kind),
/// read from the settings store at once and written back to it at every change. Any thread may take a
/// snapshot; changes come from the user-interface thread.
class RfTestSettings {
public:
    /// The field a setting fills; its type is the setting's kind.
    using Field =
        std::variant<int RfTestParams::*, bool RfTestParams::*, double RfTestParams::*, QString RfTestParams::*>;
    struct Binding {
        const char* param;  ///< the key the transports and the controller know (`tx_pack`)
        const char* config; ///< the settings-store key (`rf_tx_pack`)
        Field field;
    };
    static const std::vector<Binding>& bindings();
    static const Binding* binding(const QString& param);

    /// Bound to `store`, whose current values it takes.
    explicit RfTestSettings(FaceConfig& store);

    /// Takes every setting from the store again.
    void load();
    RfTestParams snapshot() const;
    /// The value of one parameter key; an invalid QVariant for an unknown key.
    QVariant value(const QString& param) const;
    /// The values of the keys, in their order.
    QVariantList values(const QStringList& params) const;
    /// Stores a value when it differs from the one held, here and in the store; true when it did.
    bool set(const QString& param, const QVariant& value);

private:
    FaceConfig& store_;
    mutable std::mutex mutex_;
    RfTestParams params_;
};
