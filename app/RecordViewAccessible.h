#pragma once

#include <QAccessibleWidget>
#include <QHash>

class TRecordView;

// What a screen reader sees of the record table: a table of one column whose
// rows are the record's lines. A row's interface is made only when a screen
// reader asks for that row, and kept until the lines are replaced, as Qt's item
// views do: a month of recording has 1.3 million lines, and none of them costs
// anything until it is asked for.
class TRecordViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TRecordViewAccessible(TRecordView* view);
    ~TRecordViewAccessible() override;

    // ---- QAccessibleInterface ----
    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // ---- QAccessibleTableInterface ----
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    // The selected rows that are in sight: a selection may hold every line.
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override { return 1; }
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // How many row interfaces exist now.
    qsizetype rowInterfaceCount() const { return rows_.size(); }
    // The lines were replaced: every row interface goes.
    void dropRows();

private:
    friend class TRecordView;
    TRecordView* view() const { return view_; }
    // The view is being destroyed: Qt deletes this interface only afterwards,
    // when the object is no longer a TRecordView.
    void viewGone();

    TRecordView* view_;
    mutable QHash<int, QAccessible::Id> rows_;
};

// Makes Qt's accessibility use TRecordViewAccessible for every TRecordView.
// Done once, by the first view made.
void InstallRecordViewAccessibility();
