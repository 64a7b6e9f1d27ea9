#include "app/SettingsForm.h"

#include "app/Dialogs.h"
#include "app/KeyFilter.h"
#include "app/MainForm.h"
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
    for (QLineEdit* field : {edStableBand, edStableTolerance}) {
        field->installEventFilter(this);
        field->setValidator(new TKeepOnly(isDecimalChar, field));
    }
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TSettingsFrm::FormActivate()
{
    edPollingTime->setText(QString::number(pollTime_));
    edStableWindow->setText(QString::number(stability_.WindowMinutes));
    edStableBand->setText(decimalFieldText(stability_.Band));
    edStableTolerance->setText(decimalFieldText(stability_.Tolerance));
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

void TSettingsFrm::OkBtnClick()
{
    pollTime_ = PollTimeFromText(edPollingTime->text());
    stability_ = StabilityFromTexts(edStableWindow->text(), edStableBand->text(), edStableTolerance->text(),
                                    stability_);
    accept();
}

void TSettingsFrm::Retranslate()
{
    retranslateUi(this);
}

void TSettingsFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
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
        const bool decimals = watched == edStableBand || watched == edStableTolerance;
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

void TMainFrm::SettingsBtnClick()
{
    SettingsFrm->SetPollTime(Link->PollTime());
    SettingsFrm->SetStability(Stability->Settings());
    if (Dlg.execDialog(*SettingsFrm) == QDialog::Accepted) {
        Link->ApplyPollTime(SettingsFrm->PollTime());
        Stability->SetSettings(SettingsFrm->Stability());
    }
}
