#include "user_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <memory>

QFileDialog* StandardDialogs::makeOpenDialog(QWidget* parent) {
    auto* dialog = new QFileDialog(parent, QCoreApplication::translate("StandardDialogs", "Select wav file"));
    dialog->setObjectName(QStringLiteral("openDialog"));
    dialog->setNameFilter(QCoreApplication::translate("StandardDialogs", "wave files (*.wav)"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDefaultSuffix(QStringLiteral("wav"));
    dialog->setDirectory(QDir::homePath());
    dialog->setSizeGripEnabled(true);
    return dialog;
}

std::optional<QStringList> StandardDialogs::chooseWaveFiles(QWidget* parent) {
    const std::unique_ptr<QFileDialog> dialog(makeOpenDialog(parent));
    if (!folder_.isEmpty()) dialog->setDirectory(folder_);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    folder_ = dialog->directory().absolutePath();
    return dialog->selectedFiles();
}

void StandardDialogs::showError(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QCoreApplication::translate("StandardDialogs", "Plenart"), text);
}
