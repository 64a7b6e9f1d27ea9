#include "app/SettingsForm.h"

#include "alarm/AlarmText.h"

#include "alarm/AlarmEngine.h"

#include "app/AlarmStrip.h"
#include "app/Dialogs.h"
#include "app/KeyFilter.h"
#include "core/Formats.h"
#include "link/BathLink.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

#include <algorithm>
#include <cmath>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isDecimalChar(QChar c)
{
    return isDigit(c) || c == u'.' || c == u',';
}

// Keeps the characters a field takes of whatever reaches it other than by
// typing (a paste, a drop): "20 000 ms" becomes "20000".
class TKeepOnly : public QValidator {
public:
    TKeepOnly(bool (*keep)(QChar), QObject* parent) : QValidator(parent), keep_(keep) {}
    State validate(QString& input, int& pos) const override
    {
        QString kept;
        int keptBeforeCursor = 0;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            if (!keep_(c))
                continue;
            kept += c;
            if (i < pos)
                ++keptBeforeCursor;
        }
        input = kept;
        pos = keptBeforeCursor;
        return Acceptable;
    }

private:
    bool (*keep_)(QChar);
};

// A band or tolerance in the field: the locale's separator, two decimals at
// least and no trailing zeros beyond them (0.05, 0.10, 0.125).
QString decimalFieldText(double value)
{
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(u'0') && text.size() - text.indexOf(u'.') > 3)
        text.chop(1);
    return text.replace(u'.', MakeDisplayFormat().DecimalSeparator);
}

// A delay in the field: whole minutes as they are, a fraction with its decimals.
QString delayFieldText(double minutes)
{
    if (minutes == std::floor(minutes))
        return QString::number(minutes, 'f', 0);
    QString text = QString::number(minutes, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    return text.replace(u'.', MakeDisplayFormat().DecimalSeparator);
}

} // namespace

TSettingsFrm::TSettingsFrm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SettingsFrm"));
    setupUi(this);
    // Only the close box in the title bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(13);
    setFont(tahoma);
    setFixedSize(size());
    for (QLineEdit* field : {edPollingTime, edStableWindow}) {
        field->installEventFilter(this);
        field->setValidator(new TKeepOnly(isDigit, field));
    }
    for (QLineEdit* field : {edStableBand, edStableTolerance, edAlarmBand, edAlarmDelay}) {
        field->installEventFilter(this);
        field->setValidator(new TKeepOnly(isDecimalChar, field));
    }
    retranslateAlarmSwitches();
    // A page that takes the focus as it comes up starts, at a showing's first
    // visit, at its first field; a field that gets the focus so is all
    // selected, as the period is at every showing: what the user types
    // replaces it.
    connect(SettingsTabs, &QTabWidget::currentChanged, this, [this] {
        QWidget* page = SettingsTabs->currentWidget();
        QWidget* focus = focusWidget();
        if (!focus || !page->isAncestorOf(focus))
            return;
        if (page == tabAlarms && !alarmsPageVisited_) {
            alarmsPageVisited_ = true;
            edAlarmBand->setFocus(Qt::OtherFocusReason);
            focus = edAlarmBand;
        }
        if (auto* field = qobject_cast<QLineEdit*>(focus))
            field->selectAll();
    });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TSettingsFrm::FormActivate()
{
    edPollingTime->setText(QString::number(pollTime_));
    edStableWindow->setText(QString::number(stability_.WindowMinutes));
    edStableBand->setText(decimalFieldText(stability_.Band));
    edStableTolerance->setText(decimalFieldText(stability_.Tolerance));
    edAlarmBand->setText(decimalFieldText(alarms_.Band));
    edAlarmDelay->setText(delayFieldText(alarms_.DelayMinutes));
    const auto switches = alarmSwitches();
    for (size_t i = 0; i < switches.size(); ++i)
        switches[i]->setChecked(alarms_.Enabled[i]);
    edAlarmCommand->setText(alarms_.Command);
    cbAlarmNotify->setChecked(alarms_.Notify);
}

std::array<QCheckBox*, kAlarmKindCount> TSettingsFrm::alarmSwitches() const
{
    // In the order of TAlarmKind.
    return {cbAlarmOutOfBand, cbAlarmBathAlarm,    cbAlarmBathOff,          cbAlarmNoReadings,
            cbAlarmNoCommands, cbAlarmProgramFault, cbAlarmRecordNotWritten, cbAlarmBrokerUnreachable};
}

void TSettingsFrm::retranslateAlarmSwitches()
{
    const auto switches = alarmSwitches();
    for (size_t i = 0; i < switches.size(); ++i)
        switches[i]->setText(AlarmKindTitle(TAlarmKind(i)));
}

bool TSettingsFrm::edPollingTimeKeyPress(QChar Key)
{
    return Key == QChar(8) || isDigit(Key);
}

bool TSettingsFrm::edDecimalKeyPress(QChar Key)
{
    return Key == QChar(8) || isDecimalChar(Key);
}

int32_t TSettingsFrm::PollTimeFromText(const QString& text)
{
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') {
            value = 0; // letters pasted from the context menu
            break;
        }
        value = std::min<qint64>(value * 10 + (c.unicode() - u'0'), 1'000'000'000LL);
    }
    return int32_t(std::clamp<qint64>(value, 2000, 60000));
}

std::optional<double> TSettingsFrm::DecimalFromText(const QString& text)
{
    bool ok = false;
    const double value = QString(text).replace(u',', u'.').toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

TStabilitySettings TSettingsFrm::StabilityFromTexts(const QString& window, const QString& band,
                                                    const QString& tolerance, const TStabilitySettings& inUse)
{
    TStabilitySettings settings = inUse;
    if (!window.isEmpty() && std::all_of(window.begin(), window.end(), isDigit)) {
        qint64 minutes = 0;
        for (QChar c : window)
            minutes = std::min<qint64>(minutes * 10 + (c.unicode() - u'0'), 1'000'000LL);
        settings.WindowMinutes = int(minutes); // brought into range below
    }
    settings.Band = DecimalFromText(band).value_or(inUse.Band);
    settings.Tolerance = DecimalFromText(tolerance).value_or(inUse.Tolerance);
    return settings.Clamped();
}

TAlarmSettings TSettingsFrm::AlarmsFromTexts(const QString& band, const QString& delay, const TAlarmSettings& inUse)
{
    // The ranges are the settings file's: out of range is clamped, unreadable keeps the value in use.
    TAlarmSettings settings = inUse;
    settings.Band = DecimalFromText(band).value_or(inUse.Band);
    settings.DelayMinutes = DecimalFromText(delay).value_or(inUse.DelayMinutes);
    return settings.Clamped();
}

void TSettingsFrm::OkBtnClick()
{
    pollTime_ = PollTimeFromText(edPollingTime->text());
    stability_ = StabilityFromTexts(edStableWindow->text(), edStableBand->text(), edStableTolerance->text(),
                                    stability_);
    alarms_ = AlarmsFromTexts(edAlarmBand->text(), edAlarmDelay->text(), alarms_);
    const auto switches = alarmSwitches();
    for (size_t i = 0; i < switches.size(); ++i)
        alarms_.Enabled[i] = switches[i]->isChecked();
    // Blanks at the ends of a command are no part of it.
    alarms_.Command = edAlarmCommand->text().trimmed();
    alarms_.Notify = cbAlarmNotify->isChecked();
    accept();
}

void TSettingsFrm::Retranslate()
{
    retranslateUi(this);
    retranslateAlarmSwitches();
}

void TSettingsFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
    // The period has the focus, so its page is the one shown.
    SettingsTabs->setCurrentWidget(tabGeneral);
    alarmsPageVisited_ = false;
    // What the user types replaces the period shown, at every showing. The
    // selection is made again once the dialog is the active window: on the
    // way there Qt may drop it (seen from the second showing on).
    selectPeriod();
    selectWhenActive_ = true;
}

void TSettingsFrm::selectPeriod()
{
    edPollingTime->setFocus(Qt::ActiveWindowFocusReason);
    edPollingTime->selectAll();
}

bool TSettingsFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const bool digits = watched == edPollingTime || watched == edStableWindow;
        const bool decimals = watched == edStableBand || watched == edStableTolerance || watched == edAlarmBand ||
                              watched == edAlarmDelay;
        const auto& key = *static_cast<QKeyEvent*>(event);
        QChar typed;
        if ((digits || decimals) && !IsStandardEditingShortcut(key) && TypedCharacter(key, typed) &&
            !(digits ? edPollingTimeKeyPress(typed) : edDecimalKeyPress(typed)))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TSettingsFrm::changeEvent(QEvent* event)
{
    // Retranslated by the language switch itself, like the main window.
    if (event->type() == QEvent::LanguageChange)
        return;
    if (event->type() == QEvent::ActivationChange && selectWhenActive_ && isActiveWindow()) {
        selectWhenActive_ = false;
        selectPeriod();
    }
    QDialog::changeEvent(event);
}
