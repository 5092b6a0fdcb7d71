#pragma once

#include "face_services.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class MainWindow;

/// The operations the face controller calls on one face; each face class names them its own way.
struct ChildFace {
    QWidget* widget = nullptr;
    std::function<void()> initConfig;
    std::function<void(bool first)> initView;
    std::function<void()> refresh;
};

/// Creates the four faces, initialises them from the settings and switches between them.
class ChildFaceControl {
public:
    static constexpr int kFaces = 4;

    explicit ChildFaceControl(MainWindow* parent);

    void setInit(bool first = true, int face = -1);
    void reflashView();
    void setSelectChildFace(int fun_face);
    QString getChildConfigName() const;
    QString getChildConfigHead() const;

    QWidget* face(int idx) const;

private:
    ChildFace makeFace(int idx);
    FaceServices services() const;

    MainWindow* m_parent;
    std::vector<ChildFace> m_faces;
    int m_face = 0;
};
