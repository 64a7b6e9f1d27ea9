// The Program page: editing a temperature program, its files, and running it.

#include "app/ProgramPage.h"

#include "app/Dialogs.h"
#include "app/ProgramTable.h"
#include "core/Errors.h"
#include "core/Formats.h"
#include "program/ProgramFile.h"
#include "program/ProgramRunner.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The progress bar runs from 0 to 1000, so it shows the share done in steps of a tenth of a
// percent.
constexpr int kProgressSteps = 1000;

// Auto-default is off, so a button does not become the default button and is not pressed by Enter.
QPushButton* makeButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Runner, Format and Dlg are held by reference and must outlive the page. The order matters: the
// model must exist before createControls hands it to the table, and connectControls needs the
// controls. Retranslate ends with ShowState, which sets the enabled buttons.
TProgramPage::TProgramPage(TProgramRunner& runner, const TFormatSettings& format, Dialogs& dialogs,
                           const QString& lastProgramPath, QWidget* parent)
    : QWidget(parent), Runner(runner), Format(format), Dlg(dialogs), LastProgramPath(lastProgramPath)
{
    setObjectName(QStringLiteral("ProgramPage"));
    Model = new TProgramTableModel(Format, this);
    createControls();
    connectControls();
    showRates();
    Retranslate();
}

TProgramPage::~TProgramPage() = default;

void TProgramPage::createControls()
{
    NameLabel = new QLabel(this);
    NameLabel->setObjectName(QStringLiteral("ProgramNameLabel"));
    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName(QStringLiteral("ProgramNameEdit"));
    // A name can be no longer than the program file allows.
    NameEdit->setMaxLength(ProgramFile::kMaxNameLength);
    NameLabel->setBuddy(NameEdit);

    StepTable = new TProgramTableView(this);
    StepTable->setObjectName(QStringLiteral("ProgramSteps"));
    StepTable->setModel(Model);
    StepTable->verticalHeader()->hide(); // the "#" column numbers the steps
    QHeaderView* header = StepTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    // The step number and wait columns take just their content's width; the other columns share
    // the rest.
    header->setSectionResizeMode(TProgramTableModel::ColNumber, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(TProgramTableModel::ColWait, QHeaderView::ResizeToContents);

    AddBtn = makeButton(this, "ProgramAddBtn");
    RemoveBtn = makeButton(this, "ProgramRemoveBtn");
    UpBtn = makeButton(this, "ProgramUpBtn");
    DownBtn = makeButton(this, "ProgramDownBtn");
    OpenBtn = makeButton(this, "ProgramOpenBtn");
    SaveBtn = makeButton(this, "ProgramSaveBtn");
    RunBtn = makeButton(this, "ProgramRunBtn");
    PauseBtn = makeButton(this, "ProgramPauseBtn");
    StopBtn = makeButton(this, "ProgramStopBtn");
    RecordBox = new QCheckBox(this);
    RecordBox->setObjectName(QStringLiteral("ProgramRecordBox"));
    // Recording along with a program is on unless the user turns it off.
    RecordBox->setChecked(true);
    StatusLine = new QLabel(this);
    StatusLine->setObjectName(QStringLiteral("ProgramStatus"));
    StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("ProgramProgress"));
    Progress->setRange(0, kProgressSteps);
    Progress->setValue(0);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(NameLabel);
    nameRow->addWidget(NameEdit, 1);

    auto* editButtons = new QVBoxLayout;
    for (QPushButton* button : {AddBtn, RemoveBtn, UpBtn, DownBtn})
        editButtons->addWidget(button);
    editButtons->addSpacing(16);
    editButtons->addWidget(OpenBtn);
    editButtons->addWidget(SaveBtn);
    editButtons->addStretch(1);

    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(StepTable, 1);
    tableRow->addLayout(editButtons);

    auto* runRow = new QHBoxLayout;
    runRow->addWidget(RunBtn);
    runRow->addWidget(PauseBtn);
    runRow->addWidget(StopBtn);
    runRow->addSpacing(16);
    runRow->addWidget(RecordBox);
    runRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(nameRow);
    layout->addLayout(tableRow, 1);
    layout->addLayout(runRow);
    layout->addWidget(StatusLine);
    layout->addWidget(Progress);
}

// Any exception from the handler is shown in a box over the page's window, so none escapes into
// Qt's signal dispatch or into the runner.
template <class Handler>
void TProgramPage::guarded(Handler&& handler)
{
    try {
        handler();
    } catch (...) {
        Dlg.showException(window(), ExceptionMessage(std::current_exception()));
    }
}

void TProgramPage::connectControls()
{
    // Wires a button's click to a member handler through guarded.
    const auto on = [this](QPushButton* button, void (TProgramPage::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    on(AddBtn, &TProgramPage::AddClick);
    on(RemoveBtn, &TProgramPage::RemoveClick);
    on(UpBtn, &TProgramPage::UpClick);
    on(DownBtn, &TProgramPage::DownClick);
    on(OpenBtn, &TProgramPage::OpenClick);
    on(SaveBtn, &TProgramPage::SaveClick);
    on(RunBtn, &TProgramPage::RunClick);
    on(PauseBtn, &TProgramPage::PauseClick);
    on(StopBtn, &TProgramPage::StopClick);

    // Any change to the steps or to the name refreshes LastGood and the buttons.
    const auto edited = [this] { programEdited(); };
    connect(Model, &QAbstractItemModel::dataChanged, this, edited);
    connect(Model, &QAbstractItemModel::rowsInserted, this, edited);
    connect(Model, &QAbstractItemModel::rowsRemoved, this, edited);
    connect(Model, &QAbstractItemModel::rowsMoved, this, edited);
    connect(Model, &QAbstractItemModel::modelReset, this, edited);
    connect(NameEdit, &QLineEdit::textChanged, this, edited);
    // Remove, Up and Down depend on the current row, so they follow the selection.
    connect(StepTable->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ShowState(); });

    // What escapes is shown here rather than thrown into the runner.
    const auto follow = [this] { guarded([this] { ShowState(); }); };
    connect(&Runner, &TProgramRunner::ratesChanged, this, [this] { guarded([this] { showRates(); }); });
    connect(&Runner, &TProgramRunner::stateChanged, this, follow);
    connect(&Runner, &TProgramRunner::statusChanged, this, follow);
    // A step index outside the table is not scrolled to; the state is still shown.
    connect(&Runner, &TProgramRunner::stepStarted, this, [this](int step) {
        guarded([&] {
            ShowState();
            if (step >= 0 && step < Model->rowCount())
                StepTable->scrollTo(Model->index(step, TProgramTableModel::ColTarget));
        });
    });
}

// The Pause button gets its text in ShowState, since it reads Resume while paused.
void TProgramPage::Retranslate()
{
    NameLabel->setText(tr("Name"));
    AddBtn->setText(tr("Add"));
    RemoveBtn->setText(tr("Remove"));
    UpBtn->setText(tr("Up"));
    DownBtn->setText(tr("Down"));
    OpenBtn->setText(tr("Open…"));
    SaveBtn->setText(tr("Save…"));
    RunBtn->setText(tr("Run"));
    StopBtn->setText(tr("Stop"));
    RecordBox->setText(tr("Record while the program runs"));
    Model->Retranslate();
    ShowState(); // Pause or Resume, and the status line
}

// The window's language switch retranslates this page itself; skipping the posted LanguageChange
// keeps Qt from redoing it afterwards.
void TProgramPage::changeEvent(QEvent* event)
{
    // Retranslated by the window's language switch itself, at once.
    if (event->type() == QEvent::LanguageChange)
        return;
    QWidget::changeEvent(event);
}

// ---- The program shown ----

void TProgramPage::ShowProgram(const TProgram& program)
{
    // The name and steps are replaced; the first step becomes current when there is one.
    NameEdit->setText(program.Name);
    Model->SetSteps(program.Steps);
    if (Model->rowCount() > 0)
        selectRow(0);
}

// Nothing when the model's steps do not read or the table is empty. Only such a program can be
// saved or run.
std::optional<TProgram> TProgramPage::ShownProgram() const
{
    std::optional<std::vector<TProgramStep>> steps = Model->Steps();
    if (!steps || steps->empty())
        return std::nullopt;
    return TProgram{NameEdit->text(), std::move(*steps)};
}

// LastGood keeps the last program that read. An edit that leaves the table unreadable or empty
// keeps the one before.
void TProgramPage::programEdited()
{
    if (std::optional<TProgram> program = ShownProgram())
        LastGood = std::move(program);
    ShowState();
}

// Gives -1 when no cell is current.
int TProgramPage::selectedRow() const
{
    const QModelIndex current = StepTable->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// A row out of range is ignored, such as -1 after the last step is removed. The current column
// stays; with no current cell, the target column is used.
void TProgramPage::selectRow(int row)
{
    if (row < 0 || row >= Model->rowCount())
        return;
    const QModelIndex current = StepTable->selectionModel()->currentIndex();
    const int column = current.isValid() ? current.column() : int(TProgramTableModel::ColTarget);
    StepTable->selectionModel()->setCurrentIndex(Model->index(row, column), QItemSelectionModel::ClearAndSelect);
    StepTable->scrollTo(Model->index(row, column));
}

// ---- The last program ----

QString TProgramPage::RestoreLastProgram()
{
    // Empty when there is nothing to restore or it was restored. Otherwise the text of the error,
    // and the page stays as it was.
    if (LastProgramPath.isEmpty() || !QFileInfo::exists(LastProgramPath))
        return QString();
    try {
        ShowProgram(ReadProgramFile(LastProgramPath));
    } catch (...) {
        return ExceptionMessage(std::current_exception());
    }
    return QString();
}

// Writes LastGood to the last program's path. Gives the error text, or an empty string when it was
// written or there was nothing to keep.
QString TProgramPage::KeepLastProgram()
{
    if (!LastGood || LastProgramPath.isEmpty())
        return QString();
    try {
        // The user's data folder may not exist yet at the first run.
        QDir().mkpath(QFileInfo(LastProgramPath).absolutePath());
        WriteProgramFile(LastProgramPath, *LastGood);
    } catch (...) {
        return ExceptionMessage(std::current_exception());
    }
    return QString();
}

// ---- The user's actions ----

void TProgramPage::AddClick()
{
    // The new step copies the selected one, or the last when none is selected. It goes in after
    // the selection, or at the end. With 3 rows and row 1 current, a copy of step 1 goes in at 2.
    // A first step gets 20 °C and a 10 minute hold.
    const int rows = Model->rowCount();
    if (rows >= ProgramLimits::kMaxSteps)
        return;
    const int row = selectedRow();
    TProgramStep step;
    if (rows == 0) {
        step.Target = 20.0;
        step.HoldMinutes = 10.0;
    } else {
        step = Model->StepAt(row >= 0 ? row : rows - 1);
    }
    const int at = row >= 0 ? row + 1 : rows;
    Model->InsertStep(at, step);
    selectRow(at);
}

void TProgramPage::RemoveClick()
{
    // The current row stays at the same index, or moves to the new last row. Removing row 4 of 5
    // leaves 4 rows, and min(4, 3) selects row 3.
    const int row = selectedRow();
    if (row < 0)
        return;
    Model->RemoveStep(row);
    selectRow(std::min(row, Model->rowCount() - 1));
}

void TProgramPage::UpClick()
{
    const int row = selectedRow();
    if (row <= 0)
        return;
    // Moving the row above down one place puts the current row one place up. For row 2,
    // MoveDown(1) swaps rows 1 and 2, and row 1 is selected.
    Model->MoveDown(row - 1);
    selectRow(row - 1);
}

void TProgramPage::DownClick()
{
    const int row = selectedRow();
    if (row < 0 || row + 1 >= Model->rowCount())
        return;
    Model->MoveDown(row);
    selectRow(row + 1);
}

namespace {

QString programFilter()
{
    return TProgramPage::tr("Program files (*.%1);;All files (*)").arg(QLatin1String(ProgramFile::kExtension));
}

} // namespace

void TProgramPage::OpenClick()
{
    // The Open button is disabled while a program runs; this check covers a call that comes
    // anyway.
    if (Runner.Active())
        return;
    const QString path = Dlg.getOpenFileName(window(), tr("Open program"), programFilter());
    if (path.isEmpty())
        return;
    TProgram program;
    try {
        // Only EAppError is caught here; anything else goes up to guarded.
        program = ReadProgramFile(path);
    } catch (const EAppError& error) {
        // The whole file was read before anything changed: the table stays.
        Dlg.showError(window(), error.message());
        return;
    }
    ShowProgram(program);
}

void TProgramPage::SaveClick()
{
    // A table that does not read gives nothing to save. After a save, KeepLastProgram also writes
    // LastGood to the last program's path.
    const std::optional<TProgram> program = ShownProgram();
    if (!program)
        return;
    const QString path =
        Dlg.getSaveFileName(window(), tr("Save program"), programFilter(), QLatin1String(ProgramFile::kExtension));
    if (path.isEmpty())
        return;
    try {
        WriteProgramFile(path, *program);
    } catch (const EAppError& error) {
        Dlg.showError(window(), error.message());
        return;
    }
    KeepLastProgram();
}

// Empty for NaN or infinity, and RunQuestion then leaves the line out. Minutes are clamped to
// 0..1e9 and rounded: 0.4 reads as under a minute, 45 as 45 min, 120 as 2 h, and 125.4 rounds to
// 125, which reads as 2 h 5 min.
QString TProgramPage::ExpectedTimeText(double minutes)
{
    if (!std::isfinite(minutes))
        return QString();
    // Far beyond any program (99 steps of the longest hold), yet safe to round.
    constexpr double kLongest = 1e9;
    const qint64 rounded = std::llround(std::clamp(minutes, 0.0, kLongest));
    if (rounded < 1)
        return tr("Expected time: under a minute");
    QString time;
    if (rounded < 60)
        time = tr("%1 min").arg(rounded);
    else if (rounded % 60 == 0)
        time = tr("%1 h").arg(rounded / 60);
    else
        time = tr("%1 h %2 min").arg(rounded / 60).arg(rounded % 60);
    return tr("Expected time: about %1").arg(time);
}

// Builds the question line by line: the program's name, the step count, the target range and the
// expected time.
QString TProgramPage::RunQuestion(const TProgram& program) const
{
    QStringList lines;
    lines << (program.Name.isEmpty() ? tr("Run the program?") : tr("Run the program \"%1\"?").arg(program.Name));
    lines << QString();
    const int steps = int(program.Steps.size());
    // English has no translation to choose its plural forms: one step is a text of its own.
    lines << (steps == 1 ? tr("One step") : tr("%n steps", nullptr, steps));
    // Both iterators are end() for an empty program, so the target line is left out.
    const auto [lowest, highest] = std::minmax_element(
        program.Steps.begin(), program.Steps.end(),
        [](const TProgramStep& a, const TProgramStep& b) { return a.Target < b.Target; });
    if (lowest != program.Steps.end()) {
        if (lowest->Target == highest->Target)
            lines << tr("Target %1 °C").arg(FormatFixed2(lowest->Target, Format));
        else
            lines << tr("Targets from %1 to %2 °C")
                         .arg(FormatFixed2(lowest->Target, Format), FormatFixed2(highest->Target, Format));
    }
    // The expected time comes from the runner, not from the steps alone.
    if (const QString time = ExpectedTimeText(Runner.ExpectedMinutesOf(program)); !time.isEmpty())
        lines << time;
    return lines.join(u'\n');
}

// recordingWanted is emitted before Run, so the window can start recording before the first step.
// A false from Run is reported as no bath selected, and the last program is then not kept.
void TProgramPage::RunClick()
{
    const std::optional<TProgram> program = ShownProgram();
    if (!program || Runner.Active())
        return;
    if (!Dlg.askYesNo(window(), RunQuestion(*program), Dialogs::Icon::Question))
        return;
    if (RecordBox->isChecked())
        emit recordingWanted();
    if (!Runner.Run(*program)) {
        Dlg.showError(window(), tr("The program cannot run: no bath is selected"));
        return;
    }
    StepTable->clearSelection(); // the step under way shows through
    KeepLastProgram();
}

// Toggles between Running and Paused; in any other state a click does nothing. Resume can fail
// like Run when no bath is selected.
void TProgramPage::PauseClick()
{
    if (Runner.state() == TProgramRunner::State::Running) {
        Runner.Pause();
    } else if (Runner.state() == TProgramRunner::State::Paused) {
        if (!Runner.Resume())
            Dlg.showError(window(), tr("The program cannot resume: no bath is selected"));
    }
}

void TProgramPage::StopClick()
{
    if (Runner.Active())
        Runner.Stop();
}

// ---- What the page shows ----

void TProgramPage::ShowState()
{
    // While a program runs, the table and the name are read-only and the step under way is marked.
    const bool active = Runner.Active();
    Model->SetReadOnly(active);
    Model->SetCurrentStep(active ? Runner.StepIndex() : -1);
    NameEdit->setReadOnly(active);

    const int rows = Model->rowCount();
    const int row = selectedRow();
    // Save and Run need a table that reads.
    const bool reads = ShownProgram().has_value();
    AddBtn->setEnabled(!active && rows < ProgramLimits::kMaxSteps);
    RemoveBtn->setEnabled(!active && row >= 0);
    UpBtn->setEnabled(!active && row > 0);
    DownBtn->setEnabled(!active && row >= 0 && row + 1 < rows);
    OpenBtn->setEnabled(!active);
    SaveBtn->setEnabled(reads);
    RunBtn->setEnabled(!active && reads);
    PauseBtn->setEnabled(active);
    PauseBtn->setText(Runner.state() == TProgramRunner::State::Paused ? tr("Resume") : tr("Pause"));
    StopBtn->setEnabled(active);
    RecordBox->setEnabled(!active);

    // Running, but not at a step yet: the runner tells again once its first step starts.
    if (active && Runner.StepIndex() < 0)
        return;
    // The status line is empty only when Idle; Finished and Failed keep the runner's last text.
    StatusLine->setText(Runner.state() == TProgramRunner::State::Idle ? QString() : Runner.StatusText());
    showProgress();
}

// Passes the runner's rates to the model, once with true and once with false.
void TProgramPage::showRates()
{
    const TBathRates& rates = Runner.Rates();
    Model->SetShownRates(rates.Shown(true), rates.Shown(false));
}

// While running or paused, the bar shows the share of expected time gone by: with 60 minutes in
// all and 15 left, (60 − 15) / 60 = 0.75 gives 750. A non-finite or non-positive total gives 0.
// Failed leaves the bar where it stopped.
void TProgramPage::showProgress()
{
    switch (Runner.state()) {
    case TProgramRunner::State::Idle:
        Progress->setValue(0);
        return;
    case TProgramRunner::State::Finished:
        Progress->setValue(kProgressSteps);
        return;
    case TProgramRunner::State::Failed:
        return; // where it failed
    case TProgramRunner::State::Running:
    case TProgramRunner::State::Paused:
        break;
    }
    const double total = Runner.ExpectedTotalMinutes();
    const double remaining = Runner.ExpectedRemainingMinutes();
    int value = 0;
    if (total > 0 && std::isfinite(total) && std::isfinite(remaining))
        value = int(std::lround(std::clamp((total - remaining) / total, 0.0, 1.0) * kProgressSteps));
    Progress->setValue(value);
}
