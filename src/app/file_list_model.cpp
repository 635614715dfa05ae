/*
 * A table model over a list of rows, each holding a path, a status text and a serial id. Ids come
 * from nextId_, which only grows, so an id is never given twice, not even after setFiles or clear.
 * Every change goes through the model's begin/end notifications or dataChanged, so attached views
 * and selections follow it. rowOf maps an id back to its current row by a linear search.
 */
#include "file_list_model.h"

#include <algorithm>

FileListModel::FileListModel(QObject* parent)
    : QAbstractTableModel(parent), statusTitle_(tr("Status")) {}

void FileListModel::setFiles(const QStringList& paths, const QString& status) {
    beginResetModel();
    rows_.clear();
    // Ids continue from nextId_ across resets, so an id kept from a cleared list never matches a
    // new row.
    for (const QString& path : paths) rows_.append({path, status, nextId_++});
    endResetModel();
}

QList<quint64> FileListModel::appendFiles(const QStringList& paths, const QString& status) {
    QList<quint64> ids;
    if (paths.isEmpty()) return ids;
    // The new rows run from count() to count()+n-1, e.g. 3 rows plus 2 paths insert rows 3 and 4.
    beginInsertRows({}, count(), count() + static_cast<int>(paths.size()) - 1);
    for (const QString& path : paths) {
        ids << nextId_;
        rows_.append({path, status, nextId_++});
    }
    endInsertRows();
    return ids;
}

void FileListModel::clear() { setFiles({}, {}); }

void FileListModel::removeRowList(QList<int> rows) {
    // Sorted high to low with repeats dropped, so removing one block never shifts the rows of a
    // block still to come. {2,5,3,5,4} becomes {5,4,3,2}, a single block from 2 to 5. {7,3,2}
    // removes 7 first, then 2 to 3.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the bottom up, a run of neighbours at a time.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] - 1) ++j;
        const int first = rows[j], last = rows[i];
        // A block that lies outside the list is skipped rather than removed.
        if (first >= 0 && last < count()) {
            beginRemoveRows({}, first, last);
            rows_.remove(first, last - first + 1);
            endRemoveRows();
        }
        i = j + 1;
    }
}

int FileListModel::rowOf(quint64 id) const {
    for (int r = 0; r < count(); ++r)
        if (rows_[r].id == id) return r;
    return -1;
}

void FileListModel::setStatus(int row, const QString& text) {
    // An unchanged text emits nothing, so repeated reports cost no repaint.
    if (rows_[row].status == text) return;
    rows_[row].status = text;
    const QModelIndex cell = index(row, StatusColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void FileListModel::setStatusTitle(const QString& title) {
    statusTitle_ = title;
    // Only the status column's header is announced as changed; the path title is fixed.
    emit headerDataChanged(Qt::Horizontal, StatusColumn, StatusColumn);
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    // Only the display role carries text; every other role gets an empty QVariant.
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    const Row& row = rows_.at(index.row());
    // Any column other than the path column answers the status.
    return index.column() == PathColumn ? row.path : row.status;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == PathColumn ? tr("File") : statusTitle_;
}
