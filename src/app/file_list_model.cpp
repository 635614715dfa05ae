#include "file_list_model.h"

FileListModel::FileListModel(QObject* parent)
    : QAbstractTableModel(parent), statusTitle_(tr("Status")) {}

void FileListModel::setFiles(const QStringList& paths, const QString& status) {
    beginResetModel();
    rows_.clear();
    for (const QString& path : paths) rows_.append({path, status});
    endResetModel();
}

void FileListModel::clear() { setFiles({}, {}); }

void FileListModel::setStatus(int row, const QString& text) {
    rows_[row].status = text;
    const QModelIndex cell = index(row, StatusColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void FileListModel::setStatusTitle(const QString& title) {
    statusTitle_ = title;
    emit headerDataChanged(Qt::Horizontal, StatusColumn, StatusColumn);
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    const Row& row = rows_.at(index.row());
    return index.column() == PathColumn ? row.path : row.status;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == PathColumn ? tr("File") : statusTitle_;
}
