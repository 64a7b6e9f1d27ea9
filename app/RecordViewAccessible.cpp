/*
 * Exposes the record view to Qt's accessibility as a one-column table whose rows are the store's
 * lines. A factory, installed once, makes a TRecordViewAccessible for each TRecordView, and the
 * interface links itself into the view. The view then tells it when the lines are replaced
 * (dropRows) or the view is being destroyed (viewGone). Cells are made only when a row is asked
 * for in child(), are registered with QAccessible, and have their ids cached by row in rows_ until
 * dropped. Selection queries and changes go straight to the view's single contiguous selection.
 */
#include "app/RecordViewAccessible.h"

#include "record/RecordLines.h"
#include "app/RecordView.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

// One line of the table, as a cell of its only column. It reads the line from
// the store whenever asked, so a line that grows stays current.
class TRecordLineAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // The cell holds only the view and its row; text, geometry and state are read from the view on
    // every call.
    TRecordLineAccessible(TRecordView* view, int row) : view_(view), row_(row) {}

    // A row past the store's end, a destroyed view or a view without a store makes the cell
    // invalid.
    bool isValid() const override { return view_ && view_->lines() && row_ < view_->lines()->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        // Only the name carries the line's text; every other text role is empty.
        if (t != QAccessible::Name || !isValid())
            return QString();
        return view_->lines()->line(row_);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return view_ ? view_->lineRect(row_) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.selectable = true;
        state.multiSelectable = true;
        if (!view_)
            return state;
        // Selection and the offscreen flag follow the view's current selection and scroll position
        // at each query.
        state.selected = isSelected();
        const qsizetype first = view_->firstVisibleLine();
        if (row_ < first || row_ >= first + view_->visibleLineCount())
            state.offscreen = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override
    {
        // With no selection, first is 0 and last is -1, so no row matches.
        return view_ && row_ >= view_->selectionFirst() && row_ <= view_->selectionLast();
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<TRecordView> view_;
    int row_;
};

QAccessibleInterface* recordViewFactory(const QString& className, QObject* object)
{
    // Any other class gets null here, which leaves it to Qt's other factories.
    if (className == QLatin1String("TRecordView") && object && object->isWidgetType())
        return new TRecordViewAccessible(static_cast<TRecordView*>(object));
    return nullptr;
}

} // namespace

TRecordViewAccessible::TRecordViewAccessible(TRecordView* view)
    : QAccessibleWidget(view, QAccessible::Table), view_(view)
{
    // Links itself into the view, so the view can report resets and its own destruction.
    view->accessible_ = this;
}

TRecordViewAccessible::~TRecordViewAccessible()
{
    // view_ is null once viewGone has run, so a destroyed view is never touched.
    if (view_)
        view_->accessible_ = nullptr;
    dropRows();
}

void TRecordViewAccessible::viewGone()
{
    // Cleared first so nothing afterwards reads the view; the cells still see their own QPointer
    // go null.
    view_ = nullptr;
    dropRows();
}

void TRecordViewAccessible::dropRows()
{
    // Deleting through QAccessible also removes each id from its registry.
    for (const QAccessible::Id id : std::as_const(rows_))
        QAccessible::deleteAccessibleInterface(id);
    rows_.clear();
}

QAccessible::Role TRecordViewAccessible::role() const
{
    return QAccessible::Table;
}

QString TRecordViewAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return QCoreApplication::translate("RecordView", "Record");
    return QAccessibleWidget::text(t);
}

int TRecordViewAccessible::rowCount() const
{
    const TRecordLines* lines = view() ? view()->lines() : nullptr;
    // Capped at int's maximum because the table interface counts rows as int.
    return lines ? int(std::min<qsizetype>(lines->count(), std::numeric_limits<int>::max())) : 0;
}

int TRecordViewAccessible::childCount() const
{
    return rowCount();
}

QAccessibleInterface* TRecordViewAccessible::child(int index) const
{
    if (index < 0 || index >= rowCount())
        return nullptr;
    // A row asked for again gets its cached interface, so a row keeps one id until dropRows.
    auto found = rows_.constFind(index);
    if (found != rows_.constEnd())
        return QAccessible::accessibleInterface(*found);
    // QAccessible owns the new cell once it is registered; the id is kept so dropRows can delete
    // it.
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(new TRecordLineAccessible(view(), index));
    rows_.insert(index, id);
    return QAccessible::accessibleInterface(id);
}

int TRecordViewAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // A null child, or a cell of another table, gives -1.
    if (!child || child->parent() != this)
        return -1;
    // Rows answer with their index; nothing needs searching.
    const auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    return cell ? cell->rowIndex() : -1;
}

QAccessibleInterface* TRecordViewAccessible::childAt(int x, int y) const
{
    if (!view())
        return nullptr;
    // Qt passes screen coordinates; they are mapped into the viewport for lineAt.
    const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
    // Points outside the viewport, such as on the scroll bars, hit no row, and lineAt is never
    // asked on an empty store.
    if (!view()->viewport()->rect().contains(local) || rowCount() == 0)
        return nullptr;
    return child(int(view()->lineAt(local)));
}

void* TRecordViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface* TRecordViewAccessible::cellAt(int row, int column) const
{
    // The table has a single column, so any other column has no cell.
    return column == 0 ? child(row) : nullptr;
}

int TRecordViewAccessible::selectedRowCount() const
{
    return view() && view()->hasSelection() ? int(view()->selectionLast() - view()->selectionFirst() + 1) : 0;
}

int TRecordViewAccessible::selectedCellCount() const
{
    return selectedRowCount();
}

QList<int> TRecordViewAccessible::selectedRows() const
{
    QList<int> rows;
    if (!view() || !view()->hasSelection())
        return rows;
    rows.reserve(selectedRowCount());
    for (qsizetype row = view()->selectionFirst(); row <= view()->selectionLast(); ++row)
        rows << int(row);
    return rows;
}

QList<QAccessibleInterface*> TRecordViewAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    if (!view() || !view()->hasSelection())
        return cells;
    const qsizetype first = std::max(view()->selectionFirst(), view()->firstVisibleLine());
    const qsizetype last =
        std::min(view()->selectionLast(), view()->firstVisibleLine() + view()->visibleLineCount() - 1);
    for (qsizetype row = first; row <= last; ++row)
        cells << child(int(row));
    return cells;
}

QString TRecordViewAccessible::columnDescription(int column) const
{
    return column == 0 ? text(QAccessible::Name) : QString();
}

bool TRecordViewAccessible::isRowSelected(int row) const
{
    return view() && view()->hasSelection() && row >= view()->selectionFirst() && row <= view()->selectionLast();
}

bool TRecordViewAccessible::selectRow(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    // Selecting a row replaces the whole selection with that row alone.
    view()->selectLines(row, row);
    return true;
}

bool TRecordViewAccessible::unselectRow(int row)
{
    if (!isRowSelected(row))
        return false;
    // Unselecting any selected row clears the whole range, since the view keeps only one
    // contiguous selection.
    view()->clearSelection();
    return true;
}

// Inserted rows leave the cached cells valid, because their row indices still name the same lines.
void TRecordViewAccessible::modelChange(QAccessibleTableModelChangeEvent* event)
{
    // Lines are only ever appended, or all replaced.
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::RowsInserted)
        dropRows();
}

void InstallRecordViewAccessibility()
{
    static std::once_flag installed;
    // std::call_once installs the factory a single time, however many views are created.
    std::call_once(installed, [] { QAccessible::installFactory(recordViewFactory); });
}
