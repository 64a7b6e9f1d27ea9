/*
 * Draws a read-only view of a TRecordLines store, scrolling by whole lines vertically and by
 * pixels horizontally, and paints only the lines in sight. The selection is one contiguous range
 * kept as anchor_ and current_, both -1 when nothing is selected; mouse, keys and the accessible
 * table all change it through selectLines. Whoever changes the store calls linesAppended or
 * linesReset, which recompute the scroll ranges and repaint. They also report the change to the
 * accessible interface, using shownCount_ as the line count last reported.
 */
#include "app/RecordView.h"

#include "record/RecordLines.h"
#include "app/RecordViewAccessible.h"

#include <QAccessible>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

TRecordView::TRecordView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Installs the accessibility factory before Qt can ask for this view's interface; later views
    // call this again without installing anything twice.
    InstallRecordViewAccessibility();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    updateScrollRanges();
}

TRecordView::~TRecordView()
{
    // The accessible interface can outlive the view, so its pointer back to the view is cleared
    // before the widget is torn down.
    if (accessible_)
        accessible_->viewGone();
}

void TRecordView::setLines(const TRecordLines* lines)
{
    // The store is not owned; a null store counts as zero lines.
    lines_ = lines;
    // Any new store counts as a full replacement, so selection and scrolling start over and a
    // screen reader gets a model reset.
    linesReset();
}

qsizetype TRecordView::lineCount() const
{
    return lines_ ? lines_->count() : 0;
}

int TRecordView::lineHeight() const
{
    // At least 1, so dividing by the line height in visibleLineCount and lineAt can never divide
    // by zero.
    return std::max(1, fontMetrics().lineSpacing());
}

int TRecordView::charWidth() const
{
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

qsizetype TRecordView::firstVisibleLine() const
{
    // The vertical bar's value is a line index, not a pixel offset.
    return verticalScrollBar()->value();
}

qsizetype TRecordView::visibleLineCount() const
{
    // Counts whole lines only, and never fewer than one: a viewport 100 px high with 16 px lines
    // gives 6.
    return std::max(1, viewport()->height() / lineHeight());
}

void TRecordView::updateScrollRanges()
{
    const qsizetype count = lineCount();
    const qsizetype page = visibleLineCount();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(int(page));
    vertical->setSingleStep(1);
    // The maximum is the last line that can sit at the top with a full page below it: 100 lines at
    // 6 per page gives 94, and fewer lines than a page give 0.
    vertical->setRange(0, int(std::max<qsizetype>(0, count - page)));

    // Content width in pixels is the longest line in digit widths plus a margin on each side: 120
    // characters at 7 px plus 8 gives 848.
    const qsizetype width = (lines_ ? lines_->longestLine() : 0) * charWidth() + 2 * kMargin;
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(charWidth());
    horizontal->setRange(0, int(std::max<qsizetype>(0, width - viewport()->width())));
}

void TRecordView::linesAppended()
{
    QScrollBar* vertical = verticalScrollBar();
    // Checked before the range grows, because afterwards the old maximum is no longer the end.
    const bool atEnd = vertical->value() >= vertical->maximum();
    updateScrollRanges();
    if (atEnd)
        vertical->setValue(vertical->maximum());
    viewport()->update();
    // shownCount_ still holds the count from before the append, which becomes the first inserted
    // row; it is updated only after the notification.
    notifyAccessible(shownCount_, false);
    shownCount_ = lineCount();
}

void TRecordView::linesReset()
{
    // Old line indices may not exist in the new content, so the selection is dropped rather than
    // clamped.
    anchor_ = -1;
    current_ = -1;
    updateScrollRanges();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    notifyAccessible(shownCount_, true);
    shownCount_ = lineCount();
}

void TRecordView::notifyAccessible(qsizetype countBefore, bool reset)
{
    // Row interfaces of lines that were replaced would read other lines.
    if (reset && accessible_)
        accessible_->dropRows();
    // Cached rows are dropped even when accessibility is inactive; only the events are skipped.
    if (!QAccessible::isActive())
        return;
    const qsizetype count = lineCount();
    if (reset) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    } else if (count > countBefore) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::RowsInserted);
        event.setFirstRow(int(countBefore));
        event.setLastRow(int(count - 1));
        event.setFirstColumn(0);
        event.setLastColumn(0);
        QAccessible::updateAccessibility(&event);
    }
}

qsizetype TRecordView::selectionFirst() const
{
    // With no selection, first is 0 and last is -1, so a loop from first to last runs zero times.
    return anchor_ < 0 ? 0 : std::min(anchor_, current_);
}

qsizetype TRecordView::selectionLast() const
{
    return anchor_ < 0 ? -1 : std::max(anchor_, current_);
}

void TRecordView::selectLines(qsizetype anchor, qsizetype current)
{
    const qsizetype count = lineCount();
    if (count == 0) {
        anchor_ = current_ = -1;
    } else {
        // Both ends are clamped into range, so callers may pass values such as a page step past
        // the end.
        anchor_ = std::clamp<qsizetype>(anchor, 0, count - 1);
        current_ = std::clamp<qsizetype>(current, 0, count - 1);
    }
    viewport()->update();
}

void TRecordView::selectAll()
{
    // On an empty store this passes -1, and selectLines then leaves no selection.
    selectLines(0, lineCount() - 1);
}

void TRecordView::clearSelection()
{
    anchor_ = current_ = -1;
    viewport()->update();
}

QString TRecordView::selectedText() const
{
    if (!lines_ || !hasSelection())
        return QString();
    return QString::fromUtf8(lines_->joined("\n", selectionFirst(), selectionLast()));
}

void TRecordView::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

qsizetype TRecordView::lineAt(const QPoint& viewportPos) const
{
    const qsizetype line = firstVisibleLine() + std::max(0, viewportPos.y()) / lineHeight();
    // On an empty store this returns 0, which is no line at all; callers check the count first.
    return std::clamp<qsizetype>(line, 0, std::max<qsizetype>(0, lineCount() - 1));
}

QRect TRecordView::lineRect(qsizetype line) const
{
    const qsizetype first = firstVisibleLine();
    // Lines outside the page of whole lines give an empty rect, including the partly shown line
    // below it.
    if (line < first || line >= first + visibleLineCount() || line >= lineCount())
        return QRect();
    // Global coordinates, which is what accessibility geometry uses.
    const QPoint topLeft = viewport()->mapToGlobal(QPoint(0, int(line - first) * lineHeight()));
    return QRect(topLeft, QSize(viewport()->width(), lineHeight()));
}

void TRecordView::ensureVisible(qsizetype line)
{
    QScrollBar* vertical = verticalScrollBar();
    if (line < vertical->value())
        vertical->setValue(int(line));
    else if (line >= vertical->value() + visibleLineCount())
        vertical->setValue(int(line - visibleLineCount() + 1));
}

void TRecordView::moveCurrent(qsizetype line, bool extend)
{
    if (lineCount() == 0)
        return;
    line = std::clamp<qsizetype>(line, 0, lineCount() - 1);
    // Without extend, or with no anchor yet, the anchor moves with the line and one line is
    // selected; with extend the existing anchor stays.
    selectLines(extend && anchor_ >= 0 ? anchor_ : line, line);
    ensureVisible(line);
}

void TRecordView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int height = lineHeight();
    const int ascent = fontMetrics().ascent();
    // Lines start at the margin and move left by the horizontal scroll value in pixels.
    const int x = kMargin - horizontalScrollBar()->value();
    const qsizetype first = firstVisibleLine();
    // One line more than fits is drawn, so a partly visible bottom line is painted too.
    const qsizetype last = std::min(lineCount(), first + visibleLineCount() + 1);
    const qsizetype selFirst = selectionFirst();
    const qsizetype selLast = selectionLast();
    const QPalette& colours = palette();
    for (qsizetype line = first; line < last; ++line) {
        const int y = int(line - first) * height;
        const bool selected = line >= selFirst && line <= selLast;
        if (selected)
            painter.fillRect(QRect(0, y, viewport()->width(), height), colours.highlight());
        painter.setPen(selected ? colours.color(QPalette::HighlightedText) : colours.color(QPalette::Text));
        // lines_ cannot be null here: with no store lineCount() is 0, so last is 0 and the loop
        // does not run.
        painter.drawText(x, y + ascent, lines_->line(line));
    }
}

void TRecordView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The page sizes of both bars depend on the viewport's size.
    updateScrollRanges();
}

void TRecordView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // Line height and digit width come from the font, so the ranges change with it.
    if (event->type() == QEvent::FontChange)
        updateScrollRanges();
}

void TRecordView::scrollContentsBy(int, int)
{
    // The vertical bar counts lines, not pixels: draw afresh.
    viewport()->update();
}

void TRecordView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || lineCount() == 0)
        return;
    const qsizetype line = lineAt(event->position().toPoint());
    moveCurrent(line, event->modifiers() & Qt::ShiftModifier);
}

void TRecordView::mouseMoveEvent(QMouseEvent* event)
{
    // A drag only extends a selection that a press has started.
    if (!(event->buttons() & Qt::LeftButton) || anchor_ < 0)
        return;
    // Dragging past the top or bottom edge scrolls on.
    const int y = event->position().toPoint().y();
    qsizetype line = lineAt(event->position().toPoint());
    // Above the top, the line before the first visible one is chosen, so each move scrolls up by
    // one line. Below the bottom, lineAt already gives a line past the page, and ensureVisible
    // scrolls to it.
    if (y < 0)
        line = std::max<qsizetype>(0, firstVisibleLine() - 1);
    moveCurrent(line, true);
}

void TRecordView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // With no current line, the keys act from the top visible line.
    const qsizetype current = current_ < 0 ? firstVisibleLine() : current_;
    switch (event->key()) {
    case Qt::Key_Up:
        moveCurrent(current - 1, extend);
        return;
    case Qt::Key_Down:
        // With no current line, Down selects the top visible line itself rather than the one below
        // it.
        moveCurrent(current_ < 0 ? current : current + 1, extend);
        return;
    case Qt::Key_PageUp:
        moveCurrent(current - visibleLineCount(), extend);
        return;
    case Qt::Key_PageDown:
        moveCurrent(current + visibleLineCount(), extend);
        return;
    case Qt::Key_Home:
        // Ctrl+Home goes to the first line; plain Home only scrolls to the left edge.
        if (event->modifiers() & Qt::ControlModifier)
            moveCurrent(0, extend);
        else
            horizontalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier)
            moveCurrent(lineCount() - 1, extend);
        else
            horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}
