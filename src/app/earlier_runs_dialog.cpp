/*
 * Reads the recorded runs into rows the window can show, and lets the user pick one to undo.
 * ReadEarlierRuns turns each run record from the core into an EarlierRun whose texts are ready for
 * display. The dialog lists those runs one row per run, in the order given. The undo button is
 * enabled only while the current row's run still has files to restore. Rows are never reordered,
 * so row i and runs_[i] always describe the same run; follow and undoCurrent both depend on that.
 */
#include "earlier_runs_dialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "commands/undo.h"
#include "core_text.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

QString TimeText(const QString& recorded) {
    const QDateTime t = QDateTime::fromString(recorded, Qt::ISODate);
    // A recorded time that does not parse as ISO is shown exactly as recorded rather than hidden.
    return t.isValid() ? QLocale().toString(t, QLocale::ShortFormat) : recorded;
}

QString FilesText(int n) {
    // One file gets its own phrase; every other count, 0 included, takes the plural, e.g. "3
    // files".
    return n == 1 ? EarlierRunsDialog::tr("1 file") : EarlierRunsDialog::tr("%1 files").arg(n);
}

QString StateText(const EarlierRun& run) {
    // The order of the checks decides the text. A damaged record says so whatever else it holds,
    // and restorable files come before the undone flag. A run that was undone yet has 2 restorable
    // files reads "Can be undone (2 files)".
    if (!run.damage.isEmpty()) return EarlierRunsDialog::tr("Record damaged: %1").arg(run.damage);
    if (run.undoable > 0) return EarlierRunsDialog::tr("Can be undone (%1)").arg(FilesText(run.undoable));
    if (run.undone) return EarlierRunsDialog::tr("Undone");
    return EarlierRunsDialog::tr("Cannot be undone");
}

}  // namespace

QList<EarlierRun> ReadEarlierRuns() {
    QList<EarlierRun> runs;
    for (const std::string& id : plenart::ListRuns()) {
        const plenart::RunRecordData data = plenart::ReadRun(id);
        EarlierRun run;
        run.id = Text(id);
        run.time = Text(data.time);
        run.command = Text(data.command);
        run.settings = Text(data.settings);
        // The count is every entry of the record, whether or not it can still be restored.
        run.files = static_cast<int>(data.entries.size());
        run.undone = data.undone;
        // CoreText gives an empty string for an empty message, so a sound record leaves damage
        // empty.
        run.damage = CoreText(data.damage);
        // A damaged record keeps undoable at 0, so the dialog never offers it for undo.
        if (data.damage.empty()) run.undoable = static_cast<int>(plenart::UndoableFiles(data));
        runs.append(run);
    }
    return runs;
}

QString CommandName(const QString& command) {
    // Only the two known commands are translated; any other name is shown as recorded.
    if (command == QLatin1String("Normalize")) return EarlierRunsDialog::tr("Normalize");
    if (command == QLatin1String("Compress")) return EarlierRunsDialog::tr("Compress");
    return command;
}

EarlierRunsDialog::EarlierRunsDialog(const QList<EarlierRun>& runs, QWidget* parent)
    : QDialog(parent), runs_(runs), list_(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("earlierRunsDialog"));
    setWindowTitle(tr("Earlier runs"));
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(tr("&Runs, newest first:"), this);
    caption->setBuddy(list_);
    layout->addWidget(caption);

    list_->setObjectName(QStringLiteral("runList"));
    list_->setAccessibleName(tr("Earlier runs"));
    list_->setAccessibleDescription(tr("Each run's time, command, file count and whether it can be undone"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setHeaderLabels({tr("Time"), tr("Command"), tr("Files"), tr("Undo")});
    // Items are added in runs_ order and the tree is not sorted here, which keeps the top-level
    // index equal to the index in runs_.
    for (const EarlierRun& run : runs_) {
        auto* item = new QTreeWidgetItem(list_, {TimeText(run.time), CommandName(run.command),
                                                 QString::number(run.files), StateText(run)});
        // The run's settings show as the hint of the Command column.
        item->setToolTip(1, run.settings);
        // Column 2 is the file count, right-aligned so digits line up.
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (int c = 0; c < list_->columnCount(); ++c) list_->resizeColumnToContents(c);
    list_->setMinimumWidth(520);
    layout->addWidget(list_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    undo_ = buttons->addButton(tr("&Undo this run"), QDialogButtonBox::ActionRole);
    undo_->setObjectName(QStringLiteral("undoRunButton"));
    undo_->setAccessibleName(tr("Undo this run"));
    undo_->setAccessibleDescription(tr("Put back the originals of the chosen run"));
    // Disabled until follow finds a current row whose run can be undone.
    undo_->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(undo_, &QPushButton::clicked, this, &EarlierRunsDialog::undoCurrent);
    // Connected before the first row is made current below, so follow runs for that row and sets
    // the button.
    connect(list_, &QTreeWidget::currentItemChanged, this, &EarlierRunsDialog::follow);
    // Enter or a double click on a row asks for the same undo as the button.
    connect(list_, &QTreeWidget::itemActivated, this, &EarlierRunsDialog::undoCurrent);
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
    list_->setFocus();
}

void EarlierRunsDialog::follow() {
    // indexOfTopLevelItem gives -1 when there is no current item, which both slots treat as
    // nothing chosen.
    const int i = list_->indexOfTopLevelItem(list_->currentItem());
    undo_->setEnabled(i >= 0 && runs_[i].undoable > 0);
}

void EarlierRunsDialog::undoCurrent() {
    const int i = list_->indexOfTopLevelItem(list_->currentItem());
    // Also stops an activated row whose run cannot be undone, since activation bypasses the
    // button's disabled state.
    if (i < 0 || runs_[i].undoable <= 0) return;
    const QString id = runs_[i].id;
    // The id is taken first. accept closes the dialog before undoChosen goes out.
    accept();
    emit undoChosen(id);
}
