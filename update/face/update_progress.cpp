/*
 * Builds a frameless, click-through progress window of two coloured labels over a 0 to 100 bar,
 * and keeps it open until an exit is requested. The setters only emit signals, which the
 * constructor connects to the labels, the bar and a close lambda. When the dialog lives on another
 * thread, Qt queues these signals, so callers never touch the widgets directly. setProgressView
 * turns a byte count into a percentage and uses the atomic m_value to emit only on change; show
 * resets that remembered value. Closing, Escape and reject all pass only after the exit lambda has
 * set m_exiting.
 */
#include "update_progress.h"

#include "update_rules.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {
// Returns a bold font of the given point size, used by the labels (12) and by the bar text (16).
QFont boldFont(int points) {
    QFont f(QStringLiteral("Times New Roman"), points);
    f.setBold(true);
    return f;
}
} // namespace

UpdateProgressDlg::UpdateProgressDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    // Mouse events pass through to the window below, so the dialog can be neither clicked nor
    // dragged.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(400, 60);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(5, 5, 5, 0);
    m_left = new QLabel(this);
    m_left->setFont(boldFont(12));
    m_left->setStyleSheet(QStringLiteral("color: rgb(255, 100, 0);"));
    m_right = new QLabel(this);
    m_right->setFont(boldFont(12));
    m_right->setStyleSheet(QStringLiteral("color: rgb(0, 200, 255);"));
    m_right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_left, 1);
    row->addWidget(m_right, 1);
    layout->addLayout(row);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(true);
    m_bar->setFont(boldFont(16));
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { color: rgb(0, 200, 0); }"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    layout->addWidget(m_bar);

    connect(this, &UpdateProgressDlg::leftTextChanged, m_left, &QLabel::setText);
    connect(this, &UpdateProgressDlg::rightTextChanged, m_right, &QLabel::setText);
    connect(this, &UpdateProgressDlg::valueChanged, m_bar, &QProgressBar::setValue);
    // This is the only place that sets m_exiting; close() then reaches closeEvent, which now
    // accepts it. Because the close runs through the signal, setExit called from another thread
    // closes the dialog on the dialog's own thread.
    connect(this, &UpdateProgressDlg::exitRequested, this, [this] {
        m_exiting = true;
        close();
    });
}

// Texts and the bar are set directly here, not through signals, so show must run on the dialog's
// thread. m_value goes back to 0 while the bar takes `value`, so the next setProgressView emits
// unless it yields 0: show(..., 50) followed by a percent of 0 leaves the bar at 50.
void UpdateProgressDlg::show(const QString& lmeg, const QString& rmeg, int value) {
    setWindowModality(Qt::ApplicationModal);
    m_left->setText(lmeg);
    m_right->setText(rmeg);
    m_value = 0;
    m_bar->setValue(value);
    QDialog::show();
}

void UpdateProgressDlg::setLeftMegView(const QString& text) {
    emit leftTextChanged(text);
}

void UpdateProgressDlg::setRightMegView(const QString& text) {
    emit rightTextChanged(text);
}

void UpdateProgressDlg::setProgressView(qint64 max_value, qint64 index) {
    const int v = update_rules::percent(max_value, index);
    // exchange stores the new percent and returns the previous one atomically, so two threads
    // reporting the same percent emit it once. For example, 512 of 1024 bytes gives 50, and a
    // later call at 520 bytes (still 50) emits nothing.
    if (m_value.exchange(v) != v)
        emit valueChanged(v);
}

void UpdateProgressDlg::setExit() {
    emit exitRequested();
}

QString UpdateProgressDlg::leftText() const {
    return m_left->text();
}
QString UpdateProgressDlg::rightText() const {
    return m_right->text();
}
int UpdateProgressDlg::value() const {
    return m_bar->value();
}

// Any close other than the exit request, such as one from the window manager, is ignored and the
// dialog stays up.
void UpdateProgressDlg::closeEvent(QCloseEvent* event) {
    if (m_exiting)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

// Escape is swallowed here so that QDialog never turns it into a reject.
void UpdateProgressDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

// Without m_exiting the reject is dropped, so no route other than setExit ends the dialog.
void UpdateProgressDlg::reject() {
    if (m_exiting)
        QDialog::reject();
}
