// The window's modal dialogs, behind one small interface so that another
// implementation can answer them (tests do).
#pragma once

#include <QStringList>
#include <optional>

class QFileDialog;
class QWidget;

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // The wave files the user chose, or nothing when cancelled.
    virtual std::optional<QStringList> chooseWaveFiles(QWidget* parent) = 0;
    // An error that ended what the user asked for.
    virtual void showError(QWidget* parent, const QString& text) = 0;
};

// The system's open dialog and a critical message box captioned "Plenart".
class StandardDialogs : public UserDialogs {
public:
    std::optional<QStringList> chooseWaveFiles(QWidget* parent) override;
    void showError(QWidget* parent, const QString& text) override;

    // The open dialog as chooseWaveFiles shows it.
    static QFileDialog* makeOpenDialog(QWidget* parent);

private:
    QString folder_;  // where the last choice was made
};
