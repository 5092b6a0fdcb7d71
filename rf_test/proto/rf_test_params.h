#pragma once

#include <QString>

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
