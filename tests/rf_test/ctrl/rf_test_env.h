#pragma once

// Set-up shared by the RF test controller tests: English texts, a recording message service, device
// locks in a private folder and a private virtual USB bus.

#include "rf_fakes.h"

#include "gol.h"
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
        if (!gol::language) {
            gol::language = new LanguageControl;
            gol::language->load();
        }
        gol::language->setMode(1);
        gol::main_dlg = &services;
        platform::setHidBackend(bus);
    }
    ~RfTestEnv() {
        platform::setHidBackend(nullptr);
        gol::main_dlg = nullptr;
    }

    QTemporaryDir runtime_dir;
    FakeMainServices services;
    std::shared_ptr<platform::VirtualHidBackend> bus = std::make_shared<platform::VirtualHidBackend>();
};
