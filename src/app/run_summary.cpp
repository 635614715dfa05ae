/*
 * Counts the outcomes of a batch run and turns them into one status line. count takes one outcome
 * per file, stop marks an early end, and the header's inline methods count the originals kept in
 * the Trash and the files changed. text only reads these counters, so it may be called at any
 * point of a run.
 */
#include "run_summary.h"

#include <QStringList>

// Missing, Unopenable, Failed and Interrupted add to no counter, but they are still part of
// files_, so the parts of text need not add up to the total.
void RunSummary::count(plenart::FileOutcome::Kind kind) {
    using Kind = plenart::FileOutcome::Kind;
    switch (kind) {
        case Kind::Done: ++done_; break;
        case Kind::Silent: ++silent_; break;
        case Kind::NoAudio: ++noAudio_; break;
        case Kind::Refused: ++refused_; break;
        case Kind::SameFile: ++sameFile_; break;
        case Kind::NotKept: ++notKept_; break;
        case Kind::Missing:
        case Kind::Unopenable:
        case Kind::Failed:
        case Kind::Interrupted: break;
    }
}

void RunSummary::stop(const QString& why) {
    stopped_ = true;
    stopWhy_ = why;
}

namespace {
// Plain English numbers without a translation loaded: "1 file", "2 files".
QString Files(int n) {
    return n == 1 ? RunSummary::tr("1 file") : RunSummary::tr("%1 files").arg(n);
}
}  // namespace

QString RunSummary::text() const {
    // Said only when it holds for every file the run changed.
    const QString trash = kept_ == 0 || kept_ != changed_ ? QString()
                          : kept_ == 1 ? tr("; the original is in the Trash")
                                       : tr("; originals are in the Trash");
    // A stop replaces the per-kind breakdown; with an empty why the run was stopped between files,
    // e.g. "Run stopped, 3 files not processed".
    if (stopped_ && stopWhy_.isEmpty()) return tr("Run stopped, %1 not processed").arg(Files(notProcessed_)) + trash;
    if (stopped_)
        return tr("%1. Run stopped, %2 not processed").arg(stopWhy_, Files(notProcessed_)) + trash;
    QStringList parts;
    if (done_)
        parts << (command_ == plenart::Command::Normalize ? tr("%1 normalised") : tr("%1 compressed"))
                     .arg(done_);
    if (silent_) parts << tr("%1 silent").arg(silent_);
    if (noAudio_) parts << tr("%1 without audio data").arg(noAudio_);
    if (refused_) parts << tr("%1 refused").arg(refused_);
    if (sameFile_) parts << tr("%1 same as an earlier row").arg(sameFile_);
    if (notKept_) parts << tr("%1 left unchanged (original cannot be kept)").arg(notKept_);
    // When no kind was counted, e.g. every file Missing, only the total is given, as in "5 files".
    if (parts.isEmpty()) return Files(files_) + trash;
    return tr("%1: %2").arg(Files(files_), parts.join(QStringLiteral(", "))) + trash;
}
