#pragma once

// SIGINT, SIGTERM and SIGHUP (a closed terminal, an ssh session that ends)
// as a Qt signal on the main thread. Qt has no portable
// way to watch Unix signals, so the handler writes a byte into a socket pair
// that a QSocketNotifier watches (the handler may do nothing more).

#include <QObject>

class QSocketNotifier;

class TQuitSignals : public QObject {
    Q_OBJECT
public:
    explicit TQuitSignals(QObject* parent = nullptr);
    ~TQuitSignals() override;

signals:
    // SIGINT, SIGTERM or SIGHUP arrived: signalNumber tells which.
    void quitRequested(int signalNumber);

private:
    QSocketNotifier* Notifier_ = nullptr;
};
