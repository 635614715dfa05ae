// The files of a batch: one row per file, its path and its status text,
// rows counted from 0 in the order of loading. Each row keeps an id for its
// whole life, so that a report about it finds it after rows above it went.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

class FileListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { PathColumn, StatusColumn, ColumnCount };

    explicit FileListModel(QObject* parent = nullptr);

    // Replaces the list; every row starts with the same status.
    void setFiles(const QStringList& paths, const QString& status);
    // Adds rows at the end; answers the ids of the new rows.
    QList<quint64> appendFiles(const QStringList& paths, const QString& status);
    void clear();
    // Removes these rows (any order, repeats allowed).
    void removeRowList(QList<int> rows);

    int count() const { return static_cast<int>(rows_.size()); }
    QString path(int row) const { return rows_.at(row).path; }
    QString status(int row) const { return rows_.at(row).status; }
    quint64 id(int row) const { return rows_.at(row).id; }
    // The row of this id, or -1 once it is gone.
    int rowOf(quint64 id) const;
    void setStatus(int row, const QString& text);

    QString statusTitle() const { return statusTitle_; }
    void setStatusTitle(const QString& title);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        QString path;
        QString status;
        quint64 id;
    };
    QList<Row> rows_;
    QString statusTitle_;
    quint64 nextId_ = 1;
};
