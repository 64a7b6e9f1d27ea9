// The Program page's table of steps: what each cell shows and how a typed
// number is read.

#include "app/ProgramTable.h"

#include "core/Formats.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A number as typed in a cell: "." or "," as the decimal separator, blanks
// around it ignored; nothing for an empty cell or anything but a finite number.
std::optional<double> readNumber(const QString& typed)
{
    // Trims before the empty check, so a cell holding only blanks counts as empty rather than as
    // unreadable text.
    QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Turns a comma into a dot so the C locale reads either separator: "1,5" becomes "1.5" and
    // reads as 1.5.
    text.replace(u',', u'.');
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(text, &ok);
    // A parse failure, or a result that is infinite or NaN, makes the cell unreadable.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Rounds to two decimals, the precision FormatFixed2 shows for a target, so the stored and shown
// value agree: 20.456 becomes 2045.6, rounds to 2046, and gives 20.46.
double roundedTarget(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// Uses the "TProgramPage" context, so the table's texts are translated together with the page's
// texts.
QString pageText(const char* text)
{
    return QCoreApplication::translate("TProgramPage", text);
}

bool isNumberColumn(int column)
{
    return column == TProgramTableModel::ColTarget || column == TProgramTableModel::ColRamp ||
           column == TProgramTableModel::ColHold;
}

} // namespace

// These are the backgrounds for a cell with a problem, a ramp warning and the running step. data()
// picks them in that order.
const QColor TProgramTableModel::ProblemBackground(255, 150, 150);
const QColor TProgramTableModel::WarningBackground(255, 215, 110);
const QColor TProgramTableModel::CurrentBackground(190, 225, 255);

TProgramTableModel::TProgramTableModel(const TFormatSettings& format, QObject* parent)
    : QAbstractTableModel(parent), format_(format)
{
}

// A valid parent has no rows, so the model stays a flat table.
int TProgramTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int TProgramTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The ramp is copied as is, so a step without a rate becomes an empty ramp cell, which means a
// jump. The target is rounded the same way typed values are, and the cell texts stay empty because
// every value is set.
TProgramTableModel::Row TProgramTableModel::rowOf(const TProgramStep& step)
{
    Row row;
    row.target.value = roundedTarget(step.Target);
    row.ramp.value = step.RampRate;
    row.wait = step.WaitStable;
    row.hold.value = step.HoldMinutes;
    return row;
}

// Returns null for a row out of range and for the number and wait columns. CellProblem reports no
// problem for them.
const TProgramTableModel::Cell* TProgramTableModel::cellAt(int row, int column) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    const Row& r = rows_[size_t(row)];
    switch (column) {
    case ColTarget:
        return &r.target;
    case ColRamp:
        return &r.ramp;
    case ColHold:
        return &r.hold;
    default:
        return nullptr;
    }
}

// A cell without a value shows the text as it was typed, so the user can see and correct it. A
// target gets two decimals, and a ramp or hold gets up to eight significant digits.
QString TProgramTableModel::cellText(const Cell& cell, int column) const
{
    if (!cell.value)
        return cell.text;
    return column == ColTarget ? FormatFixed2(*cell.value, format_) : FormatGeneral8(*cell.value, format_);
}

// The checks run in this order: an empty ramp is accepted as a jump, then empty or unreadable text
// is reported, then the range. For example, "abc" in a hold cell gives "\"abc\" is not a number".
QString TProgramTableModel::CellProblem(int row, int column) const
{
    const Cell* cell = cellAt(row, column);
    if (!cell)
        return QString();
    namespace L = ProgramLimits;
    const auto number = [this](double value) { return FormatGeneral8(value, format_); };
    if (column == ColRamp && !cell->value && cell->text.trimmed().isEmpty())
        return QString(); // a jump
    if (!cell->value) {
        if (cell->text.trimmed().isEmpty())
            return pageText("Enter a number");
        return pageText("\"%1\" is not a number").arg(cell->text.trimmed());
    }
    const double value = *cell->value;
    switch (column) {
    case ColTarget:
        if (value < L::kMinTarget || value > L::kMaxTarget)
            return pageText("The target must be from %1 to %2 °C").arg(number(L::kMinTarget), number(L::kMaxTarget));
        break;
    case ColRamp:
        if (value < L::kMinRate || value > L::kMaxRate)
            return pageText("The rate must be from %1 to %2 °C/min; leave the cell empty for a jump")
                .arg(number(L::kMinRate), number(L::kMaxRate));
        break;
    case ColHold:
        if (value < L::kMinHold || value > L::kMaxHold)
            return pageText("The hold must be from %1 to %2 min").arg(number(L::kMinHold), number(L::kMaxHold));
        break;
    default:
        break;
    }
    return QString();
}

// Checks the three number columns of every row. An empty table returns true.
bool TProgramTableModel::AllCellsRead() const
{
    for (int row = 0; row < rowCount(); ++row)
        for (int column : {int(ColTarget), int(ColRamp), int(ColHold)})
            if (!CellProblem(row, column).isEmpty())
                return false;
    return true;
}

// Dereferencing target and hold is safe only after AllCellsRead, because it ensures both hold
// values. The ramp stays optional. An empty table gives an empty vector, not nullopt.
std::optional<std::vector<TProgramStep>> TProgramTableModel::Steps() const
{
    if (!AllCellsRead())
        return std::nullopt;
    std::vector<TProgramStep> steps;
    steps.reserve(rows_.size());
    for (const Row& row : rows_) {
        TProgramStep step;
        step.Target = *row.target.value;
        step.RampRate = row.ramp.value;
        step.WaitStable = row.wait;
        step.HoldMinutes = *row.hold.value;
        steps.push_back(step);
    }
    return steps;
}

// Builds a partial step: each cell is taken only when it reads, and the rest keep TProgramStep's
// defaults. A row out of range gives a default step.
TProgramStep TProgramTableModel::StepAt(int row) const
{
    TProgramStep step;
    if (row < 0 || row >= rowCount())
        return step;
    const Row& r = rows_[size_t(row)];
    if (CellProblem(row, ColTarget).isEmpty())
        step.Target = *r.target.value;
    if (CellProblem(row, ColRamp).isEmpty())
        step.RampRate = r.ramp.value;
    step.WaitStable = r.wait;
    if (CellProblem(row, ColHold).isEmpty())
        step.HoldMinutes = *r.hold.value;
    return step;
}

// Warns only when the ramp holds a readable rate and the row's target reads. A jump or a broken
// cell never warns.
QString TProgramTableModel::RampWarning(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    const Row& r = rows_[size_t(row)];
    if (!r.ramp.value || !CellProblem(row, ColRamp).isEmpty() || !CellProblem(row, ColTarget).isEmpty())
        return QString();
    // The way the ramp goes, when the target before it tells.
    std::optional<bool> up;
    // The direction comes from the previous row's target. On the first row, or below an unreadable
    // target, the direction stays unknown. An equal target means no move, so there is no warning.
    if (row > 0 && CellProblem(row - 1, ColTarget).isEmpty()) {
        const double from = *rows_[size_t(row - 1)].target.value;
        if (from == *r.target.value)
            return QString(); // nowhere to go
        up = *r.target.value > from;
    }
    bool heating = true;
    std::optional<double> shown;
    if (up) {
        heating = *up;
        shown = heating ? heating_ : cooling_;
    } else {
        // Which way is not known: the faster of the rates shown.
        heating = heating_ && (!cooling_ || *heating_ >= *cooling_);
        shown = heating ? heating_ : cooling_;
    }
    // No shown rate for that direction means no warning. A ramp equal to the shown rate is not
    // warned either.
    if (!shown || *r.ramp.value <= *shown)
        return QString();
    // The shown rate is rounded to two decimals for the text: 1.2345 shows as 1.23.
    const QString rate = FormatGeneral8(std::round(*shown * 100.0) / 100.0, format_);
    return heating ? pageText("Faster than this bath has shown: %1 °C/min heating").arg(rate)
                   : pageText("Faster than this bath has shown: %1 °C/min cooling").arg(rate);
}

QVariant TProgramTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    const Row& r = rows_[size_t(row)];
    const QString problem = CellProblem(row, column);
    // The warning is computed only for a ramp cell without a problem, so a problem always hides a
    // warning.
    const QString warning = column == ColRamp && problem.isEmpty() ? RampWarning(row) : QString();

    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column == ColNumber)
            return row + 1;
        if (const Cell* cell = cellAt(row, column))
            return cellText(*cell, column);
        return QVariant();
    case Qt::CheckStateRole:
        if (column == ColWait)
            return r.wait ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::TextAlignmentRole:
        if (column == ColNumber)
            return int(Qt::AlignCenter);
        if (isNumberColumn(column))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case Qt::DecorationRole:
        if (!warning.isEmpty())
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        return QVariant();
    // The order of precedence is problem, then warning, then the running step. The running row
    // still gets its bold font below.
    case Qt::BackgroundRole:
        if (!problem.isEmpty())
            return QBrush(ProblemBackground);
        if (!warning.isEmpty())
            return QBrush(WarningBackground);
        if (row == current_)
            return QBrush(CurrentBackground);
        return QVariant();
    case Qt::FontRole:
        if (row == current_) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return QVariant();
    case Qt::ToolTipRole:
        if (!problem.isEmpty())
            return problem;
        if (!warning.isEmpty())
            return warning;
        // An empty ramp has no problem, so the tooltip explains that it means a jump.
        if (column == ColRamp && !r.ramp.value)
            return pageText("Empty: the target is written at once");
        return QVariant();
    default:
        return QVariant();
    }
}

bool TProgramTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Refuses any change while the model is read-only, as well as for rows out of range.
    if (!index.isValid() || index.row() >= rowCount() || readOnly_)
        return false;
    Row& r = rows_[size_t(index.row())];
    const int column = index.column();
    if (column == ColWait && role == Qt::CheckStateRole) {
        r.wait = value.toInt() == Qt::Checked;
    } else if (isNumberColumn(column) && role == Qt::EditRole) {
        // When the text does not read, it is kept so cellText shows it and CellProblem can report
        // it. When it reads, the text is cleared and the value is shown instead.
        const QString typed = value.toString().trimmed();
        std::optional<double> number = readNumber(typed);
        // A target is rounded as soon as it is typed: "20,456" is stored as 20.46.
        if (number && column == ColTarget)
            number = roundedTarget(*number);
        Cell& cell = column == ColTarget ? r.target : column == ColRamp ? r.ramp : r.hold;
        cell.value = number;
        cell.text = number ? QString() : typed;
    } else {
        return false;
    }
    emit dataChanged(index, index);
    // A target change can change this row's ramp warning and the next row's, because the next row
    // ramps from this target.
    if (column == ColTarget)
        rampsChanged(index.row(), index.row() + 1); // the next step ramps from this target
    return true;
}

QVariant TProgramTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColNumber:
        return pageText("#");
    case ColTarget:
        return pageText("Target °C");
    case ColRamp:
        return pageText("Ramp °C/min");
    case ColWait:
        return pageText("Wait stable");
    case ColHold:
        return pageText("Hold min");
    default:
        return QVariant();
    }
}

Qt::ItemFlags TProgramTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // While read-only, cells can still be selected but cannot be edited or checked.
    if (readOnly_)
        return flags;
    if (isNumberColumn(index.column()))
        flags |= Qt::ItemIsEditable;
    else if (index.column() == ColWait)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// Every row is replaced, so the running-step mark is cleared as well.
void TProgramTableModel::SetSteps(const std::vector<TProgramStep>& steps)
{
    beginResetModel();
    rows_.clear();
    for (const TProgramStep& step : steps)
        rows_.push_back(rowOf(step));
    current_ = -1;
    endResetModel();
}

void TProgramTableModel::InsertStep(int row, const TProgramStep& step)
{
    // A row past the end appends the step, and a negative row inserts it first.
    row = std::clamp(row, 0, rowCount());
    beginInsertRows(QModelIndex(), row, row);
    rows_.insert(rows_.begin() + row, rowOf(step));
    endInsertRows();
    // The step numbers below it moved, and the next step ramps from it.
    if (row + 1 < rowCount())
        emit dataChanged(index(row + 1, ColNumber), index(rowCount() - 1, ColNumber));
    // rampsChanged clamps the range, so nothing is signalled when the step was appended.
    rampsChanged(row + 1, row + 1);
}

void TProgramTableModel::RemoveStep(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    // Rows below the removed one move up and are renumbered. The row that now takes the removed
    // position ramps from a different previous target.
    if (row < rowCount())
        emit dataChanged(index(row, ColNumber), index(rowCount() - 1, ColNumber));
    rampsChanged(row, row);
}

void TProgramTableModel::MoveDown(int row)
{
    if (row < 0 || row + 1 >= rowCount())
        return;
    // Moving row + 1 above row: the destination is given before the move.
    beginMoveRows(QModelIndex(), row + 1, row + 1, QModelIndex(), row);
    // Swapping the two rows is the same as moving row + 1 above row.
    std::swap(rows_[size_t(row)], rows_[size_t(row + 1)]);
    endMoveRows();
    emit dataChanged(index(row, ColNumber), index(row + 1, ColNumber));
    // Both swapped rows and the row after them have a new previous target. The range is clamped at
    // the end of the table.
    rampsChanged(row, row + 2);
}

void TProgramTableModel::SetReadOnly(bool readOnly)
{
    // An unchanged mode sends no signal. Otherwise every cell is announced as changed so views
    // re-read it.
    if (readOnly_ == readOnly)
        return;
    readOnly_ = readOnly;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// Repaints only the old and new running rows. Values of -1 or out of range are skipped. For
// example, going from 2 to 3 repaints rows 2 and 3.
void TProgramTableModel::SetCurrentStep(int row)
{
    if (row == current_)
        return;
    const int before = current_;
    current_ = row;
    for (int changed : {before, row})
        if (changed >= 0 && changed < rowCount())
            emit dataChanged(index(changed, 0), index(changed, ColumnCount - 1));
}

// Equal rates change nothing. Otherwise every ramp cell is re-checked. On an empty table the range
// is 0 to -1, and rampsChanged sends nothing.
void TProgramTableModel::SetShownRates(std::optional<double> heating, std::optional<double> cooling)
{
    if (heating == heating_ && cooling == cooling_)
        return;
    heating_ = heating;
    cooling_ = cooling;
    rampsChanged(0, rowCount() - 1);
}

// Clamps the range to the table. For example, a first row past the end leaves first above last,
// and no signal is sent.
void TProgramTableModel::rampsChanged(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    if (first <= last)
        emit dataChanged(index(first, ColRamp), index(last, ColRamp));
}

void TProgramTableModel::Retranslate()
{
    // Headers and every cell are announced as changed because their texts and tooltips come from
    // pageText.
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// ---- Editing ----

bool TProgramCellEditor::TakeLeftKey(const QKeyEvent* event)
{
    // Matches by pointer the key event the editor last left unaccepted, and clears the mark so the
    // same event is taken only once.
    if (event == nullptr || event != left_)
        return false;
    left_ = nullptr;
    return true;
}

void TProgramCellEditor::keyPressEvent(QKeyEvent* event)
{
    // Cleared first, so a mark left by an earlier event cannot match this one.
    left_ = nullptr;
    QLineEdit::keyPressEvent(event);
    // Left unused, it goes on to the table (the viewport passes it on).
    if (!event->isAccepted())
        left_ = event;
}

// Keeps the editor and its index so the view can find the open editor through editorOf.
QWidget* TProgramCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                            const QModelIndex& index) const
{
    auto* editor = new TProgramCellEditor(parent);
    // The frame follows the style's hint for item-view editors, and the alignment follows the
    // cell's own.
    editor->setFrame(editor->style()->styleHint(QStyle::SH_ItemView_DrawDelegateFrame, nullptr, editor));
    if (const QVariant alignment = index.data(Qt::TextAlignmentRole); alignment.isValid())
        editor->setAlignment(Qt::Alignment(alignment.toInt()));
    editor_ = editor;
    editorIndex_ = index;
    return editor;
}

TProgramCellEditor* TProgramCellDelegate::editorOf(const QModelIndex& index) const
{
    // Returns the editor only for the index it was created for, and null otherwise.
    return index.isValid() && index == editorIndex_ ? editor_.data() : nullptr;
}

// Keeps a selected cell's meaning visible: the highlight becomes a darker shade of its own
// background, with black text. Cells without a background keep the normal highlight.
void TProgramCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant background = index.data(Qt::BackgroundRole);
    if (!background.isValid() || !option->state.testFlag(QStyle::State_Selected))
        return;
    option->palette.setColor(QPalette::Highlight, background.value<QBrush>().color().darker(125));
    option->palette.setColor(QPalette::HighlightedText, QColor(Qt::black));
}

TProgramTableView::TProgramTableView(QWidget* parent) : QTableView(parent)
{
    delegate_ = new TProgramCellDelegate(this);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Typing into a cell replaces what it holds, as in a spreadsheet. A click
    // on the chosen cell is handled here, not by SelectedClicked.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
}

void TProgramTableView::keyPressEvent(QKeyEvent* event)
{
    // An editor is looked for only while editing, and only for the current cell.
    TProgramCellEditor* editor = state() == EditingState ? delegate_->editorOf(currentIndex()) : nullptr;
    // Without an editor, or for a key the editor has just left unused, the view's normal handling
    // runs, for example moving between cells.
    if (!editor || editor->TakeLeftKey(event)) {
        QTableView::keyPressEvent(event);
        return;
    }
    // The editor stands open, yet the key came here (the view would only give
    // the editor the focus and drop the key): it belongs to the editor. What
    // the editor leaves comes back through the view's own handling above.
    editor->setFocus();
    // The key is delivered straight to the editor and accepted, so the view does not act on it as
    // well.
    QCoreApplication::sendEvent(editor, event);
    event->accept();
}

void TProgramTableView::mousePressEvent(QMouseEvent* event)
{
    // Remembers only a plain left press on the cell that is already current and selected, when no
    // editor is open.
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool chosen = event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
                        state() != EditingState && index.isValid() && index == currentIndex() &&
                        selectionModel()->isSelected(index);
    pressedChosen_ = chosen ? QPersistentModelIndex(index) : QPersistentModelIndex();
    QTableView::mousePressEvent(event);
}

void TProgramTableView::mouseReleaseEvent(QMouseEvent* event)
{
    // std::exchange clears the remembered press whatever happens next, so a stale press cannot
    // open an editor on a later release.
    const QPersistentModelIndex pressed = std::exchange(pressedChosen_, QPersistentModelIndex());
    QTableView::mouseReleaseEvent(event);
    // A click on the chosen cell: its editor opens now, ready for the keys that follow.
    if (!pressed.isValid() || state() == EditingState || event->button() != Qt::LeftButton)
        return;
    // The release must be over the same cell, and that cell must still be current. Otherwise the
    // press became a drag or a change of selection.
    if (indexAt(event->position().toPoint()) == pressed && currentIndex() == pressed)
        edit(pressed, AllEditTriggers, nullptr); // only an editable cell opens
}

void TProgramTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The release that follows belongs to the double click, which edits by itself.
    pressedChosen_ = QPersistentModelIndex();
    QTableView::mouseDoubleClickEvent(event);
}
