/*
 * Turns a flat list of report definitions into the rows of a sectioned list. The rows hold
 * positions in m_definitions rather than copies, and the accessors look the definition up when
 * asked. Rows and definitions must therefore change together, inside one model reset.
 */
#include "reports/data/reportlistmodel.h"

#include "reports/data/reporteditorrules.h"

void ReportListModel::setDefinitions(const QList<ReportFilter> &definitions)
{
    beginResetModel();
    m_definitions = definitions;
    rebuild();
    endResetModel();
}

void ReportListModel::removeDefinition(const QString &id)
{
    // The kept list is complete before m_definitions is replaced, so id may refer to a definition
    // that is being removed.
    QList<ReportFilter> kept;
    for (const ReportFilter &filter : std::as_const(m_definitions))
        if (filter.id != id) kept.append(filter);
    setDefinitions(kept);
}

// Two definitions of the first section's type and none of the second's give heading, 0, 1,
// heading, create. A definition whose type has no section gets no row.
void ReportListModel::rebuild()
{
    m_rows.clear();
    const QList<reports::ReportSection> &sections = reports::reportSections();
    for (int s = 0; s < sections.size(); ++s) {
        m_rows.append({Kind::heading, s});
        bool any = false;
        for (int d = 0; d < m_definitions.size(); ++d)
            if (m_definitions.at(d).type == sections.at(s).type) {
                m_rows.append({Kind::definition, s, d});
                any = true;
            }
        if (!any) m_rows.append({Kind::create, s});
    }
}

// The index must point at an existing row; there is no range check as in definition().
ReportListModel::Kind ReportListModel::kind(const QModelIndex &index) const
{
    return m_rows.at(index.row()).kind;
}

std::optional<ReportFilter> ReportListModel::definition(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return std::nullopt;
    const Row &row = m_rows.at(index.row());
    if (row.kind != Kind::definition) return std::nullopt;
    return m_definitions.at(row.definition);
}

int ReportListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ReportListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        if (row.kind == Kind::heading) return reports::reportSections().at(row.section).title;
        if (row.kind == Kind::create) return QStringLiteral("定制报表");
        return m_definitions.at(row.definition).name;
    case KindRole:
        return int(row.kind);
    case IdRole:
        return row.kind == Kind::definition ? m_definitions.at(row.definition).id : QString();
    case TypeRole:
        // Heading and create rows answer too, so a create row tells which type it stands for.
        return int(reports::reportSections().at(row.section).type);
    default:
        return {};
    }
}

#include "moc_reportlistmodel.cpp"
