/*
 * Builds the table of default settings once, on first call, and hands out that single constant
 * object. FaceConfig copies it at construction and on reset, looks defaults up in it, and uses its
 * keys as the only keys it stores.
 */
#include "face_config_dict.h"

namespace face_config_dict {

const nlohmann::ordered_json& defaults() {
    using nlohmann::ordered_json;
    // The lambda runs once, on first call, and C++ makes that first initialisation thread-safe.
    static const ordered_json table = [] {
        // ordered_json keeps insertion order, so the order of these assignments is the key order
        // in a saved full table. A key missing here is ignored by setConfig and loadFromFile.
        ordered_json t = ordered_json::object();
        t["language"] = 0;
        t["fun_face"] = 0;
        t["dfu_dev"] = "";
        t["dfu_size"] = 1;
        t["dfu_pgs"] = ordered_json::array();
        t["dfu_dld_mode"] = 1;
        t["rf_dev_intf"] = 0;
        t["rf_port"] = "COM1";
        t["rf_port_baud"] = 115200;
        t["rf_port_parity"] = 0;
        t["rf_port_dbit"] = 8;
        t["rf_port_stop"] = 1;
        t["rf_usb_vid"] = 1133;
        t["rf_usb_pid"] = 49271;
        t["rf_usb_interface"] = 1;
        t["rf_usb_dev"] = "";
        t["rf_auto_open"] = false;
        t["rf_test_mode"] = 0;
        t["rf_tx_freq"] = 2402;
        t["rf_tx_dlen"] = 37;
        t["rf_tx_payload"] = 0;
        t["rf_tx_phy"] = 0;
        t["rf_tx_pow"] = 0;
        t["rf_tx_pack"] = 1000;
        t["rf_tx_times"] = 1;
        t["rf_tx_nrpt"] = false;
        t["rf_rx_freq"] = 2402;
        t["rf_rx_phy"] = 0;
        t["rf_rx_modi"] = 0;
        t["rf_rx_rssi"] = true;
        t["rf_rx_ovrd"] = false;
        t["rf_carrier_freq"] = 2402;
        t["rf_carrier_pow"] = 0;
        t["rf_carrier_nrpt"] = false;
        t["pout_chip"] = "";
        t["pout_sel"] = ordered_json::array();
        t["pout_param"] = ordered_json::array();
        t["scol_port"] = "COM1";
        t["scol_baud"] = 115200;
        t["scol_parity"] = 0;
        t["scol_dbit"] = 8;
        t["scol_stop"] = 1;
        t["scol_cn_sidx"] = 0;
        t["scol_cn_eidx"] = 39;
        t["scol_scan_t"] = 0;
        t["scol_max_n"] = 30;
        t["scol_min_rssi"] = -110;
        t["scol_max_rssi"] = -20;
        t["prod_plans"] = ordered_json::array();
        t["rf_sweep"] = false;
        t["rf_sweep_from"] = 2402;
        t["rf_sweep_to"] = 2480;
        t["rf_sweep_step"] = 2;
        // Written as 1.0, this is a floating value: getNumber reads it, while getInt falls back to
        // 0.
        t["rf_sweep_dwell"] = 1.0;
        t["rf_sweep_expected"] = 1600;
        t["rf_sweep_per_max"] = 30.8;
        t["rf_sweep_rssi_min"] = -127;
        return t;
    }();
    return table;
}

} // namespace face_config_dict
