#pragma once

// Set-up shared by the RF test controller tests: English texts, a recording message service, device
// locks in a private folder and a private virtual USB bus.

#include "rf_fakes.h"

#include "fake_main_services.h"
#include "hid_backend.h"
#include "language_ctrl.h"
#include "virtual_hid.h"

#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>

struct RfTestEnv {
    // Our own vendor and product IDs, so no simulator of another test shares a device lock with ours.
    static constexpr std::uint16_t kVid = 0x0A12;
    static constexpr std::uint16_t kPid = 0x7F01;

    RfTestEnv() {
        qputenv("XDG_RUNTIME_DIR", runtime_dir.path().toLocal8Bit());
        language.load();
        language.setMode(1);
        platform::setHidBackend(bus);
    }
    ~RfTestEnv() { platform::setHidBackend(nullptr); }

    /// An owner on this environment's services.
    std::unique_ptr<FakeOwner> makeOwner() { return std::make_unique<FakeOwner>(services, language); }

    QTemporaryDir runtime_dir;
    LanguageControl language;
    FakeMainServices services;
    std::shared_ptr<platform::VirtualHidBackend> bus = std::make_shared<platform::VirtualHidBackend>();
};
