/*
 * Binds each control a test uses to a typed lookup by object name, so a test writes
 * Form::RecordBtn(frm) instead of a string and a cast. Find searches the window's descendants with
 * findChild. A control that is missing, or present under another type, aborts the whole test
 * process with a message on stderr, so a renamed or retyped control fails at its first use instead
 * of as a null pointer later.
 */
#pragma once

// The main window's controls, found by the object names the form gives them:
// tests reach the window as a person would, through what it shows.

#include "app/RecordView.h"
#include "app/StatusBar.h"
#include "plot/PlotChart.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>

// The control of that name and type in the window; a test that names one the
// window lacks stops at once, naming it.
template <class T>
T* Find(const QObject& window, const char* name)
{
    // findChild searches recursively, so controls nested inside tabs and frames are found, and it
    // matches only objects that cast to T.
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found) {
        // The message uses the requested type's class name, for example "The window has no
        // QToolButton named RecordBtn". QVERIFY cannot be used here because this function returns
        // a pointer, so the process aborts instead, without running destructors.
        std::fprintf(stderr, "The window has no %s named %s\n", T::staticMetaObject.className(), name);
        std::abort();
    }
    return found;
}

namespace Form {
// Each call searches again, so after a fixture closes and remakes the window, the same helper
// returns the new control.
inline QToolButton* OpenGraphBtn(const QObject& w) { return Find<QToolButton>(w, "OpenGraphBtn"); }
inline QToolButton* SaveGraphBtn(const QObject& w) { return Find<QToolButton>(w, "SaveGraphBtn"); }
inline QToolButton* PrintBtn(const QObject& w) { return Find<QToolButton>(w, "PrintBtn"); }
inline QToolButton* CopyBtn(const QObject& w) { return Find<QToolButton>(w, "CopyBtn"); }
inline QToolButton* SettingsBtn(const QObject& w) { return Find<QToolButton>(w, "SettingsBtn"); }
inline QToolButton* AdaptersBtn(const QObject& w) { return Find<QToolButton>(w, "AdaptersBtn"); }
inline QProgressBar* ProgressBar(const QObject& w) { return Find<QProgressBar>(w, "ProgressBar"); }
inline QFrame* Panel4(const QObject& w) { return Find<QFrame>(w, "Panel4"); }
inline QFrame* Panel5(const QObject& w) { return Find<QFrame>(w, "Panel5"); }
// The temperature is shown by a label and a line edit of similar names; asking for either under
// the other's type aborts.
inline QLabel* lbTemp(const QObject& w) { return Find<QLabel>(w, "lbTemp"); }
inline QLineEdit* stTemp(const QObject& w) { return Find<QLineEdit>(w, "stTemp"); }
inline QLabel* lbSet(const QObject& w) { return Find<QLabel>(w, "lbSet"); }
inline QLineEdit* edSet(const QObject& w) { return Find<QLineEdit>(w, "edSet"); }
inline QPushButton* ChangeSetBtn(const QObject& w) { return Find<QPushButton>(w, "ChangeSetBtn"); }
inline QPushButton* ReadSetBtn(const QObject& w) { return Find<QPushButton>(w, "ReadSetBtn"); }
inline QLabel* StaticText1(const QObject& w) { return Find<QLabel>(w, "StaticText1"); }
inline QLabel* stAlarm(const QObject& w) { return Find<QLabel>(w, "stAlarm"); }
inline QLabel* stStable(const QObject& w) { return Find<QLabel>(w, "stStable"); }
// The tab pages are looked up as plain QWidget, so they match whatever widget class the form uses
// for them.
inline QTabWidget* Tabs(const QObject& w) { return Find<QTabWidget>(w, "Tabs"); }
inline QWidget* GraphTab(const QObject& w) { return Find<QWidget>(w, "GraphTab"); }
inline QWidget* ValTab(const QObject& w) { return Find<QWidget>(w, "ValTab"); }
inline QWidget* ConsoleTab(const QObject& w) { return Find<QWidget>(w, "ConsoleTab"); }
inline QWidget* ProgramTab(const QObject& w) { return Find<QWidget>(w, "ProgramTab"); }
inline QCheckBox* cbXAuto(const QObject& w) { return Find<QCheckBox>(w, "cbXAuto"); }
inline QScrollBar* ScrollBar(const QObject& w) { return Find<QScrollBar>(w, "ScrollBar"); }
inline QLabel* stYScale(const QObject& w) { return Find<QLabel>(w, "stYScale"); }
inline QCheckBox* cbYAuto(const QObject& w) { return Find<QCheckBox>(w, "cbYAuto"); }
// TrackBar is looked up as a QSlider, so a test drives it through setValue and the slider's own
// signals.
inline QSlider* TrackBar(const QObject& w) { return Find<QSlider>(w, "TrackBar"); }
inline QToolButton* RecordBtn(const QObject& w) { return Find<QToolButton>(w, "RecordBtn"); }
inline QToolButton* ClearBtn(const QObject& w) { return Find<QToolButton>(w, "ClearBtn"); }
inline QToolButton* StopFollowBtn(const QObject& w) { return Find<QToolButton>(w, "StopFollowBtn"); }
inline QToolButton* FrameBtn(const QObject& w) { return Find<QToolButton>(w, "FrameBtn"); }
inline QToolButton* CatchBtn(const QObject& w) { return Find<QToolButton>(w, "CatchBtn"); }
inline QLabel* CatchPnl(const QObject& w) { return Find<QLabel>(w, "CatchPnl"); }
// Memo and StatusBar are the program's own classes, and Find reads T::staticMetaObject, so each
// needs its own meta-object for the type match.
inline TRecordView* Memo(const QObject& w) { return Find<TRecordView>(w, "Memo"); }
inline QPlainTextEdit* edConsole(const QObject& w) { return Find<QPlainTextEdit>(w, "edConsole"); }
inline TStatusBar* StatusBar(const QObject& w) { return Find<TStatusBar>(w, "StatusBar"); }
// Actions are found like widgets, through the window's object tree; an action needs the window as
// an ancestor and its object name set.
inline QAction* OpenAction(const QObject& w) { return Find<QAction>(w, "OpenAction"); }
inline QAction* SaveAction(const QObject& w) { return Find<QAction>(w, "SaveAction"); }
inline QAction* PrintAction(const QObject& w) { return Find<QAction>(w, "PrintAction"); }
inline QAction* CopyAction(const QObject& w) { return Find<QAction>(w, "CopyAction"); }
// The items of the time window's menu, in menu order.
inline QAction* FramePopupItem(const QObject& w) { return Find<QAction>(w, "FramePopupItem"); }
// Each menu item has its own lookup, so a test triggers an item by name, not by its position in
// the menu.
inline QAction* N151(const QObject& w) { return Find<QAction>(w, "N151"); }
inline QAction* N301(const QObject& w) { return Find<QAction>(w, "N301"); }
inline QAction* N11(const QObject& w) { return Find<QAction>(w, "N11"); }
inline QAction* N21(const QObject& w) { return Find<QAction>(w, "N21"); }
} // namespace Form
