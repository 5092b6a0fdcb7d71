#include "pinout_model.h"
#include "face_config.h"
#include "language_ctrl.h"
#include "vemo52x_list_ctrl.h"
#include "vemo52x_pack_ctrl.h"

namespace {
const QString kChipKey = QStringLiteral("pout_chip");

void selectChipPack(Vemo52xListControl& chip, Vemo52xPackControl& pack) {
    const auto& name = chip.getPack();
    if (name.is_string())
        pack.setNamePack(pinout_define::textOf(name));
}
} // namespace

PinoutModel::PinoutModel(Vemo52xPackControl& pack, Vemo52xListControl& chip, FaceConfig& cfg,
                         const LanguageControl& language)
    : m_pack(pack), m_chip(chip), m_cfg(cfg), m_language(language), m_sels(pack, cfg), m_groups(pack, m_sels),
      m_params(pack, cfg), m_config(m_groups, m_sels, m_params) {}

bool PinoutModel::english() const {
    return m_language.isEn();
}

void PinoutModel::initFaceConfig() {
    m_chip_name = m_cfg.getText(kChipKey);
    if (m_chip_name == m_chip.getChipName())
        return;
    if (!m_chip.setNameOfChip(m_chip_name).is_null()) {
        selectChipPack(m_chip, m_pack);
        return;
    }
    // A name of no chip (the start-up step normally has replaced it already): the page shows the current
    // chip, and the store says so, as the start-up step would have written.
    m_chip_name = m_chip.getChipName();
    m_cfg.setConfig(kChipKey, json(m_chip_name.toStdString()));
}

void PinoutModel::initData() {
    m_sels.loadPinsSel();
    m_groups.initData();
    m_params.initGpioParam(m_groups.getGroupsInfos());
    m_params.loadConfig();
    m_config.initData(english());
}

bool PinoutModel::setChip(int idx) {
    const QString name = m_chip.getIndexChipName(idx);
    if (name.isEmpty() || name == m_chip_name)
        return false;
    m_chip_name = name;
    m_cfg.setConfig(kChipKey, json(name.toStdString()));
    m_chip.setIndexChip(idx);
    selectChipPack(m_chip, m_pack);
    m_sels.resetDefault();
    m_groups.initData();
    // Stored at once: the settings never hold the previous chip's table, which a restart would take back
    // wherever it happened to fit.
    m_params.initGpioParam(m_groups.getGroupsInfos());
    m_params.store();
    m_config.initData(english());
    return true;
}

PinSelList::Change PinoutModel::choose(int num, const QString& fun_name) {
    PinSelList::Change change = m_sels.setChipPinSelFunAndCancelSameFunSel(num, fun_name, currentPack());
    if (change.changed && m_config.hasAnyPin(change.pins))
        m_config.reflashStates();
    return change;
}

void PinoutModel::clear(int num) {
    m_sels.setChipPinSel(num, -1);
    m_config.reflashStates();
}

bool PinoutModel::chooseGroup(int idx) {
    if (!m_groups.setGroupIndex(idx))
        return false;
    m_config.initData(english());
    return true;
}

void PinoutModel::reflashConfigData() {
    m_config.initData(english());
}

QString PinoutModel::bareChipName() const {
    return m_chip.getChipName(false);
}

const PinoutModel::json& PinoutModel::currentPack() const {
    return m_pack.getCurrentPack();
}
