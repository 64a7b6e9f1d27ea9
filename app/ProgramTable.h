#pragma once

#include "program/Program.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableView>

#include <optional>
#include <vector>

struct TFormatSettings;

// The steps of the program being edited, as the Program page's table shows
// them. A number cell keeps what the user typed until it reads; a cell that
// does not read (or is out of range) says why in its tooltip and is shown red,
// and the program cannot be taken from the table until every cell reads.
class TProgramTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColNumber, ColTarget, ColRamp, ColWait, ColHold, ColumnCount };
    // The background of a cell that does not read, of a ramp faster than the
    // bath has shown, and of the step under way.
    static const QColor ProblemBackground;
    static const QColor WarningBackground;
    static const QColor CurrentBackground;

    // Numbers are shown with format's decimal separator, read at every
    // repaint; format must outlive the model.
    explicit TProgramTableModel(const TFormatSettings& format, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetSteps(const std::vector<TProgramStep>& steps);
    // The steps; none while a cell does not read.
    [[nodiscard]] std::optional<std::vector<TProgramStep>> Steps() const;
    [[nodiscard]] bool AllCellsRead() const;
    // Why the cell does not read, in the active language; empty when it does.
    [[nodiscard]] QString CellProblem(int row, int column) const;

    // A step at row (0..rowCount()).
    void InsertStep(int row, const TProgramStep& step);
    void RemoveStep(int row);
    // Swaps row with the one below it.
    void MoveDown(int row);
    // The step at row as it reads, or the default step when a cell does not.
    [[nodiscard]] TProgramStep StepAt(int row) const;

    // While a program runs nothing can be edited, and its step is highlighted
    // (-1: none).
    void SetReadOnly(bool readOnly);
    void SetCurrentStep(int row);
    int currentStep() const { return current_; }

    // The fastest the bath has lately heated and cooled, °C/min (none: not
    // shown yet). A ramp faster than the bath has shown its way is marked; it
    // can run all the same, the bath lagging behind its setpoint.
    void SetShownRates(std::optional<double> heating, std::optional<double> cooling);
    // Why the ramp at row is marked, in the active language; empty when it is not.
    // A step ramps from the target before it; the first step, or one after a
    // target that does not read, from where the bath happens to be: its ramp
    // is measured against the faster of the rates shown.
    [[nodiscard]] QString RampWarning(int row) const;

    // Headers and tooltips in the active language.
    void Retranslate();

private:
    // A number cell: the value once it reads, else the text as typed.
    struct Cell {
        std::optional<double> value;
        QString text;
    };
    struct Row {
        Cell target;
        Cell ramp; // empty text and no value: a jump
        bool wait = false;
        Cell hold;
    };
    static Row rowOf(const TProgramStep& step);
    const Cell* cellAt(int row, int column) const;
    QString cellText(const Cell& cell, int column) const;

    // The ramp cells of rows first..last (clipped to the table): whether they
    // are marked may have changed.
    void rampsChanged(int first, int last);

    const TFormatSettings& format_;
    std::vector<Row> rows_;
    std::optional<double> heating_;
    std::optional<double> cooling_;
    bool readOnly_ = false;
    int current_ = -1;
};

// The editor of a number cell. It tells which key it left for the table to
// handle (an arrow that moves to the next cell, Enter), so that the table
// hands it only the keys that came to the table first.
class TProgramCellEditor : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    // True once for the key this editor left unused.
    bool TakeLeftKey(const QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    const QKeyEvent* left_ = nullptr;
};

// Draws a chosen cell of the table in a darker shade of its own colour, so a
// cell that does not read stays red while the user is on it; knows the editor
// it made last, so that the table can hand it the keys typed at the table.
class TProgramCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    // The editor made last for index, unless it is gone.
    TProgramCellEditor* editorOf(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    mutable QPointer<TProgramCellEditor> editor_;
    mutable QPersistentModelIndex editorIndex_;
};

// The Program page's table of steps, edited as a spreadsheet is: a key typed
// on a cell starts editing it with that key, and a click on the cell already
// chosen opens its editor at once. Qt's own "click on a selected item" opens
// the editor only after the double-click interval, and drops the keys typed
// meanwhile; so does a key that reaches the table while the editor stands open.
class TProgramTableView : public QTableView {
    Q_OBJECT
public:
    explicit TProgramTableView(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TProgramCellDelegate* delegate_ = nullptr;
    // The cell pressed, when it was the chosen one before the press.
    QPersistentModelIndex pressedChosen_;
};
