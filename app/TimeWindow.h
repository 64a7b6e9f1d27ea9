#pragma once

#include <array>

class QAction;
class QActionGroup;
class QCheckBox;
class QMenu;
class QScrollBar;
class QWidget;
struct TChartSettings;
class TPlotChart;
class TRecord;

// The plot's time axis as the user moves it: the window's length from the
// frame menu, scrolling back through the record, and the whole record at once
// ("Whole record"), with the labels that fit the record's span.
class TTimeWindow {
public:
    // The controls of the form that move the time axis. The frame menu's
    // items in menu order: the index is the item's tag.
    struct TControls {
        QScrollBar* scrollBar = nullptr;
        QCheckBox* wholeRecord = nullptr;
        std::array<QAction*, 5> frameItems{};
    };
    // The frame menu is made here, owned by window.
    TTimeWindow(TPlotChart& chart, const TRecord& record, const TControls& controls, QWidget& window);

    // Start-up: the frame from the settings, the window, the labels.
    void Init(const TChartSettings& settings);
    // The frame menu, at the mouse.
    void PopupFrames();
    // A frame was chosen: the window keeps its newest end and takes the new length.
    void ChooseFrame(QAction* item);
    // "Whole record" was switched on or off.
    void WholeRecordClicked();
    // The scroll bar moved: the window moves by as much of the record.
    void Scrolled();
    // The day origin and the label pattern that fits the record's span.
    void UpdateLabels();
    // An emptied record: the window back at its start, the bar at the newest end.
    void StartOver();
    // A new record started its clock: the window ends at its start.
    void ForNewRecord();
    // A replaced record: the window ends at its last time.
    void ShowReplaced();
    // A new reading: the window moves on with it.
    void FollowLatest();

    [[nodiscard]] int frameIndex() const { return FrameIndex; }
    [[nodiscard]] double frameSpan() const { return FrameSpan; }
    [[nodiscard]] double viewMin() const { return ViewMin; }
    [[nodiscard]] double viewMax() const { return ViewMax; }
    [[nodiscard]] int scrollPos() const { return ScrollPos; }
    [[nodiscard]] QActionGroup* frameGroup() const { return FrameGroup; }

private:
    TPlotChart& Chart;
    const TRecord& Record;
    const TControls Controls;
    QMenu* FramePopup = nullptr;
    QActionGroup* FrameGroup = nullptr;

    int FrameIndex = 1;
    double FrameSpan = 0;
    double ViewMin = 0;
    double ViewMax = 0;
    int ScrollPos = 100;
    // The time span of the scroll bar's full travel, taken when the thumb
    // leaves the newest data and held until it is back, so that a move and
    // its reverse cancel while data arrive.
    double ScrollSpan = 0;
};
