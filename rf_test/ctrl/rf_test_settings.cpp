/*
 * Keeps an in-memory copy of the RF test settings in step with the FaceConfig store. A static
 * table pairs each parameter key with its store key and a pointer to the RfTestParams member it
 * fills. The pointer's type, held in a variant, decides which store getter or JSON form is used.
 * load reads every entry into a local copy and swaps it in under the mutex, and snapshot and value
 * read under that same mutex. set updates the copy under the lock and writes the store only after
 * releasing it.
 */
#include "rf_test_settings.h"

#include "face_config.h"

namespace {

using P = RfTestParams;

// Merges several lambdas into one callable whose call operators cover each variant alternative, so
// one std::visit can run type-specific code.
template <class... Fs> struct Overload : Fs... { using Fs::operator()...; };
// Deduction guide: lets Overload{lambda, ...} be written without naming the lambda types.
template <class... Fs> Overload(Fs...) -> Overload<Fs...>;

} // namespace

const std::vector<RfTestSettings::Binding>& RfTestSettings::bindings() {
    // Built once, on the first call, as a function-local static. The returned reference, and the
    // Binding pointers that binding hands out, stay valid for the rest of the program.
    static const std::vector<Binding> table = {
        {"intf", "rf_dev_intf", &P::intf},
        {"tmode", "rf_test_mode", &P::tmode},
        {"port", "rf_port", &P::port},
        {"baud", "rf_port_baud", &P::baud},
        {"parity", "rf_port_parity", &P::parity},
        {"dbit", "rf_port_dbit", &P::dbit},
        {"stop", "rf_port_stop", &P::stop},
        {"vid", "rf_usb_vid", &P::vid},
        {"pid", "rf_usb_pid", &P::pid},
        {"interface", "rf_usb_interface", &P::interface},
        {"usb", "rf_usb_dev", &P::usb},
        {"aopen", "rf_auto_open", &P::aopen},
        {"tx_freq", "rf_tx_freq", &P::tx_freq},
        {"tx_dlen", "rf_tx_dlen", &P::tx_dlen},
        {"tx_payload", "rf_tx_payload", &P::tx_payload},
        {"tx_phy", "rf_tx_phy", &P::tx_phy},
        {"tx_pow", "rf_tx_pow", &P::tx_pow},
        {"tx_pack", "rf_tx_pack", &P::tx_pack},
        {"tx_times", "rf_tx_times", &P::tx_times},
        {"tx_nrpt", "rf_tx_nrpt", &P::tx_nrpt},
        {"rx_freq", "rf_rx_freq", &P::rx_freq},
        {"rx_phy", "rf_rx_phy", &P::rx_phy},
        {"rx_modi", "rf_rx_modi", &P::rx_modi},
        {"rx_rssi", "rf_rx_rssi", &P::rx_rssi},
        {"rx_ovrd", "rf_rx_ovrd", &P::rx_ovrd},
        {"c_freq", "rf_carrier_freq", &P::c_freq},
        {"c_pow", "rf_carrier_pow", &P::c_pow},
        {"c_nrpt", "rf_carrier_nrpt", &P::c_nrpt},
        {"sweep", "rf_sweep", &P::sweep},
        {"sw_from", "rf_sweep_from", &P::sw_from},
        {"sw_to", "rf_sweep_to", &P::sw_to},
        {"sw_step", "rf_sweep_step", &P::sw_step},
        {"sw_dwell", "rf_sweep_dwell", &P::sw_dwell},
        {"sw_expected", "rf_sweep_expected", &P::sw_expected},
        {"sw_per_max", "rf_sweep_per_max", &P::sw_per_max},
        {"sw_rssi_min", "rf_sweep_rssi_min", &P::sw_rssi_min},
    };
    return table;
}

const RfTestSettings::Binding* RfTestSettings::binding(const QString& param) {
    // Linear search by parameter key, comparing against each Latin-1 key. An unknown key gives
    // nullptr, which value turns into an invalid QVariant and set turns into false.
    for (const Binding& b : bindings())
        if (param == QLatin1String(b.param))
            return &b;
    return nullptr;
}

RfTestSettings::RfTestSettings(FaceConfig& store) : store_(store) {
    // The store is read at once, so snapshot is meaningful right after construction.
    load();
}

void RfTestSettings::load() {
    // Store reads go into a local copy outside the lock. Readers holding the mutex never wait on
    // the store and never see a half-loaded set.
    RfTestParams read;
    for (const Binding& b : bindings()) {
        const QString key = QString::fromLatin1(b.config);
        // The variant alternative picks the getter: an int member uses getInt, a bool member
        // getBool, a double getNumber and a QString getText.
        std::visit(Overload{[&](int P::*f) { read.*f = store_.getInt(key); },
                            [&](bool P::*f) { read.*f = store_.getBool(key); },
                            [&](double P::*f) { read.*f = store_.getNumber(key); },
                            [&](QString P::*f) { read.*f = store_.getText(key); }},
                   b.field);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    params_ = read;
}

RfTestParams RfTestSettings::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return params_;
}

namespace {

QVariant fieldValue(const RfTestParams& p, const RfTestSettings::Field& field) {
    // The QVariant takes the member's own type, so a bool setting yields a bool QVariant, not an
    // int.
    return std::visit([&](auto member) { return QVariant::fromValue(p.*member); }, field);
}

} // namespace

QVariant RfTestSettings::value(const QString& param) const {
    const Binding* b = binding(param);
    if (!b)
        return QVariant();
    std::lock_guard<std::mutex> lock(mutex_);
    return fieldValue(params_, b->field);
}

QVariantList RfTestSettings::values(const QStringList& params) const {
    QVariantList out;
    out.reserve(params.size());
    // One entry per key in the given order, with an invalid QVariant for each unknown key, so the
    // list has params.size() entries.
    for (const QString& p : params)
        out << value(p);
    return out;
}

bool RfTestSettings::set(const QString& param, const QVariant& value) {
    const Binding* b = binding(param);
    if (!b)
        return false;
    // The new value in the store's JSON form. It is filled inside the lock and written after it; a
    // QString goes in as std::string.
    FaceConfig::json stored;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bool changed = false;
        // The QVariant is converted to the member's type before comparing, so for an int setting a
        // text that is no number becomes 0. Values that are equal after conversion count as no
        // change.
        std::visit(Overload{[&](int P::*f) {
                                changed = params_.*f != value.toInt();
                                params_.*f = value.toInt();
                                stored = params_.*f;
                            },
                            [&](bool P::*f) {
                                changed = params_.*f != value.toBool();
                                params_.*f = value.toBool();
                                stored = params_.*f;
                            },
                            [&](double P::*f) {
                                changed = params_.*f != value.toDouble();
                                params_.*f = value.toDouble();
                                stored = params_.*f;
                            },
                            [&](QString P::*f) {
                                changed = params_.*f != value.toString();
                                params_.*f = value.toString();
                                stored = (params_.*f).toStdString();
                            }},
                   b->field);
        // Unchanged value: the store is not written and false is returned.
        if (!changed)
            return false;
    }
    // Written outside the lock, so snapshot callers on other threads are not held up by the store.
    store_.setConfig(QString::fromLatin1(b->config), stored);
    return true;
}
