/*
 * Builds the five faces once and wraps each in a ChildFace of callbacks, so the controller can
 * drive face classes whose life-cycle methods have different names. setInit creates the faces on
 * its first call, reads the shown face from the fun_face setting, reinitialises all faces or one,
 * and tells the window which page to show. Switching faces writes the new index back to fun_face
 * and refreshes only the shown face. Only the production face fills open, busy, running and
 * abandonThen, so the window's close checks and File > Open consult just that face.
 */
#include "child_face_ctrl.h"
#include "dfu_dlg.h"
#include "face_config.h"
#include "gol.h"
#include "main_window.h"
#include "pinout_dlg.h"
#include "production_face.h"
#include "rf_signal_collection_dlg.h"
#include "rf_test_dlg.h"

namespace {
struct FaceInfo {
    const char* config_name;
    const char* head;
};
// Indexed by face number, in the same order as the cases of makeFace. config_name goes into the
// proposed save-file name and head is passed to the settings save; for example, face 3 gives
// "_rf_signal_collection_config" and "scol_".
constexpr FaceInfo kFaceInfo[ChildFaceControl::kFaces] = {
    {"_rf_test_config", "rf_"},      {"_dfu_config", "dfu_"},
    {"_pinout_config", "pout_"},     {"_rf_signal_collection_config", "scol_"},
    {"_production_config", "prod_"},
};
} // namespace

ChildFaceControl::ChildFaceControl(MainWindow* parent) : m_parent(parent) {}

FaceServices ChildFaceControl::services() const {
    // Faces keep their own copy; the services behind it live as long as the process.
    return FaceServices{*m_parent, *gol::face_cfg, *gol::language, *gol::fun, *gol::res};
}

ChildFace ChildFaceControl::makeFace(int idx) {
    // Each face names its life-cycle operations its own way; the entries below adapt them.
    switch (idx) {
    case 0: { // RF test
        auto* f = m_parent->addChildFace<RfTestDlg>(services(), *gol::port_find);
        return ChildFace{f, [f] { f->initFaceConfig(); }, [f](bool first) { f->initFaceView(first); },
                         [f] { f->reflashFaceView(); }};
    }
    case 1: { // firmware download
        auto* f = m_parent->addChildFace<DfuDialog>(services(), *gol::dfu_pgs);
        return ChildFace{f, [f] { f->initConfig(); }, [f](bool first) { f->initFaceView(first); },
                         [f] { f->reflashView(); }};
    }
    case 2: { // pinout configuration
        auto* f = m_parent->addChildFace<PinoutDlg>(services(), *gol::pack, *gol::chip);
        return ChildFace{f, [f] { f->initFaceConfig(); }, [f](bool first) { f->initFaceView(first); },
                         [f] { f->reflashFaceView(); }};
    }
    case 3: { // RF signal collection
        auto* f = m_parent->addChildFace<RfSignalCollectionDlg>(services(), *gol::port_find);
        return ChildFace{f, [f] { f->initFaceConfig(); }, [f](bool first) { f->initFaceView(first); },
                         [f] { f->reflashView(); }};
    }
    case 4: { // production
        auto* f = m_parent->addChildFace<ProductionFace>(services());
        // A demo plan reaches the face only when the window was given one before the faces were
        // built.
        if (!m_parent->demoPlan().isEmpty())
            f->offerDemoPlan(m_parent->demoPlan());
        ChildFace face{f, [f] { f->initFaceConfig(); }, [f](bool first) { f->initFaceView(first); },
                       [f] { f->reflashView(); }};
        // The other faces leave these four slots empty, which busyFace, runningFace, openOnFace
        // and abandonThen treat as "nothing to do".
        face.open = [f] { f->openPlanDialog(); };
        face.busy = [f] { return f->unitsInProgress(); };
        face.running = [f] { return f->running(); };
        face.abandonThen = [f](std::function<void()> done) { f->abandonThen(std::move(done)); };
        return face;
    }
    default:
        break;
    }
    // An index outside 0..kFaces-1 is a programming error; the empty ChildFace after it only
    // satisfies the return type.
    Q_UNREACHABLE();
    return ChildFace{};
}

QWidget* ChildFaceControl::face(int idx) const {
    return idx >= 0 && idx < static_cast<int>(m_faces.size()) ? m_faces[idx].widget : nullptr;
}

// The faces are built only when first is set and none exist yet. Afterwards face = -1
// reinitialises every face, and any other value only that one; for example, setInit(false, 2)
// reruns only the pinout face's config and view.
void ChildFaceControl::setInit(bool first, int face) {
    if (first && m_faces.empty())
        for (int i = 0; i < kFaces; ++i)
            m_faces.push_back(makeFace(i));
    // Reread on every call, because a settings file opened from the menu may name a different
    // face.
    m_face = gol::face_cfg->getInt(QStringLiteral("fun_face"));
    for (int i = 0; i < static_cast<int>(m_faces.size()); ++i) {
        if (face != -1 && face != i)
            continue;
        m_faces[i].initConfig();
        m_faces[i].initView(first);
    }
    m_parent->setSelectChildFace(m_face);
}

void ChildFaceControl::reflashView() {
    if (m_face >= 0 && m_face < static_cast<int>(m_faces.size()))
        m_faces[m_face].refresh();
}

void ChildFaceControl::setSelectChildFace(int fun_face) {
    // Selecting the face already shown writes no setting and refreshes nothing.
    if (fun_face == m_face)
        return;
    m_face = fun_face;
    gol::face_cfg->setConfig(QStringLiteral("fun_face"), fun_face);
    m_parent->setSelectChildFace(fun_face);
    reflashView();
}

bool ChildFaceControl::openOnFace() {
    if (m_face < 0 || m_face >= static_cast<int>(m_faces.size()) || !m_faces[m_face].open)
        return false;
    m_faces[m_face].open();
    return true;
}

int ChildFaceControl::busyFace() const {
    for (int i = 0; i < static_cast<int>(m_faces.size()); ++i)
        if (m_faces[i].busy && m_faces[i].busy())
            return i;
    return -1;
}

int ChildFaceControl::runningFace() const {
    for (int i = 0; i < static_cast<int>(m_faces.size()); ++i)
        if (m_faces[i].running && m_faces[i].running())
            return i;
    return -1;
}

void ChildFaceControl::abandonThen(int idx, std::function<void()> done) {
    // With no such face, or a face without an abandon operation, done runs at once.
    if (idx >= 0 && idx < static_cast<int>(m_faces.size()) && m_faces[idx].abandonThen)
        m_faces[idx].abandonThen(std::move(done));
    else if (done)
        done();
}

QString ChildFaceControl::getChildConfigName() const {
    // An out-of-range face falls back to "_config" and an empty head.
    return QString::fromLatin1(m_face >= 0 && m_face < kFaces ? kFaceInfo[m_face].config_name : "_config");
}

QString ChildFaceControl::getChildConfigHead() const {
    return QString::fromLatin1(m_face >= 0 && m_face < kFaces ? kFaceInfo[m_face].head : "");
}
