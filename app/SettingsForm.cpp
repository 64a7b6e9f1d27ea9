#include "app/SettingsForm.h"

#include "app/Dialogs.h"
#include "app/KeyFilter.h"
#include "app/MainForm.h"
#include "link/BathLink.h"

#include <QKeyEvent>
#include <QValidator>

namespace {

// Keeps the digits of whatever reaches the field other than by typing (a
// paste, a drop): "20 000 ms" becomes "20000".
class TDigitsOnly : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override
    {
        QString digits;
        int digitsBeforeCursor = 0;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            if (c < u'0' || c > u'9')
                continue;
            digits += c;
            if (i < pos)
                ++digitsBeforeCursor;
        }
        input = digits;
        pos = digitsBeforeCursor;
        return Acceptable;
    }
};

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
    edPollingTime->installEventFilter(this);
    edPollingTime->setValidator(new TDigitsOnly(edPollingTime));
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TSettingsFrm::FormActivate()
{
    edPollingTime->setText(QString::number(pollTime_));
}

bool TSettingsFrm::edPollingTimeKeyPress(QChar Key)
{
    return Key == QChar(8) || (Key >= u'0' && Key <= u'9');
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

void TSettingsFrm::OkBtnClick()
{
    pollTime_ = PollTimeFromText(edPollingTime->text());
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
    if (watched == edPollingTime && event->type() == QEvent::KeyPress) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        QChar typed;
        if (!IsStandardEditingShortcut(key) && TypedCharacter(key, typed) && !edPollingTimeKeyPress(typed))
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
    if (Dlg.execDialog(*SettingsFrm) == QDialog::Accepted)
        Link->ApplyPollTime(SettingsFrm->PollTime());
}
