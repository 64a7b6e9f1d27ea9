/*
 * A frame above the pages that lists each alarm from the engine as a row: raise time, bath, title
 * and text, with an Acknowledge button on each unacknowledged row. An Acknowledge all button
 * appears once more than one row waits. SetAlarms stores the list along with the moment each
 * inactive alarm was first seen cleared, then showList redraws it. Row widgets are made on demand,
 * reused, and hidden when the list shrinks. Clicks only become signals carrying an alarm kind; the
 * strip acknowledges nothing itself.
 */
#include "app/AlarmStrip.h"

#include "alarm/AlarmText.h"

#include "core/Clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A moment as the strip shows it: its time, and its date before it when it is
// not today's, in the record's own forms.
QString momentText(TDateTime at, TDateTime now)
{
    const QDateTime moment = DateTimeToQt(at);
    const QString time = moment.toString(QStringLiteral("hh:mm:ss"));
    // Equal whole parts count as the same day, e.g. at 3.75 with now 3.2 shows only the time,
    // while at 2.9 also shows the date.
    if (std::floor(at) == std::floor(now))
        return time;
    return moment.toString(QStringLiteral("dd/MM/yyyy ")) + time;
}

} // namespace

// Starts hidden with only the Acknowledge all line in its layout; showList gives the button its
// texts and sets the palette and visibility (hidden, as the list is empty).
TAlarmStrip::TAlarmStrip(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("AlarmStrip"));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    auto* allLine = new QHBoxLayout;
    allLine->addStretch();
    acknowledgeAll_ = new QPushButton(this);
    acknowledgeAll_->setObjectName(QStringLiteral("AlarmAcknowledgeAll"));
    acknowledgeAll_->setAutoDefault(false);
    allLine->addWidget(acknowledgeAll_);
    layout->addLayout(allLine);
    connect(acknowledgeAll_, &QPushButton::clicked, this, &TAlarmStrip::acknowledgeAllRequested);
    hide();
    showList();
}

TAlarmStrip::~TAlarmStrip() = default;

// Grows rows_ one row at a time until index exists, so asking for row 3 with one row made builds
// rows 1, 2 and 3. Rows are never removed; showList hides the extra ones.
TAlarmStrip::Row& TAlarmStrip::row(int index)
{
    while (int(rows_.size()) <= index) {
        const int at = int(rows_.size());
        Row made;
        made.widget = new QWidget(this);
        auto* line = new QHBoxLayout(made.widget);
        line->setContentsMargins(0, 0, 0, 0);
        made.text = new QLabel(made.widget);
        // Texts carry a bath's name and a device's words: shown as they are.
        made.text->setTextFormat(Qt::PlainText);
        made.text->setWordWrap(true);
        made.text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        made.acknowledge = new QPushButton(made.widget);
        made.acknowledge->setAutoDefault(false);
        line->addWidget(made.text, 1);
        line->addWidget(made.acknowledge, 0, Qt::AlignTop);
        // The row's alarm is looked up at the click: the list may have changed since it was drawn.
        connect(made.acknowledge, &QPushButton::clicked, this, [this, at] {
            if (at < listed_.size())
                emit acknowledgeRequested(listed_[at].alarm.kind);
        });
        // Above the "Acknowledge all" line.
        static_cast<QVBoxLayout*>(layout())->insertWidget(at, made.widget);
        rows_.push_back(made);
    }
    return rows_[size_t(index)];
}

// The new list is built aside before replacing listed_, because the search for an earlier entry of
// the same raise reads the old list.
void TAlarmStrip::SetAlarms(const QList<TAlarm>& alarms)
{
    const TDateTime now = Now();
    QList<Listed> listed;
    listed.reserve(alarms.size());
    for (const TAlarm& alarm : alarms) {
        Listed entry{alarm, 0};
        if (!alarm.active) {
            // A raise is one alarm until it leaves the list: its kind and time tell it.
            const auto before = std::find_if(listed_.cbegin(), listed_.cend(), [&](const Listed& l) {
                return l.alarm.kind == alarm.kind && l.alarm.raisedAt == alarm.raisedAt;
            });
            // An alarm already listed as cleared keeps its clear time; one listed active before,
            // or not listed at all, is stamped now. So an alarm first seen cleared at 10:20 keeps
            // showing 10:20 on later updates.
            entry.clearedAt = before != listed_.cend() && !before->alarm.active ? before->clearedAt : now;
        }
        listed.push_back(entry);
    }
    listed_ = std::move(listed);
    showList();
}

QList<TAlarm> TAlarmStrip::Alarms() const
{
    QList<TAlarm> alarms;
    for (const Listed& listed : listed_)
        alarms.push_back(listed.alarm);
    return alarms;
}

// An empty list counts as warnings only, which only colours a strip that showList then hides.
bool TAlarmStrip::WarningsOnly() const
{
    return std::all_of(listed_.cbegin(), listed_.cend(),
                       [](const Listed& l) { return l.alarm.severity == TAlarmSeverity::Warning; });
}

QString TAlarmStrip::rowText(const Listed& listed, TDateTime now) const
{
    const TAlarm& alarm = listed.alarm;
    QStringList parts{momentText(alarm.raisedAt, now)};
    if (!alarm.bath.isEmpty())
        parts << alarm.bath;
    // A text that only says the title again ("Термостат выключен" for both) is said once.
    const QString title = AlarmKindTitle(alarm.kind);
    parts << (alarm.text.isEmpty() || alarm.text == title ? title : tr("%1: %2").arg(title, alarm.text));
    // Parts are joined with two spaces, e.g. a bath alarm raised today at 09:15:02 on bath B1 with
    // the text "sensor open" reads "09:15:02  B1  Bath alarm: sensor open". A cleared alarm shows
    // its clear note and never the acknowledged one.
    QString text = parts.join(QStringLiteral("  "));
    if (!alarm.active)
        text += QStringLiteral("  ") + tr("(cleared at %1)").arg(momentText(listed.clearedAt, now));
    else if (alarm.acknowledged)
        text += QStringLiteral("  ") + tr("(acknowledged)");
    return text;
}

// Redraws rows in list order, naming each row's widgets after its kind, and strips the names from
// hidden rows so that a name search only finds shown rows.
void TAlarmStrip::showList()
{
    const TDateTime now = Now();
    const int count = int(listed_.size());
    int waiting = 0;
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        const Listed& listed = listed_[i];
        Row& shown = row(i);
        const QString kindName = AlarmKindName(listed.alarm.kind);
        shown.widget->setObjectName(QStringLiteral("AlarmRow_") + kindName);
        shown.text->setObjectName(QStringLiteral("AlarmText_") + kindName);
        shown.text->setText(rowText(listed, now));
        texts << shown.text->text();
        shown.acknowledge->setObjectName(QStringLiteral("AlarmAcknowledge_") + kindName);
        // Texts are set on every redraw, not once, which is what lets changeEvent retranslate
        // them.
        shown.acknowledge->setText(tr("Acknowledge"));
        shown.acknowledge->setAccessibleName(tr("Acknowledge"));
        QString about = AlarmKindTitle(listed.alarm.kind);
        if (!listed.alarm.bath.isEmpty())
            about += QStringLiteral(", ") + listed.alarm.bath;
        shown.acknowledge->setAccessibleDescription(tr("Acknowledges the alarm: %1").arg(about));
        shown.acknowledge->setVisible(!listed.alarm.acknowledged);
        waiting += listed.alarm.acknowledged ? 0 : 1;
        shown.widget->show();
    }
    for (size_t i = size_t(count); i < rows_.size(); ++i) {
        rows_[i].widget->hide();
        rows_[i].widget->setObjectName(QString());
        rows_[i].text->setObjectName(QString());
        rows_[i].acknowledge->setObjectName(QString());
    }

    acknowledgeAll_->setText(tr("Acknowledge all"));
    acknowledgeAll_->setAccessibleName(tr("Acknowledge all"));
    acknowledgeAll_->setAccessibleDescription(tr("Acknowledges every alarm that waits for it (%1)").arg(waiting));
    // With a single waiting row its own button does the same job, so the all-button shows only
    // from two.
    acknowledgeAll_->setVisible(waiting > 1);

    setAccessibleName(tr("Alarms: %1").arg(count));
    // A screen reader hears every row's text, one per line.
    setAccessibleDescription(texts.join(u'\n'));

    // Red while an alarm is listed; amber for warnings alone. Dark text on amber,
    // white on red, so that either reads well.
    const bool warningsOnly = WarningsOnly();
    QPalette colours = palette();
    colours.setColor(QPalette::Window, warningsOnly ? WarningColor() : AlarmColor());
    colours.setColor(QPalette::WindowText, warningsOnly ? QColor(Qt::black) : QColor(Qt::white));
    setPalette(colours);
    setVisible(count > 0);
}

void TAlarmStrip::changeEvent(QEvent* event)
{
    // Redraws on a language change so that tr texts and kind titles follow; the base class still
    // handles the event afterwards.
    if (event->type() == QEvent::LanguageChange)
        showList();
    QFrame::changeEvent(event);
}
