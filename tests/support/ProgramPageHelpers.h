#pragma once

// Driving the Program page as a user does, for the window tests of programs.

#include "app/MainForm.h"
#include "app/ProgramPage.h"
#include "app/ProgramTable.h"
#include "program/Program.h"
#include "support/RecordingHelpers.h"
#include "support/WindowParts.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

// The window shown at its design size, on the Program page.
inline TProgramPage& ShowProgramPage(TMainFrm& w)
{
    w.resize(970, 629);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        qWarning("the window was not exposed");
    Form::Tabs(w)->setCurrentWidget(Form::ProgramTab(w));
    return w.programPage();
}

inline QModelIndex CellIndex(TProgramPage& page, int row, int column)
{
    return page.model().index(row, column);
}

inline QString CellText(TProgramPage& page, int row, int column)
{
    return page.model().data(CellIndex(page, row, column), Qt::DisplayRole).toString();
}

// One column's texts from top to bottom.
inline QStringList ColumnTexts(TProgramPage& page, int column)
{
    QStringList texts;
    for (int row = 0; row < page.model().rowCount(); ++row)
        texts << CellText(page, row, column);
    return texts;
}

inline QColor CellBackground(TProgramPage& page, int row, int column)
{
    const QVariant brush = page.model().data(CellIndex(page, row, column), Qt::BackgroundRole);
    return brush.isValid() ? brush.value<QBrush>().color() : QColor();
}

// The editor the table opened, once it shows.
inline QLineEdit* OpenEditor(QTableView& table)
{
    for (QLineEdit* editor : table.viewport()->findChildren<QLineEdit*>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}

inline void ChooseCell(TProgramPage& page, int row, int column)
{
    page.StepTable->setFocus();
    page.StepTable->setCurrentIndex(CellIndex(page, row, column));
}

// Types into a cell as a user does: the cell chosen, F2, what it holds
// selected and typed over, Enter. False when no editor opened.
[[nodiscard]] inline bool TypeIntoCell(TProgramPage& page, int row, int column, const QString& text)
{
    ChooseCell(page, row, column);
    QTest::keyClick(page.StepTable, Qt::Key_F2);
    QLineEdit* editor = OpenEditor(*page.StepTable);
    if (!editor)
        return false;
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(editor, Qt::Key_Delete);
    else
        QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits what the editor holds once the key is handled.
    QCoreApplication::processEvents();
    return true;
}

// A click of the mouse in the middle of a cell, as a user chooses it.
inline void ClickCell(TProgramPage& page, int row, int column)
{
    const QRect cell = page.StepTable->visualRect(CellIndex(page, row, column));
    QTest::mouseClick(page.StepTable->viewport(), Qt::LeftButton, {}, cell.center());
}

// A click on the box of a "Wait stable" cell.
inline void ClickWaitBox(TProgramPage& page, int row)
{
    QStyleOptionViewItem option;
    option.initFrom(page.StepTable->viewport());
    option.rect = page.StepTable->visualRect(CellIndex(page, row, TProgramTableModel::ColWait));
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    const QRect box =
        page.StepTable->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, page.StepTable);
    QTest::mouseClick(page.StepTable->viewport(), Qt::LeftButton, {}, box.center());
}

inline void ToggleWait(TProgramPage& page, int row)
{
    ChooseCell(page, row, TProgramTableModel::ColWait);
    QTest::keyClick(page.StepTable, Qt::Key_Space);
}

inline bool WaitChecked(TProgramPage& page, int row)
{
    return page.model().data(CellIndex(page, row, TProgramTableModel::ColWait), Qt::CheckStateRole).toInt() ==
           Qt::Checked;
}

// Steps as the tests write them.
inline TProgramStep JumpStep(double target, double hold, bool wait = false)
{
    return TProgramStep{.Target = target, .RampRate = std::nullopt, .WaitStable = wait, .HoldMinutes = hold};
}

inline TProgramStep RampStep(double target, double rate, double hold, bool wait = false)
{
    return TProgramStep{.Target = target, .RampRate = rate, .WaitStable = wait, .HoldMinutes = hold};
}

// The text of each event line of the record ("!dd/mm/yyyy hh:nn:ss text").
inline QStringList EventTexts(const TMainFrm& w)
{
    QStringList texts;
    for (const QString& line : TableLines(w))
        if (line.startsWith(u'!'))
            texts << line.section(u' ', 2);
    return texts;
}

