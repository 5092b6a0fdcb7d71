#pragma once

#include "rf_test_params.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <mutex>
#include <variant>
#include <vector>

class FaceConfig;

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
