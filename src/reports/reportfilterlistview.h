#pragma once

#include "model/reportrecords.h"
#include "store/navigatorcontrols.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class Navigator;
class QDialog;
class QLabel;
class QListView;
class QStackedLayout;
class ReportListModel;
class ReportsData;
class Session;
namespace ui {
class MonthPicker;
}

// The team's report centre: its saved reports in four sections by type, to create, edit, delete and
// open for the report month. While the team is looked up it waits with "获取报表设置"; the demo says
// why it has no reports; a read that fails says why with "重试"; a definition that cannot be read is
// named above the others.
class ReportFilterListView : public ReportCentre {
    Q_OBJECT
public:
    // With `topTool` the header offers the month; otherwise the presenting page owns it.
    ReportFilterListView(ReportsData &data, Navigator &navigator, const QString &fhysicalMonth, bool topTool,
        QWidget *parent = nullptr);
    ~ReportFilterListView() override;

    const QString &fhysicalMonth() const { return m_month; }
    void setFhysicalMonth(const QString &month) override;

    void reloadFilterList();
    void openNewFilterEditor();
    void editReportFilter(const ReportFilter &filter);
    void openReport(const ReportFilter &filter);
    void removeReportFilter(const ReportFilter &filter);

    ReportListModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    bool listing() const;
    QString noticeText() const;
    QString problemText() const;
    // The open editor or report dialog's content; null when none is open.
    QWidget *openSheetContent() const { return m_sheetContent; }

Q_SIGNALS:
    // A reload has ended.
    void reloaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showListing(bool listing, const QString &failure = {});
    void openSheet(QWidget *content, QSize size, const QString &name);
    void showContextMenu(const QPoint &at);

    ReportsData &m_data;
    Navigator &m_navigator;
    QString m_month;
    bool m_topTool;
    bool m_shown = false;
    QString m_teamId;
    std::optional<ReportFilter> m_editItem;
    ReportListModel *m_model;
    QListView *m_list;
    QStackedLayout *m_panels;
    QWidget *m_loading;
    QWidget *m_listing;
    QWidget *m_spinner;
    QLabel *m_heading;
    QLabel *m_notice;
    QLabel *m_problems;
    QWidget *m_retry;
    ui::MonthPicker *m_monthPicker = nullptr;
    QPointer<QDialog> m_sheet;
    QPointer<QWidget> m_sheetContent;
    // Context of the child sheets' "destroyed" connections: it goes with this view's own members,
    // before QWidget deletes the sheets, so none of them reaches a half-destroyed view.
    QObject m_ownLifetime;
};
