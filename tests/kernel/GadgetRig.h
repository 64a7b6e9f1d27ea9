#pragma once

// What the real-kernel scenarios stand on: USB HID gadgets made in configfs and
// bound to dummy_hcd controllers (the host's kernel then enumerates a real
// /dev/hidrawN with the gadget's strings), the virtual bath answering on each
// gadget's node, and the bath's log of what it took and answered.

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <limits>
#include <optional>
#include <vector>

// How one gadget presents itself to the host.
struct GadgetIdentity {
    QString name;         // its folder under /sys/kernel/config/usb_gadget
    QString udc;          // the controller it binds to: dummy_udc.N
    QString manufacturer;
    QString product;
    QString serial;
};

// One USB HID gadget with the report layout of the bath: 64-byte input and
// output reports without report ids, on a vendor usage page.
class UsbGadget {
public:
    explicit UsbGadget(GadgetIdentity identity) : identity_(std::move(identity)) {}
    ~UsbGadget();
    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    const GadgetIdentity& identity() const { return identity_; }
    // Makes the gadget in configfs, unbound. Returns an error text, empty on success.
    QString create();
    // Plug (bind to the controller) and unplug (unbind), as a cable would.
    bool plug();
    bool unplug();
    bool isPlugged() const;
    // The bath's side: /dev/hidgN while plugged (empty otherwise).
    QString gadgetNode() const;
    // The host's side: the hidraw device that the kernel enumerated for this
    // gadget, its sys path and /dev node (empty while there is none).
    QString hidrawSysPath() const;
    QString hidrawNode() const;

private:
    QString path(const QString& relative = QString()) const;

    GadgetIdentity identity_;
    bool created_ = false;
};

// One event of the bath's log.
struct BathEvent {
    double time = 0; // CLOCK_MONOTONIC seconds
    QByteArray kind; // setup, command, answer, cut, control, node
    QByteArray text;
};

// A command as the bath took it and, where it answered, its answer.
struct BathExchange {
    double sent = 0;
    QByteArray command;
    std::optional<double> answered;
    QByteArray answer;
    // The parameter name (dat.t.1, set.val, …) and the answer's value field.
    QByteArray parameter() const;
    QByteArray value() const;
};

struct BathLog {
    std::vector<BathEvent> events;

    static BathLog read(const QString& path);
    // Commands paired with their answers in order (the bath answers in order).
    std::vector<BathExchange> exchanges(double from = 0, double to = std::numeric_limits<double>::infinity()) const;
    // Requests that came again right after the bath had answered them: the
    // program lost an answer that the kernel delivered.
    int answeredResent(double from = 0, double to = std::numeric_limits<double>::infinity()) const;
    // When each poll cycle began (its internal-temperature read; the cycle is
    // the one that goes on to the alarm status).
    std::vector<double> cycleStarts(double from = 0, double to = std::numeric_limits<double>::infinity()) const;
    bool has(const QByteArray& kind, const QByteArray& text, double from = 0) const;
    int count(const QByteArray& kind, const QByteArray& textStart, double from = 0) const;
    // The value the bath last gave for a parameter, within the window.
    QByteArray lastValue(const QByteArray& parameter, double from = 0,
                         double to = std::numeric_limits<double>::infinity()) const;
};

// The virtual bath as a process answering on a gadget's node.
class GadgetBath {
public:
    GadgetBath(const UsbGadget& gadget, const QString& logPath, const QStringList& options = {});
    ~GadgetBath();
    GadgetBath(const GadgetBath&) = delete;
    GadgetBath& operator=(const GadgetBath&) = delete;

    // Starts it once the gadget's node is there; false with the reason in error().
    bool start();
    void stop();
    // One steering line (stop, read, cut, faults …), acknowledged by the bath.
    bool send(const QByteArray& line);
    BathLog log() const { return BathLog::read(logPath_); }
    QString error() const { return error_; }

private:
    const UsbGadget& gadget_;
    QString logPath_;
    QStringList options_;
    QProcess process_;
    QString error_;
};

// CLOCK_MONOTONIC seconds, the clock of the bath's log.
double MonotonicSeconds();

// Runs a tool and returns its standard output; exitCode gets its exit code.
QByteArray RunTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr);
