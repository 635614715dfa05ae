/*
 * Implements the standard dialogs behind UserDialogs: a multi-file open dialog for .wav files, a
 * folder chooser, a critical error box, the About box and opening a URL on the desktop. The open
 * and folder dialogs both start in LastFolder, and only an accepted choice calls RememberFolder,
 * so cancelling never moves the remembered folder. The folder is kept in the default QSettings
 * store under one key, shared by both dialogs.
 */
#include "user_dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <memory>

namespace {
const QString kFolderKey = QStringLiteral("files/lastFolder");
}

QString LastFolder() {
    const QString folder = QSettings().value(kFolderKey).toString();
    // A stored folder that has since been removed or is no longer a directory, or none stored yet,
    // falls back to the home folder.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

// Written to the same default QSettings store that LastFolder reads, under the same key.
void RememberFolder(const QString& folder) { QSettings().setValue(kFolderKey, folder); }

QFileDialog* StandardDialogs::makeOpenDialog(QWidget* parent) {
    auto* dialog = new QFileDialog(parent, QCoreApplication::translate("StandardDialogs", "Select wav file"));
    dialog->setObjectName(QStringLiteral("openDialog"));
    dialog->setNameFilter(QCoreApplication::translate("StandardDialogs", "wave files (*.wav)"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDefaultSuffix(QStringLiteral("wav"));
    dialog->setDirectory(LastFolder());
    dialog->setSizeGripEnabled(true);
    return dialog;
}

std::optional<QStringList> StandardDialogs::chooseWaveFiles(QWidget* parent) {
    // The dialog is deleted on return, accepted or not, instead of staying alive as a child of
    // parent.
    const std::unique_ptr<QFileDialog> dialog(makeOpenDialog(parent));
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    // Remembers the folder the dialog was showing when accepted, not the folder of each chosen
    // file.
    RememberFolder(dialog->directory().absolutePath());
    return dialog->selectedFiles();
}

std::optional<QString> StandardDialogs::chooseFolder(QWidget* parent) {
    const QString folder = QFileDialog::getExistingDirectory(
        parent, QCoreApplication::translate("StandardDialogs", "Select a folder of wave files"), LastFolder());
    // getExistingDirectory answers an empty string when cancelled, so empty means no choice and
    // nothing is remembered.
    if (folder.isEmpty()) return std::nullopt;
    RememberFolder(folder);
    return folder;
}

void StandardDialogs::showError(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QCoreApplication::translate("StandardDialogs", "Plenart"), text);
}

void StandardDialogs::showAbout(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::about(parent, title, text);
}

bool StandardDialogs::openDocument(const QUrl& url) { return QDesktopServices::openUrl(url); }
