#pragma once

#include "model/reportrecords.h"

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;
class ReportSubfilterView;
class ReportsData;
class SelectebleButton;
namespace ui {
class RealTimeTextField;
}

// Creates or changes one saved report: name, type, sort key and conditions, kept here until "保存定制
// 报表" writes the whole definition and the editor closes. The close button drops the edits.
class CostomizeFilterView : public QWidget {
    Q_OBJECT
public:
    CostomizeFilterView(ReportsData &data, const ReportFilter &filter, QWidget *parent = nullptr);

    const ReportFilter &filter() const { return m_filter; }
    void chooseType(ReportType type);
    void chooseSort(ReportSortType sort);
    void setName(const QString &name);
    void save();

    QList<SelectebleButton *> typeChips() const { return m_typeChips; }
    QList<SelectebleButton *> sortChips() const { return m_sortChips; }
    ReportSubfilterView *conditions() const { return m_conditions; }
    ui::RealTimeTextField *nameField() const { return m_name; }

Q_SIGNALS:
    // Closed, after a save or without one.
    void finished();

private:
    void rebuildSortChips();
    void refreshMarks();

    ReportsData &m_data;
    ReportFilter m_filter;
    ui::RealTimeTextField *m_name;
    QList<SelectebleButton *> m_typeChips;
    QList<SelectebleButton *> m_sortChips;
    QVBoxLayout *m_sortRows;
    ReportSubfilterView *m_conditions;
};
