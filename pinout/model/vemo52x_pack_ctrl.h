#pragma once

#include "pinout_define.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class ResControl;

/// The package and pin database with the pin vocabulary of the pin-define file, and a current package.
///
/// Records returned are references into the loaded documents, valid until the next load or clear.
/// Every accessor is total: a missing key, a wrong type or a bad position gives null (or -1, "" or an
/// empty list) and leaves the current package as it was.
class Vemo52xPackControl {
public:
    using json = nlohmann::ordered_json;
    /// [pin number, function index] of a pin offering the same function.
    using SameFun = std::pair<int, int>;

    explicit Vemo52xPackControl(ResControl* res);

    /// Loads the package file and then the pin-define file of the resource folder.
    bool load();
    bool load(const QString& pack_path, const QString& define_path);
    void clear();
    /// Why the last load failed, naming the file (and the key for the pin-define file).
    QString lastError() const { return m_error; }

    // Packages
    const json& getName() const { return getName(getCurrentPack()); }
    const json& getName(const json& pack) const;
    const json& getPins() const { return getPins(getCurrentPack()); }
    const json& getPins(const json& pack) const;
    const json& getView() const { return getView(getCurrentPack()); }
    const json& getView(const json& pack) const;
    const json& getPinsInfo() const { return getPinsInfo(getCurrentPack()); }
    const json& getPinsInfo(const json& pack) const;
    /// The pin entries in order; an empty array when there are none.
    const json& getPinsInfos() const { return getPinsInfos(getCurrentPack()); }
    const json& getPinsInfos(const json& pack) const;
    const json& getIndexPinInfo(int idx) const { return getIndexPinInfo(idx, getPinsInfo()); }
    const json& getIndexPinInfo(int idx, const json& pins_info) const;

    // Pin entries and function entries
    const json& getPinFuns(const json& pin_info) const;
    /// The function entries in order; an empty array when there are none.
    const json& getPinsFuns(const json& pin_info) const;
    const json& getIndexPinFun(int idx, const json& pin_info) const;
    const json& getPinGroup(const json& pin_info) const;
    const json& getPinFunName(const json& fun) const;
    const json& getPinFunIoType(const json& fun) const;
    const json& getPinFunCnExplain(const json& fun) const;
    const json& getPinFunEnExplain(const json& fun) const;

    // Current package
    const json& setIndexPack(int idx);
    const json& setNamePack(const QString& name);
    const json& getCurrentPack() const;
    const json& getIndexPack(int idx) const;
    const json& getNameOfPack(const QString& name) const;
    QStringList getPackNameList() const;
    int getCurrentIndex() const { return m_current; }

    // Pins by number (from 1)
    const json& getNumberOfPinFuns(int num) const { return getNumberOfPinFuns(num, getCurrentPack()); }
    const json& getNumberOfPinFuns(int num, const json& pack) const;
    const json& getPinIndexFun(int num, int idx) const { return getPinIndexFun(num, idx, getCurrentPack()); }
    const json& getPinIndexFun(int num, int idx, const json& pack) const;
    const json& getNumberPinIndexFun(int num, int idx) const { return getNumberPinIndexFun(num, idx, getPinsInfo()); }
    const json& getNumberPinIndexFun(int num, int idx, const json& pins_info) const;
    const json& getNumberPinIndexFunName(int num, int idx) const;
    const json& getNumberPinIndexFunName(int num, int idx, const json& pack) const;
    const json& getNumberPinIndexFunIoType(int num, int idx) const;
    const json& getNumberPinIndexFunIoType(int num, int idx, const json& pack) const;
    const json& getNumberPinIndexFunCnExplain(int num, int idx) const;
    const json& getNumberPinIndexFunCnExplain(int num, int idx, const json& pack) const;
    const json& getNumberPinIndexFunEnExplain(int num, int idx) const;
    const json& getNumberPinIndexFunEnExplain(int num, int idx, const json& pack) const;
    /// Position of the function `fun_name` on pin `num` of the current package; -1 when absent.
    int getNumberPinFunIndex(int num, const QString& fun_name) const;
    /// The other pins offering `fun_name`, each with the position of its first such function, in pin order.
    std::vector<SameFun> getNumberPinFunSameFun(int num, const QString& fun_name) const;
    std::vector<SameFun> getNumberPinFunSameFun(int num, const QString& fun_name, const json& pack) const;
    std::vector<SameFun> getNumberPinIndexSameFun(int num, int idx) const;
    std::vector<SameFun> getNumberPinIndexSameFun(int num, int idx, const json& pack) const;

    // Peripheral groups
    /// Group names of all pin entries, each once, ascending by character code.
    QStringList getGroups() const { return getGroups(getCurrentPack()); }
    QStringList getGroups(const json& pack) const;
    /// Rows of every function whose name begins with `group`, stably sorted by function name.
    GroupRows getGroupInfo(const QString& group) const { return getGroupInfo(group, getCurrentPack()); }
    GroupRows getGroupInfo(const QString& group, const json& pack) const;

    // Pin vocabulary (pin-define file)
    const json& getPowType() const { return define("pow_type"); }
    const json& getNcName() const { return define("nc_name"); }
    const json& getXtlName() const { return define("xtl_name"); }
    const json& getRstName() const { return define("rst_name"); }
    const json& getAntName() const { return define("ant_name"); }
    const json& getDldPinName() const { return define("dld_pin"); }
    const json& getI2cName() const { return define("i2c"); }
    const json& getSpiTxName() const { return define("spi_tx"); }
    const json& getSpiRxName() const { return define("spi_rx"); }
    const json& getUsbName() const { return define("usb"); }
    const json& getUartTxName() const { return define("uart_tx"); }
    const json& getUartRxName() const { return define("uart_rx"); }
    const json& getGpioInfo() const { return define("gpio"); }
    const json& getI2cInfo() const { return define("gpio_i2c"); }
    const json& getSpiInfo() const { return define("gpio_spi"); }
    const json& getUartInfo() const { return define("gpio_uart"); }
    const json& getTimerInfo() const { return define("gpio_timer"); }
    const json& getGpioType() const { return define("gpio_type"); }
    const json& getOverlayPci() const { return define("overlay_pci"); }
    const json& getOverlayRPci() const { return define("overlay_rpci"); }
    const json& getOverlayHead() const { return define("overlay_head"); }
    const json& getOverlayCfgHead() const { return define("overlay_cfg_head"); }
    const json& getOverlayCfgTail() const { return define("overlay_cfg_tail"); }
    const json& getPortHead() const { return define("port_head"); }
    const json& getPinFunHead() const { return define("pfun_head"); }
    const json& getInputEn() const { return define("input_en"); }
    const json& getPinCtrl() const { return define("pin_ctrl"); }
    const json& getStatusOk() const { return define("status_ok"); }
    const json& getFreqName() const { return define("freq"); }
    const json& getPinGpio() const { return define("p_gpio"); }
    const json& getPinPull() const { return define("p_pull"); }

    /// Default selection record of every pin entry of the current package (exposed pad included).
    PinSels getPinsDefaultSel() const { return getPinsDefaultSel(getCurrentPack()); }
    PinSels getPinsDefaultSel(const json& pack) const;
    /// GPIO or timer parameter preset of a function, or none.
    GpioConfig checkGpioHaveConfig(const QString& fun_name, const QString& fun_type) const;

    /// Checks a pin-define document: every key the pinout face uses, in its form. On failure `key`
    /// names the first bad key and `why` says what is wrong.
    static bool checkPinDefine(const json& doc, QString* key = nullptr, QString* why = nullptr);

private:
    const json& define(const char* key) const { return pinout_define::member(m_define, key); }
    bool loadPacks(const QString& path);
    bool loadDefine(const QString& path);

    ResControl* m_res;
    json m_packs = json::array();
    json m_define = json::object();
    int m_current = -1;
    QString m_error;
};
