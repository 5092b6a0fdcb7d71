/*
 * Shows a frameless splash dialog with a label and five animated dots while a load function runs
 * on a worker. For each dot, DotProgress runs one looping animation group that writes position and
 * opacity into its arrays, and paintEvent draws from those arrays. LoadWaitDlg::show merges the
 * parameters, then runs the function through work::runThen, padded to the minimum time. The result
 * comes back through the result signal to onResult, which calls the callback and closes the
 * dialog.
 */
#include "load_wait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPauseAnimation>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <chrono>

DotProgress::DotProgress(QWidget* parent, int radius, QColor color)
    : QWidget(parent), m_radius(radius), m_color(color) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Each animation is a child of the widget and writes into one array slot. Only position
    // animations call update(); opacity always changes alongside a position animation in the same
    // parallel group.
    auto makeAnim = [this](int i, double* target, double from, double to, int ms) {
        auto* a = new QVariantAnimation(this);
        a->setStartValue(from);
        a->setEndValue(to);
        a->setDuration(ms);
        const bool repaint = target == &m_x[i];
        connect(a, &QVariantAnimation::valueChanged, this, [this, target, repaint](const QVariant& v) {
            *target = v.toDouble();
            if (repaint)
                update();
        });
        return a;
    };
    // Each dot's loop lasts 150*i + 120 + 1000 + 120 + 150*(4 - i) = 1840 ms. For i = 2 that is
    // 300 + 1240 + 300, so all five loops stay in step at kCycleMs.
    for (int i = 0; i < kDots; ++i) {
        auto* group = new QSequentialAnimationGroup(this);
        group->addPause(150 * i);
        auto* in = new QParallelAnimationGroup(group);
        in->addAnimation(makeAnim(i, &m_opacity[i], 0.0, 1.0, 120));
        in->addAnimation(makeAnim(i, &m_x[i], 0.0, 25.0, 120));
        group->addAnimation(in);
        group->addAnimation(makeAnim(i, &m_x[i], 25.0, 75.0, 1000));
        auto* out = new QParallelAnimationGroup(group);
        out->addAnimation(makeAnim(i, &m_opacity[i], 1.0, 0.0, 120));
        out->addAnimation(makeAnim(i, &m_x[i], 75.0, 100.0, 120));
        group->addAnimation(out);
        group->addPause((kDots - i - 1) * 150);
        // -1 repeats the group until the widget and its children are destroyed.
        group->setLoopCount(-1);
        group->start();
        m_groups << group;
    }
}

QSize DotProgress::sizeHint() const {
    return QSize(100, 2 * m_radius);
}

void DotProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::transparent);
    p.setPen(Qt::NoPen);
    // The dot radius grows with the height but is clamped to between radius and 2*radius. For
    // radius 4 and height 30, 30*4/200 = 0.6 is raised to 4.
    const double r = qBound<double>(m_radius, height() * m_radius / 200.0, 2.0 * m_radius);
    for (int i = 0; i < kDots; ++i) {
        QColor c = m_color;
        c.setAlphaF(qBound(0.0, m_opacity[i], 1.0));
        p.setBrush(c);
        // m_x is a percentage of the width, and the dot ends at that point: at 0 it sits just left
        // of the widget, and at 100 it touches the right edge.
        p.drawRoundedRect(QRectF(m_x[i] / 100.0 * width() - 2 * r, (height() - r) / 2.0, 2 * r, 2 * r), r, r);
    }
}

LoadWaitDlg::LoadWaitDlg(QWidget* parent, const LoadWaitParams& params) : QDialog(parent) {
    // Splash and frameless flags plus a translucent background leave only the label and the dots
    // visible.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(200, 60);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    QFont font(QStringLiteral("Times New Roman"), 16);
    font.setWeight(75);
    m_label->setFont(font);
    m_label->setStyleSheet(QStringLiteral("color: rgb(0, 138, 184);"));
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
    layout->addWidget(new DotProgress(this));
    // The dialog filters its own events, so eventFilter sees Escape before QDialog handles it.
    installEventFilter(this);
    connect(this, &LoadWaitDlg::result, this, &LoadWaitDlg::onResult);
    // Constructor parameters are merged the same way as later ones given to show().
    take(params);
}

void LoadWaitDlg::take(const LoadWaitParams& p) {
    // Only present entries overwrite. For fun and call, an empty function inside the optional also
    // keeps the stored one.
    if (p.txt)
        m_txt = *p.txt;
    if (p.fun && *p.fun)
        m_fun = *p.fun;
    if (p.call && *p.call)
        m_call = *p.call;
    if (p.wait)
        m_wait = *p.wait;
}

QString LoadWaitDlg::labelText() const {
    return m_label->text();
}

void LoadWaitDlg::show(const LoadWaitParams& params) {
    take(params);
    // The label is updated even when there is no load function, but then the dialog is not shown.
    m_label->setText(m_txt);
    if (!m_fun)
        return;
    // Application modality blocks input to the other windows while the load runs.
    setWindowModality(Qt::ApplicationModal);
    QDialog::show();

    const std::chrono::duration<double> min_time(m_wait);
    work::runThen(
        m_workers, this,
        [fun = m_fun, min_time](const work::StopToken& stop) {
            const auto start = std::chrono::steady_clock::now();
            bool ok = false;
            try {
                ok = fun();
            } catch (...) {
                ok = false;
            }
            // Pads a fast load: with the default 0.3 s and a load of 0.1 s, the worker waits about
            // 0.2 s more before returning.
            stop.waitUntil(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(min_time));
            return ok;
        },
        [this](bool ok) { emit result(ok); });
}

void LoadWaitDlg::onResult(bool ok) {
    // Exceptions from the callback are swallowed so close() is still reached.
    if (m_call) {
        try {
            m_call(ok);
        } catch (...) {
        }
    }
    close();
}

bool LoadWaitDlg::eventFilter(QObject* obj, QEvent* event) {
    // Escape is dropped so the dialog cannot be dismissed while the load runs; all other events go
    // on to QDialog.
    if (obj == this && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return true;
    return QDialog::eventFilter(obj, event);
}
