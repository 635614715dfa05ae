// What a batch run did, counted as it goes, and the status line it ends with.
#pragma once

#include <QCoreApplication>
#include <QString>

#include "commands/file_commands.h"

class RunSummary {
    Q_DECLARE_TR_FUNCTIONS(RunSummary)

public:
    RunSummary(plenart::Command command, int files) : command_(command), files_(files) {}

    void count(plenart::FileOutcome::Kind kind);
    // The run ended early; why names the file, or is empty when the run was
    // stopped between two files.
    void stop(const QString& why);
    // How many files got no outcome.
    void setNotProcessed(int files) { notProcessed_ = files; }
    bool stopped() const { return stopped_; }
    // One more original kept in the desktop's Trash.
    void keptInTrash() { ++kept_; }
    // One more file replaced or rewritten in place.
    void changedFile() { ++changed_; }

    // "12 files: 10 normalised, 1 silent, 1 refused", or for a stopped run
    // the file, the reason and how many files were not processed.
    QString text() const;

private:
    plenart::Command command_;
    int files_;
    int done_ = 0, silent_ = 0, noAudio_ = 0, refused_ = 0, sameFile_ = 0, notKept_ = 0, kept_ = 0, changed_ = 0;
    bool stopped_ = false;
    int notProcessed_ = 0;
    QString stopWhy_;
};
