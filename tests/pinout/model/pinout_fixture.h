/*
 * Builds small nlohmann ordered_json documents shaped like the pinout database files. A function
 * is a four-item array, and a pin holds its functions and its groups. A package holds its name,
 * pin count, per-side counts and pin list, and a chip names its package and memory layout.
 * validDefine gives the naming lists and overlay strings a package control reads, and bytes and
 * writeFile turn any of these into a file on disk. ordered_json keeps keys in insertion order, so
 * dumped files list them in the order they are written here.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

/// Small data files for the pinout database tests.
namespace fixture {
using json = nlohmann::ordered_json;

// Gives [name, io type, CJK explanation, ASCII explanation]. The type defaults to I/O, and a
// chip's io count counts the pins whose first function has that type.
inline json fun(const std::string& name, const std::string& type = "I/O") {
    return json::array({name, type, "功能 " + name, "Function " + name});
}

// Groups default to an empty array, the form that fixed pins such as power, crystal or reset take.
inline json pin(std::vector<json> funs, json groups = json::array()) {
    json p = json::object();
    p["fun"] = json(std::move(funs));
    p["group"] = std::move(groups);
    return p;
}

inline json pack(const std::string& name, int pins, std::vector<int> view, std::vector<json> infos) {
    json p = json::object();
    p["pack"] = name;
    p["pins"] = pins;
    p["view"] = json(std::move(view));
    p["pins_info"] = json(std::move(infos));
    return p;
}

/// A package of `entries` plain GPIO pins named P0.01, P0.02, ...
inline json plainPack(const std::string& name, int pins, std::vector<int> view, int entries) {
    std::vector<json> infos;
    for (int i = 1; i <= entries; ++i) {
        char n[16];
        // %02d pads the number, so entry 1 gives P0.01 and entry 12 gives P0.12; each pin gets
        // only that one I/O function and the group P0.
        std::snprintf(n, sizeof n, "P0.%02d", i);
        infos.push_back(pin({fun(n)}, json::array({"P0"})));
    }
    return pack(name, pins, std::move(view), std::move(infos));
}

/// QFN8: eight pins and an exposed pad, with UART0_TX offered on pins 2, 3 and 6.
inline json qfn8() {
    // Nine entries against eight pins is the shape of a QFN package with an exposed pad; the view
    // puts two pins on each of the four sides.
    return pack(
        "QFN8", 8, {2, 2, 2, 2},
        {
            pin({fun("VDD", "PWR")}),
            pin({fun("P0.01"), fun("UART0_TX", "O"), fun("I2C0_SCL")}, {"P0", "UART0", "I2C0"}),
            pin({fun("P0.02"), fun("UART0_RX", "I"), fun("UART0_TX", "O")}, {"P0", "UART0"}),
            pin({fun("XC1", "AI")}),
            pin({fun("NRST", "I")}),
            pin({fun("P0.03"), fun("UART1_RX", "I"), fun("UART0_TX", "O"), fun("UART0_TX", "O")}, {"P0", "UART1"}),
            pin({fun("ANT", "RF")}),
            pin({fun("NC", "NC")}),
            pin({fun("VSS_EP", "GND")}, {"EP"}),
        });
}

inline json sop8() {
    // The two zero sides give a package drawn on two sides only, with four plain GPIO pins on each
    // of them.
    return plainPack("SOP8", 8, {4, 0, 4, 0}, 8);
}

inline json validDefine() {
    using A = std::vector<std::string>;
    // Each GPIO-style entry is a pair: the head words a group name starts with, then the function
    // or io words that go with them.
    auto heads = [](A h, A list) { return json::array({json(std::move(h)), json(std::move(list))}); };
    json d = json::object();
    d["pow_type"] = A{"PWR", "GND"};
    d["xtl_name"] = A{"XC1", "XC2"};
    d["rst_name"] = A{"NRST"};
    d["ant_name"] = A{"ANT"};
    d["nc_name"] = A{"NC"};
    d["dld_pin"] = A{"SWCLK", "SWDIO"};
    d["i2c"] = A{"SCL", "SDA"};
    d["spi_tx"] = A{"CLK", "MOSI"};
    d["spi_rx"] = A{"MISO"};
    d["usb"] = A{"DP", "DM"};
    d["uart_tx"] = A{"TX"};
    d["uart_rx"] = A{"RX"};
    d["gpio"] = heads({"P0", "GP"}, {"I/O", "I"});
    d["gpio_i2c"] = heads({"I2C"}, {"SCL", "SDA"});
    d["gpio_spi"] = heads({"SPI"}, {"CLK", "CS", "MISO", "MOSI"});
    d["gpio_uart"] = heads({"UART"}, {"RX", "TX", "CTS", "RTS"});
    d["gpio_timer"] = heads({"PWM", "TIM"}, {"I", "O"});
    d["gpio_type"] = A{"I/O"};
    d["overlay_pci"] = A{"P0", "UART", "SPI", "I2C", "PWM", "TIM", "QDEC"};
    d["overlay_rpci"] = A{"GPIO0", "UART", "SPI", "I2C", "PWM", "TIMER", "QDEC"};
    // The export replaces the first %s with the current year and turns %% into a single %.
    d["overlay_head"] = "/* (c) %s, 100%% ours */\n";
    d["overlay_cfg_head"] = "&pinctrl \x7b\n";
    d["overlay_cfg_tail"] = "\x7d;\n";
    d["port_head"] = "PIN";
    d["pfun_head"] = "PSEL_";
    d["input_en"] = "input-enable";
    d["pin_ctrl"] = "pinctrl-0";
    d["status_ok"] = "status = \"okay\";";
    d["freq"] = "clock-frequency";
    d["p_gpio"] = "gpio";
    d["p_pull"] = A{"bias-pull-up", "bias-pull-down"};
    return d;
}

inline json chip(const std::string& name, const std::string& pack) {
    json c = json::object();
    c["name"] = name;
    c["pack"] = pack;
    c["pin_w"] = "0.4 mm";
    c["pin"] = 8;
    c["io"] = 3;
    // pg_addr plus pg_size gives info_addr (0 + 258048 = 0x3F000); pin 8 and io 3 match the eight
    // pins and three I/O pins of qfn8.
    c["pg_addr"] = "0x00000000";
    c["pg_size"] = 258048;
    c["info_addr"] = "0x0003F000";
    c["info_size"] = 4096;
    c["ram_size"] = 32768;
    c["type"] = "BLE SoC";
    c["temp"] = "-40 ~ 85";
    return c;
}

inline QByteArray bytes(const json& doc) {
    // Dumped with two-space indentation.
    return QByteArray::fromStdString(doc.dump(2));
}

inline bool writeFile(const QString& path, const QByteArray& data) {
    // Creates the parent folder first. Returns true only when the file opened and the whole buffer
    // was written, and any earlier contents are truncated.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}
} // namespace fixture
