#pragma once

#include <QDialog>
#include <QString>

#include <atomic>

class QLabel;
class QProgressBar;

/// The frameless progress window of a download: a left and a right text above a bar (0 to 100). It
/// ignores the mouse, has no buttons and closes only through setExit().
///
/// setLeftMegView, setRightMegView, setProgressView and setExit may be called from any thread: they
/// only emit signals, which reach the widgets on the dialog's thread. The bar moves only when its
/// value changes.
class UpdateProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit UpdateProgressDlg(QWidget* parent = nullptr);

    /// Application-modal; sets the texts, the bar to `value` (the remembered value back to 0), shows.
    void show(const QString& lmeg, const QString& rmeg, int value = 0);
    void setLeftMegView(const QString& text);
    void setRightMegView(const QString& text);
    /// `index` of `max_value`: 0 before anything came, 100 from `max_value` on (also for 0).
    void setProgressView(qint64 max_value, qint64 index);
    void setExit();

    QString leftText() const;
    QString rightText() const;
    int value() const;

signals:
    void leftTextChanged(const QString& text);
    void rightTextChanged(const QString& text);
    void valueChanged(int value);
    void exitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    QLabel* m_left = nullptr;
    QLabel* m_right = nullptr;
    QProgressBar* m_bar = nullptr;
    std::atomic<int> m_value{0};
    bool m_exiting = false;
};
