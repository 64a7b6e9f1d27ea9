#pragma once

#include "app/Dialogs.h"

#include <QStringList>

#include <deque>
#include <functional>

// The dialog seam with the user's answers scripted by the test. Every box shown
// is logged; an answer that was not scripted is a test failure (reported through
// unexpected()) and then behaves like No / Cancel.
//
// The boxes for what happens by itself (TEventBoxes) open on the next turn of
// the event loop, not inside the action that caused them. `shown` holds what
// has opened so far; shownNow() and texts() first deliver the posted events,
// so that "no box" after an action also means no box on its way.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString kind; // "error", "information", "question", "exception", "open", "save", "print", "dialog"
        QString text; // the message, or the title of a file dialog
        Icon icon = Icon::Information;
        QString filter; // file dialogs
        QString suffix; // save dialog
        bool blocking = true; // false: opened by openError/openException
    };

    // What has opened so far; a box still posted is not in it yet. Read it
    // directly only to check that something did not open inside an action.
    std::vector<Shown> shown;
    std::deque<bool> yesNoAnswers;
    std::deque<QString> fileAnswers; // empty string = Cancel
    std::deque<bool> printAnswers;
    std::deque<std::function<int(QDialog&)>> dialogScripts;
    QStringList unexpectedCalls;
    // Runs while each box is open, before it is answered (none: answered at once).
    std::function<void(const Shown&)> whileOpen;
    // Boxes that do not block (openError, openException) stay open until
    // closeOpenBoxes(), as a user who leaves them standing; otherwise they are
    // closed as soon as they are shown.
    bool keepOpen = false;

    // How many non-blocking boxes stand open; closes them all, oldest first.
    int openBoxes() const { return int(closers_.size()); }
    void closeOpenBoxes();

    // Delivers the events posted so far, and those they post in turn (a
    // handler's queued report that posts a box), so that boxes on their way
    // open. Runs no timers: the event loop's turn as far as boxes go.
    static void deliverPosted();
    // Every box shown, once the posted ones have opened.
    const std::vector<Shown>& shownNow();
    // The texts of the shown boxes of one kind, in order, once the posted
    // ones have opened.
    QStringList texts(const QString& kind);
    void clear();

    void showError(QWidget* parent, const QString& text) override;
    void showInformation(QWidget* parent, const QString& text) override;
    bool askYesNo(QWidget* parent, const QString& text, Icon icon) override;
    void showException(QWidget* parent, const QString& message) override;
    void openError(QWidget* parent, const QString& text, std::function<void()> closed) override;
    void openException(QWidget* parent, const QString& message, std::function<void()> closed) override;
    QString getOpenFileName(QWidget* parent, const QString& title, const QString& filter) override;
    QString getSaveFileName(QWidget* parent, const QString& title, const QString& filter,
                            const QString& defaultSuffix) override;
    bool execPrintDialog(QWidget* parent, QPrinter& printer) override;
    int execDialog(QDialog& dialog) override;

private:
    void log(Shown box);
    void open(Shown box, std::function<void()> closed);

    std::deque<std::function<void()>> closers_;
};
