#pragma once

#include <QObject>

class QSocketNotifier;

/// Turns SIGINT and SIGTERM into a call on the window's thread, so the window closes as through
/// File > Exit (settings written, exit status 0) instead of the process dying mid-work.
class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

signals:
    void quitRequested(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
    int m_fds[2] = {-1, -1}; ///< [0] written by the signal handler, [1] watched by the notifier
};
