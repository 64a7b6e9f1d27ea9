#pragma once

#include "alarm/AlarmSettings.h"
#include "program/Stability.h"
#include "ui_SettingsForm.h"

#include <QDialog>

#include <array>
#include <optional>

// The settings dialog: edits the poll period and the stability test (the
// General page) and the alarms (the Alarms page). The window hands it the
// values in use before each showing and takes the edited ones back after OK.
class TSettingsFrm : public QDialog, public Ui::TSettingsFrm {
    Q_OBJECT
public:
    explicit TSettingsFrm(QWidget* parent);

    // The period the next showing starts from.
    void SetPollTime(int32_t ms) { pollTime_ = ms; }
    // The period as OK took it.
    int32_t PollTime() const { return pollTime_; }
    // The stability test the next showing starts from.
    void SetStability(const TStabilitySettings& settings) { stability_ = settings; }
    // The stability test as OK took it.
    const TStabilitySettings& Stability() const { return stability_; }
    // The alarms the next showing starts from.
    void SetAlarms(const TAlarmSettings& settings) { alarms_ = settings; }
    // The alarms as OK took them.
    const TAlarmSettings& Alarms() const { return alarms_; }

    // Fills the fields with the values handed in.
    void FormActivate();
    // The key filter of the field: true when the character may be typed. The
    // standard editing shortcuts (Ctrl+A, C, V, X, Z, ...) pass before it, and
    // a paste keeps only its digits.
    static bool edPollingTimeKeyPress(QChar Key);
    // The key filter of the band, the tolerance and the alarm's band and
    // delay: digits and either decimal separator. (The window's field takes
    // the period's filter: digits.)
    static bool edDecimalKeyPress(QChar Key);
    // Takes the edited period, brought into 2000..60000, the edited
    // stability test (see StabilityFromTexts) and the edited alarms (see
    // AlarmsFromTexts; the switches, the command and Notify as they are shown).
    void OkBtnClick();

    // The field's text as a period: empty reads as 0, text that is no number or
    // does not fit reads as 0 or saturates; the result lies in 2000..60000.
    static int32_t PollTimeFromText(const QString& text);
    // The stability fields' texts as settings: a field that is empty or does
    // not read as a number keeps the value in use; a number out of range is
    // brought into it. Decimals are read with "." or ",".
    static TStabilitySettings StabilityFromTexts(const QString& window, const QString& band,
                                                 const QString& tolerance, const TStabilitySettings& inUse);
    // The alarm band's and delay's texts over the alarms in use: like the
    // stability fields, empty or unreadable text keeps the value in use, and a
    // number out of range is brought into it (band 0.1..50 °C, delay 0..240 min).
    static TAlarmSettings AlarmsFromTexts(const QString& band, const QString& delay, const TAlarmSettings& inUse);
    // The switch of a kind's condition on the Alarms page.
    QCheckBox* AlarmSwitch(TAlarmKind kind) const { return alarmSwitches()[size_t(kind)]; }

    // A decimal typed with "." or ","; none for empty or unreadable text.
    static std::optional<double> DecimalFromText(const QString& text);

    // Applies the active language to the dialog's texts.
    void Retranslate();

protected:
    // Every showing fills the field and selects all of it, with the focus.
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Gives the field the focus with all of its text selected.
    void selectPeriod();
    std::array<QCheckBox*, kAlarmKindCount> alarmSwitches() const;
    // The Alarms page's texts that come from the alarms' own titles.
    void retranslateAlarmSwitches();

    int32_t pollTime_ = 2000;
    TStabilitySettings stability_;
    TAlarmSettings alarms_;
    bool selectWhenActive_ = false;
    bool alarmsPageVisited_ = false; // in this showing
};
