#pragma once

#include "worker_kit.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QSequentialAnimationGroup;

/// Five dots sliding across the dialog, 150 ms apart, each cycle 1840 ms.
class DotProgress : public QWidget {
    Q_OBJECT
public:
    explicit DotProgress(QWidget* parent = nullptr, int radius = 4, QColor color = QColor(138, 184, 0));
    QSize sizeHint() const override;

    static constexpr int kDots = 5;
    static constexpr int kCycleMs = 1840;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_radius;
    QColor m_color;
    double m_x[kDots] = {};
    double m_opacity[kDots] = {};
    QList<QSequentialAnimationGroup*> m_groups;
};

/// Parameters of LoadWaitDlg; an absent entry keeps the dialog's previous value.
struct LoadWaitParams {
    std::optional<QString> txt;
    std::optional<std::function<bool()>> fun;
    std::optional<std::function<void(bool)>> call;
    std::optional<double> wait;
};

/// A small frameless dialog that animates while its load function runs on a worker thread, stays up for
/// at least the minimum time, then hands the result to its callback on the window's thread and closes.
/// The dialog owns its worker: destroying it (the program quitting) cuts the minimum wait short and waits
/// for the load function to return; a result that arrives after that is dropped.
class LoadWaitDlg : public QDialog {
    Q_OBJECT
public:
    explicit LoadWaitDlg(QWidget* parent = nullptr, const LoadWaitParams& params = {});
    void show(const LoadWaitParams& params = {});
    QString labelText() const;

signals:
    void result(bool ok);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    void take(const LoadWaitParams& params);
    void onResult(bool ok);

    QLabel* m_label = nullptr;
    QString m_txt;
    std::function<bool()> m_fun;
    std::function<void(bool)> m_call;
    double m_wait = 0.3;
    work::WorkerGroup m_workers; ///< last: stopped and joined before anything above goes
};
