// Saving the record to a file and opening one.

#include "app/MainForm.h"
#include "ui_MainForm.h"

#include "app/Dialogs.h"
#include "core/Astr.h"
#include "core/Errors.h"
#include "record/Record.h"
#include "record/RecordFileReader.h"
#include "record/RecordFileWriter.h"

#include <QLayout>
#include <QProgressBar>
#include <QScopeGuard>

#include <algorithm>
#include <limits>

bool TMainFrm::SaveActionExecute()
{
    const TRecordFileDialogTexts texts = RecordFileDialogTexts();
    const QString path = Dlg.getSaveFileName(this, texts.saveTitle, texts.filter, texts.defaultSuffix);
    if (path.isEmpty())
        return false;
    try {
        WriteRecordFile(path, Record->Lines()); // raises with the file layer's message
    } catch (const EAppError& error) {
        // A person must know even when nobody sits at the screen.
        SaveFailure = error.message();
        TellRecordWrites();
        throw;
    }
    if (SaveFailure) {
        SaveFailure.reset();
        TellRecordWrites();
    }
    Record->MarkSaved();
    return true;
}

void TMainFrm::OpenActionExecute()
{
    if (Record->IsModified() && !Dlg.askYesNo(this, IdsText(Ids::OpenUnsavedQuestion), Dialogs::Icon::Question))
        return;
    const TRecordFileDialogTexts texts = RecordFileDialogTexts();
    const QString path = Dlg.getOpenFileName(this, texts.openTitle, texts.filter);
    if (path.isEmpty())
        return;

    // The whole file is read before the record is touched: a file that cannot
    // be read leaves the record as it was.
    TRecordFileContent content = ReadRecordFileShowingProgress(path);
    if (content.previousVersion)
        Dlg.showInformation(this, IdsText(Ids::PreviousVersionLoaded));
    Record->Replace(std::move(content));
}

namespace {

// Keeps ProgressBar with a reader: shown at the first report, advanced at the
// next ones.
TRecordReadProgress FollowingBar(QProgressBar* bar)
{
    return [bar](qsizetype line, qsizetype lineCount) {
        const int maximum = int(std::min<qsizetype>(lineCount - 1, std::numeric_limits<int>::max()));
        if (bar->isHidden() || bar->maximum() != maximum) {
            bar->setRange(0, maximum);
            bar->show();
            // Placed at once: the bar repaints itself as it advances, before
            // the event loop would lay the tool bar out again.
            if (QLayout* layout = bar->parentWidget()->layout())
                layout->activate();
        }
        bar->setValue(int(std::min<qsizetype>(line, maximum)));
    };
}

} // namespace

TRecordFileContent TMainFrm::ReadRecordFileShowingProgress(const QString& path)
{
    const auto hide = qScopeGuard([this] { ui->ProgressBar->hide(); });
    return ReadRecordFile(path, Record->DisplayFormat(), FollowingBar(ui->ProgressBar));
}

TRecordFileContent TMainFrm::ParseRecordShowingProgress(QByteArray bytes)
{
    const auto hide = qScopeGuard([this] { ui->ProgressBar->hide(); });
    return ParseRecordBytes(std::move(bytes), Record->DisplayFormat(), FollowingBar(ui->ProgressBar));
}
