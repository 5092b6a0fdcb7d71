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
    bool sweep = false;        ///< Start sweeps the transmitter or receiver test over channels
    int sw_from = 2402;        ///< MHz
    int sw_to = 2480;          ///< MHz
    int sw_step = 2;           ///< MHz
    double sw_dwell = 1.0;     ///< seconds per channel
    int sw_expected = 1600;    ///< rx: packets sent on each channel; 0: no PER
    double sw_per_max = 30.8;  ///< rx: percent
    double sw_rssi_min = -127; ///< rx: dBm; -127 no limit
};
