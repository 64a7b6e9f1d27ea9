#pragma once

#include "program/Program.h"

#include <QString>
#include <QWidget>

#include <optional>

class Dialogs;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TProgramRunner;
class TProgramTableModel;
class TProgramTableView;
struct TFormatSettings;

// The Program page: the program being edited (a name and a table of steps),
// its files, and the runner's controls and progress. The window only places it
// and answers its wish to record; everything the page does goes through the
// runner and the dialog seam.
class TProgramPage : public QWidget {
    Q_OBJECT
public:
    // runner, format (the record's: its decimal separator is the table's) and
    // dialogs must outlive the page. lastProgramPath: where the last program
    // shown is kept between runs.
    TProgramPage(TProgramRunner& runner, const TFormatSettings& format, Dialogs& dialogs,
                 const QString& lastProgramPath, QWidget* parent = nullptr);
    ~TProgramPage() override;

    // ---- The program shown ----
    void ShowProgram(const TProgram& program);
    // The program as the page shows it; none while a cell does not read or
    // there is no step.
    [[nodiscard]] std::optional<TProgram> ShownProgram() const;
    TProgramTableModel& model() const { return *Model; }

    // ---- The last program, kept between runs ----
    // Shows the kept program. An empty text when there was none or it was
    // shown; else why it could not be read (the page then keeps what it had).
    QString RestoreLastProgram();
    // Keeps the last program whose cells all read (none: the file stays as it
    // was). An empty text when it was kept or there was nothing to keep; else
    // why it could not be written.
    QString KeepLastProgram();
    const QString& lastProgramPath() const { return LastProgramPath; }

    // ---- The user's actions ----
    void AddClick();
    void RemoveClick();
    void UpClick();
    void DownClick();
    void OpenClick();
    void SaveClick();
    void RunClick();
    void PauseClick();
    void StopClick();

    // The question Run asks first: the program's name, its steps, its lowest
    // and highest target and how long it is expected to take on this bath.
    [[nodiscard]] QString RunQuestion(const TProgram& program) const;
    // "Expected time: about 2 h 5 min", in the active language; empty when
    // minutes is not a number.
    static QString ExpectedTimeText(double minutes);

    // Texts in the active language; the window calls it when it switches.
    void Retranslate();
    // Enables and fills the controls from the runner's state and the table.
    void ShowState();

    // ---- Controls, for the window and tests ----
    QLabel* NameLabel = nullptr;
    QLineEdit* NameEdit = nullptr;
    TProgramTableView* StepTable = nullptr;
    QPushButton* AddBtn = nullptr;
    QPushButton* RemoveBtn = nullptr;
    QPushButton* UpBtn = nullptr;
    QPushButton* DownBtn = nullptr;
    QPushButton* OpenBtn = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* RunBtn = nullptr;
    QPushButton* PauseBtn = nullptr;
    QPushButton* StopBtn = nullptr;
    QCheckBox* RecordBox = nullptr;
    QLabel* StatusLine = nullptr;
    QProgressBar* Progress = nullptr;

signals:
    // Run was clicked with "Record while the program runs" on: recording
    // should start now, before the program's first line.
    void recordingWanted();

protected:
    void changeEvent(QEvent* event) override;

private:
    void createControls();
    void connectControls();
    // Runs a handler; what escapes it is shown in the exception box.
    template <class Handler>
    void guarded(Handler&& handler);
    int selectedRow() const;
    void selectRow(int row);
    // The table or the name changed: remember it when every cell reads.
    void programEdited();
    void showProgress();
    // The table marks ramps faster than the bath has shown.
    void showRates();

    TProgramRunner& Runner;
    const TFormatSettings& Format;
    Dialogs& Dlg;
    const QString LastProgramPath;
    TProgramTableModel* Model = nullptr;
    // The last program shown whose cells all read.
    std::optional<TProgram> LastGood;
};
