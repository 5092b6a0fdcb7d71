#pragma once

#include "face_services.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class MainWindow;

/// The operations the face controller calls on one face; each face class names them its own way.
struct ChildFace {
    ChildFace() = default;
    ChildFace(QWidget* w, std::function<void()> init_config, std::function<void(bool)> init_view,
              std::function<void()> refresh_view)
        : widget(w), initConfig(std::move(init_config)), initView(std::move(init_view)),
          refresh(std::move(refresh_view)) {}

    QWidget* widget = nullptr;
    std::function<void()> initConfig;
    std::function<void(bool first)> initView;
    std::function<void()> refresh;
    /// File > Open on this face, when the face opens its own files; empty: a configuration file.
    std::function<void()> open;
    /// Work runs that closing the window would cut short; empty: never.
    std::function<bool()> busy;
    /// Something runs that must end before the window closes, without asking (records on their way to the
    /// disk); empty: never.
    std::function<bool()> running;
    /// Ends that work (recorded as abandoned) and calls back once it has ended.
    std::function<void(std::function<void()>)> abandonThen;
};

/// Creates the five faces, initialises them from the settings and switches between them.
class ChildFaceControl {
public:
    static constexpr int kFaces = 5;

    explicit ChildFaceControl(MainWindow* parent);

    void setInit(bool first = true, int face = -1);
    void reflashView();
    void setSelectChildFace(int fun_face);
    QString getChildConfigName() const;
    QString getChildConfigHead() const;

    QWidget* face(int idx) const;
    /// The face shown now (as in the settings' fun_face).
    int current() const { return m_face; }
    /// The shown face's own File > Open, if it has one; false when it has none.
    bool openOnFace();
    /// The first face whose work closing the window would cut short; -1 when none.
    int busyFace() const;
    /// The first face with something running that must end before the window closes; -1 when none.
    int runningFace() const;
    /// Abandons face `idx`'s work and calls `done` once it has ended.
    void abandonThen(int idx, std::function<void()> done);

private:
    ChildFace makeFace(int idx);
    FaceServices services() const;

    MainWindow* m_parent;
    std::vector<ChildFace> m_faces;
    int m_face = 0;
};
