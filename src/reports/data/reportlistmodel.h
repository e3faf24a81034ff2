#pragma once

#include "model/reportrecords.h"

#include <QAbstractListModel>
#include <QList>
#include <optional>

// The report list's rows: the four sections in order, each a heading followed by its definitions in
// the order given, or by the "定制报表" button when it holds none.
class ReportListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { heading, definition, create };
    enum Roles { KindRole = Qt::UserRole + 1, IdRole, TypeRole };

    using QAbstractListModel::QAbstractListModel;

    void setDefinitions(const QList<ReportFilter> &definitions);
    const QList<ReportFilter> &definitions() const { return m_definitions; }
    // Takes every definition of that id out of the rows.
    void removeDefinition(const QString &id);

    Kind kind(const QModelIndex &index) const;
    // The definition of a definition row.
    std::optional<ReportFilter> definition(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        Kind kind;
        int section;
        int definition = -1;
    };
    void rebuild();

    QList<ReportFilter> m_definitions;
    QList<Row> m_rows;
};
