/*
 * Implements the Dialogs interface with real Qt boxes and dialogs. The show, ask and exec calls
 * run modally and return the user's answer. The open calls create a heap box that deletes itself
 * once closed and calls back from its finished signal, while the caller goes on at once. The file
 * dialogs give the first selected path, or an empty string when cancelled.
 */
#include "app/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

void QtDialogs::showError(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QStringLiteral("Error"), text, QMessageBox::Ok);
}

void QtDialogs::showInformation(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, QStringLiteral("Information"), text, QMessageBox::Ok);
}

bool QtDialogs::askYesNo(QWidget* parent, const QString& text, Icon icon)
{
    // Only Icon::Warning gives the warning icon and title; every other icon gives the question
    // icon and "Confirm".
    const bool warning = icon == Icon::Warning;
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question,
                    warning ? QStringLiteral("Warning") : QStringLiteral("Confirm"), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Anything but Yes gives false, including closing the box some other way.
    return box.exec() == QMessageBox::Yes;
}

void QtDialogs::showException(QWidget* parent, const QString& message)
{
    // Titled with the program's name ("Quintara"), as the framework's exception box is.
    QMessageBox::critical(parent, QApplication::applicationName(), message, QMessageBox::Ok);
}

namespace {

// A box that deletes itself once closed and tells closed; open() returns at once.
void OpenBox(QWidget* parent, const QString& title, const QString& text, std::function<void()> closed)
{
    // On the heap because open() returns before the user answers; WA_DeleteOnClose frees it.
    auto* box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is the context object, so the connection ends with it; an empty callback is skipped.
    QObject::connect(box, &QDialog::finished, box, [closed = std::move(closed)] {
        if (closed)
            closed();
    });
    // open() shows the box window-modal and returns at once.
    box->open();
}

} // namespace

void QtDialogs::openError(QWidget* parent, const QString& text, std::function<void()> closed)
{
    OpenBox(parent, QStringLiteral("Error"), text, std::move(closed));
}

void QtDialogs::openException(QWidget* parent, const QString& message, std::function<void()> closed)
{
    // Titled with the application name, like showException.
    OpenBox(parent, QApplication::applicationName(), message, std::move(closed));
}

QString QtDialogs::getOpenFileName(QWidget* parent, const QString& title, const QString& filter)
{
    QFileDialog dialog(parent, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // A cancelled dialog, or an accepted one with nothing selected, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString QtDialogs::getSaveFileName(QWidget* parent, const QString& title, const QString& filter,
                                   const QString& defaultSuffix)
{
    QFileDialog dialog(parent, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // The overwrite question is the dialog's own (on by default).
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

bool QtDialogs::execPrintDialog(QWidget* parent, QPrinter& printer)
{
    // The dialog writes the user's choices into printer.
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

int QtDialogs::execDialog(QDialog& dialog)
{
    // The dialog's own result code, e.g. QDialog::Accepted or QDialog::Rejected.
    return dialog.exec();
}
