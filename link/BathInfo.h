#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// A bath as those above the link know it: what it is, where it is and who
// holds it, as a value taken at one moment. The HID device behind it stays
// the link's.
struct TBathInfo {
    // The device's identity while it stays plugged in; plugged in again, it
    // is another.
    QString Id;
    // The device's own texts, as it reports them: show them through ShownText.
    QString Serial;
    QString Product;
    // The device node (/dev/hidrawN), or the virtual bath's path.
    QString Node;
    // The name its lock and recording journal go by (BathFileName): by its
    // serial, by its node as well when an earlier bath has the serial too.
    QString Name;
    // Framing: reached through the maker's USB adapter, not directly.
    bool Adapter = false;
    // Whether this user may open the node for reading and writing; when not,
    // the errno of the attempt that failed (0 when none said why).
    bool Access = false;
    int OpenError = 0;
    // The process that holds the bath: another program, or another link of
    // this one; 0 when the system does not name it. Nothing when it is free
    // or this link's own.
    std::optional<qint64> Holder;

    // The caption of the bath in the menu and the status bar, in the active language.
    [[nodiscard]] QString Caption() const;
    // The bath in messages: its serial, or its node without one, escaped.
    [[nodiscard]] QString ShownName() const;

    bool operator==(const TBathInfo&) const = default;
};

// Whether two selections name the same bath (none and none are the same).
[[nodiscard]] bool SameBath(const std::optional<TBathInfo>& a, const std::optional<TBathInfo>& b);
