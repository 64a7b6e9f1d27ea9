/*
 * Logs every dialog the code under test opens and answers it from the test's queues. Each box goes
 * through log, which records it in shown and then runs whileOpen while it stands. Answering
 * methods take the front of their own queue, or, with that queue empty, note the call in
 * unexpectedCalls and return the No or Cancel value. Non-blocking boxes go through open, which
 * closes them at once or, with keepOpen, keeps their close callback for closeOpenBoxes.
 */
#include "support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QDialog>

void ScriptedDialogs::deliverPosted()
{
    // One pass delivers only what was posted before it began; what it posts
    // waits for the next. A box is at most a few hops from the action (a
    // queued report, then the box's own post).
    constexpr int kPasses = 4;
    // In the usual chain, an action posts a report, pass one delivers it, the report's handler
    // posts the box, and pass two opens it; passes three and four are spare. A longer chain of
    // posts would leave its box out of shown.
    for (int pass = 0; pass < kPasses; ++pass)
        QCoreApplication::sendPostedEvents();
}

const std::vector<ScriptedDialogs::Shown>& ScriptedDialogs::shownNow()
{
    deliverPosted();
    // The reference is good only until the next box is logged, since push_back may reallocate the
    // vector.
    return shown;
}

QStringList ScriptedDialogs::texts(const QString& kind)
{
    QStringList result;
    for (const Shown& box : shownNow())
        if (box.kind == kind)
            result << box.text;
    return result;
}

void ScriptedDialogs::log(Shown box)
{
    // The box is logged before whileOpen runs, so whileOpen sees it as shown.back(), and any box
    // opened from whileOpen lands after it.
    shown.push_back(std::move(box));
    // The box is open now: what the test does here happens while it stands, as
    // a user's clicks would (for a blocking box, inside the handler that
    // opened it).
    if (whileOpen)
        whileOpen(shown.back());
}

void ScriptedDialogs::clear()
{
    shown.clear();
    // Answer queues, whileOpen and the closers of standing boxes are kept; only the log and the
    // failure list are emptied.
    unexpectedCalls.clear();
}

void ScriptedDialogs::showError(QWidget*, const QString& text)
{
    log({QStringLiteral("error"), text, Icon::Error, {}, {}});
}

void ScriptedDialogs::showInformation(QWidget*, const QString& text)
{
    log({QStringLiteral("information"), text, Icon::Information, {}, {}});
}

bool ScriptedDialogs::askYesNo(QWidget*, const QString& text, Icon icon)
{
    log({QStringLiteral("question"), text, icon, {}, {}});
    // An unscripted question counts as a failure and answers No, so the code under test takes its
    // refusing path.
    if (yesNoAnswers.empty()) {
        unexpectedCalls << QStringLiteral("question: ") + text;
        return false;
    }
    // Answers are used in order: a test that queues true then false answers the first question Yes
    // and the second No.
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

void ScriptedDialogs::showException(QWidget*, const QString& message)
{
    log({QStringLiteral("exception"), message, Icon::Error, {}, {}});
}

void ScriptedDialogs::open(Shown box, std::function<void()> closed)
{
    // The box is marked non-blocking whatever the caller passed, so tests can tell these from the
    // modal boxes.
    box.blocking = false;
    log(std::move(box));
    // A missing callback becomes a no-op, so both the immediate close and closeOpenBoxes can call
    // it without a check.
    if (!closed)
        closed = [] {};
    if (keepOpen)
        closers_.push_back(std::move(closed));
    else
        closed();
}

void ScriptedDialogs::closeOpenBoxes()
{
    while (!closers_.empty()) {
        // The closer is popped before it runs, so a closer that opens another box while keepOpen
        // is set has that box queued and closed by this same loop.
        const std::function<void()> closed = std::move(closers_.front());
        closers_.pop_front();
        closed();
    }
}

void ScriptedDialogs::openError(QWidget*, const QString& text, std::function<void()> closed)
{
    open({QStringLiteral("error"), text, Icon::Error, {}, {}}, std::move(closed));
}

void ScriptedDialogs::openException(QWidget*, const QString& message, std::function<void()> closed)
{
    open({QStringLiteral("exception"), message, Icon::Error, {}, {}}, std::move(closed));
}

QString ScriptedDialogs::getOpenFileName(QWidget*, const QString& title, const QString& filter)
{
    log({QStringLiteral("open"), title, Icon::Information, filter, {}});
    // An unscripted file dialog returns an empty string, the same as a scripted Cancel.
    if (fileAnswers.empty()) {
        unexpectedCalls << QStringLiteral("open: ") + title;
        return QString();
    }
    const QString answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

QString ScriptedDialogs::getSaveFileName(QWidget*, const QString& title, const QString& filter,
                                         const QString& defaultSuffix)
{
    log({QStringLiteral("save"), title, Icon::Information, filter, defaultSuffix});
    if (fileAnswers.empty()) {
        unexpectedCalls << QStringLiteral("save: ") + title;
        return QString();
    }
    const QString answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

bool ScriptedDialogs::execPrintDialog(QWidget*, QPrinter&)
{
    log({QStringLiteral("print"), QString(), Icon::Information, {}, {}});
    if (printAnswers.empty()) {
        unexpectedCalls << QStringLiteral("print");
        return false;
    }
    const bool answer = printAnswers.front();
    printAnswers.pop_front();
    return answer;
}

int ScriptedDialogs::execDialog(QDialog& dialog)
{
    log({QStringLiteral("dialog"), dialog.windowTitle(), Icon::Information, {}, {}});
    // An unscripted dialog is rejected; otherwise the script gets the live dialog, can fill its
    // fields, and what it returns becomes the exec result.
    if (dialogScripts.empty()) {
        unexpectedCalls << QStringLiteral("dialog: ") + dialog.windowTitle();
        return QDialog::Rejected;
    }
    auto script = std::move(dialogScripts.front());
    dialogScripts.pop_front();
    return script(dialog);
}
