// The runs recorded so far, newest first, with whether each can still be
// undone; one of them can be chosen for undo.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QPushButton;
class QTreeWidget;

struct EarlierRun {
    QString id;
    QString time;  // as recorded: 2026-12-14T21:15:00
    QString command;
    QString settings;
    int files = 0;
    int undoable = 0;  // files an undo would restore now
    bool undone = false;
    QString damage;  // why the record is not trusted; empty when sound
};

// Every recorded run of this user, read now.
QList<EarlierRun> ReadEarlierRuns();

// The command of a run in the window's words.
QString CommandName(const QString& command);

class EarlierRunsDialog : public QDialog {
    Q_OBJECT

public:
    EarlierRunsDialog(const QList<EarlierRun>& runs, QWidget* parent = nullptr);

signals:
    // The user asked for the undo of this run; the dialog has closed.
    void undoChosen(const QString& id);

private:
    void follow();
    void undoCurrent();

    QList<EarlierRun> runs_;
    QTreeWidget* list_;
    QPushButton* undo_;
};
