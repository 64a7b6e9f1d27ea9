#pragma once

#include "link/hid/HidPlatform.h"

#include <QString>

#include <memory>

// The HID platform of Linux: the hidraw devices as udev lists them (identity:
// the udev sys path), their strings and report lengths from sysfs, their
// /dev/hidrawN nodes for reading and writing, and hot-plug through a udev
// monitor watched by the event loop.
//
// Hot-plug takes udev's events when the udev daemon runs (udevRunDir holds its
// "control" socket) and the kernel's own events otherwise; after a kernel event
// the devices are looked at again a few times over some seconds, for a node
// that is not yet usable when the event comes.
class LinuxHidPlatform : public HidPlatform {
    Q_OBJECT
public:
    explicit LinuxHidPlatform(QObject* parent = nullptr);
    // udevRunDir: where the udev daemon keeps its run-time files (/run/udev).
    explicit LinuxHidPlatform(const QString& udevRunDir, QObject* parent = nullptr);
    ~LinuxHidPlatform() override;

    bool isAvailable() const override;
    HotPlug hotPlug() const override;
    std::vector<THidPnPInfo> enumerate() override;
    std::optional<HidDeviceDescription> describe(const THidPnPInfo& device) override;
    std::shared_ptr<HidConnection> open(const THidPnPInfo& device, int& error) override;
    // The hidraw node itself.
    QString lockNode(const THidPnPInfo& device) const override { return device.DevicePath; }

private:
    void receiveEvents();
    void settleStep();

    struct Private;
    std::unique_ptr<Private> d;
};

// What sysfs tells of one hidraw device, given its sys path (…/hidraw/hidrawN;
// a fake tree in a temporary folder works the same): the report lengths from
// the HID device's report_descriptor, the ids from its uevent, and its strings:
// for a USB HID device (bus 0003) the manufacturer, product and serial of the
// USB device above it (empty where there is none), for any other bus the HID
// device's own HID_NAME and HID_UNIQ, with no manufacturer. nullopt when the
// report descriptor cannot be read.
std::optional<HidDeviceDescription> ReadHidrawDescription(const QString& sysPath);

// A connection over an open node that keeps report boundaries (a hidraw node,
// or a SOCK_SEQPACKET socket in tests); it takes ownership of fd. For a device
// that does not number its reports, reads get a 0 report-id byte in front.
std::shared_ptr<HidConnection> MakeHidrawConnection(int fd, bool numberedReports);

// The message for a node that cannot be opened for reading and writing: the path
// and the system's reason; for missing permission, where the udev rule is.
QString HidOpenErrorMessage(const QString& path, int error);
