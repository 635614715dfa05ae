// The window's modal dialogs and its ways out to the desktop, behind one
// small interface so that another implementation can answer them (tests do).
#pragma once

#include <QStringList>
#include <QUrl>
#include <optional>

class QFileDialog;
class QWidget;

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // The wave files the user chose, or nothing when cancelled.
    virtual std::optional<QStringList> chooseWaveFiles(QWidget* parent) = 0;
    // A folder whose wave files the user wants, or nothing when cancelled.
    virtual std::optional<QString> chooseFolder(QWidget* /*parent*/) { return std::nullopt; }
    // An error that ended what the user asked for.
    virtual void showError(QWidget* parent, const QString& text) = 0;
    // The About box: title and rich text.
    virtual void showAbout(QWidget* /*parent*/, const QString& /*title*/, const QString& /*text*/) {}
    // Opens a local document in the desktop's viewer; false when none could.
    virtual bool openDocument(const QUrl& /*url*/) { return false; }
};

// The system's dialogs, and a critical message box captioned "Plenart". The
// folder of the last choice is remembered in the settings and the next
// dialog starts there.
class StandardDialogs : public UserDialogs {
public:
    std::optional<QStringList> chooseWaveFiles(QWidget* parent) override;
    std::optional<QString> chooseFolder(QWidget* parent) override;
    void showError(QWidget* parent, const QString& text) override;
    void showAbout(QWidget* parent, const QString& title, const QString& text) override;
    bool openDocument(const QUrl& url) override;

    // The open dialog as chooseWaveFiles shows it.
    static QFileDialog* makeOpenDialog(QWidget* parent);
};

// Where the open dialogs start: the folder of the last choice, kept in the
// settings, or the home folder.
QString LastFolder();
void RememberFolder(const QString& folder);
