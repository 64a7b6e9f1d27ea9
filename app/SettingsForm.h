#pragma once

#include "ui_SettingsForm.h"

#include <QDialog>

// The settings dialog: edits the poll period. The window hands it the period
// in use before each showing and takes the edited one back after OK.
class TSettingsFrm : public QDialog, public Ui::TSettingsFrm {
    Q_OBJECT
public:
    explicit TSettingsFrm(QWidget* parent);

    // The period the next showing starts from.
    void SetPollTime(int32_t ms) { pollTime_ = ms; }
    // The period as OK took it.
    int32_t PollTime() const { return pollTime_; }

    // Fills the field with the period handed in.
    void FormActivate();
    // The key filter of the field: true when the character may be typed. The
    // standard editing shortcuts (Ctrl+A, C, V, X, Z, ...) pass before it, and
    // a paste keeps only its digits.
    static bool edPollingTimeKeyPress(QChar Key);
    // Takes the edited period, brought into 2000..60000.
    void OkBtnClick();

    // The field's text as a period: empty reads as 0, text that is no number or
    // does not fit reads as 0 or saturates; the result lies in 2000..60000.
    static int32_t PollTimeFromText(const QString& text);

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

    int32_t pollTime_ = 2000;
    bool selectWhenActive_ = false;
};
