// The settings dialog as the window opens it: the values in force go in, the
// accepted ones come back into force.

#include "app/MainForm.h"

#include "alarm/AlarmEngine.h"
#include "app/Dialogs.h"
#include "app/SettingsForm.h"
#include "link/BathLink.h"
#include "program/Stability.h"

void TMainFrm::SettingsBtnClick()
{
    SettingsFrm->SetPollTime(Link->PollTime());
    SettingsFrm->SetStability(Stability->Settings());
    SettingsFrm->SetAlarms(Alarms->Settings());
    if (Dlg.execDialog(*SettingsFrm) == QDialog::Accepted) {
        Link->ApplyPollTime(SettingsFrm->PollTime());
        Stability->SetSettings(SettingsFrm->Stability());
        if (SettingsFrm->Alarms() != Alarms->Settings()) {
            AlarmSettingsChanged = true;
            ApplyAlarmSettings(SettingsFrm->Alarms());
        }
    }
}
