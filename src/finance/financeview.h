#pragma once

#include "model/enums.h"
#include "model/financerecords.h"

#include <QList>
#include <QWidget>

class AllTransactionView;
class FinanceData;
class FinanceMonthlyPickerView;
class FinanceSummaryView;
class Navigator;
class QVBoxLayout;
class ReportCentre;
class Session;

// The finance tab: nine tiles with the figures of one fiscal month (totals, income, profit and net,
// expenses) and, below, the ledger of that month. Starts on the current month; the month tile
// steps it. The figures come from the finance model's aggregate at every refresh.
class FinanceView : public QWidget {
    Q_OBJECT
public:
    FinanceView(Session &session, FinanceData &data, Navigator &navigator, QWidget *parent = nullptr);

    const QString &currentMonth() const { return m_currentMonth; }
    void setCurrentMonth(const QString &fiscalMonth);

    FinanceMonthlyPickerView *monthTile() const { return m_monthTile; }
    // Tiles 2 to 9 in page order: 订单收入, 记账收入, 利润, 净值, 订单支出, 记账支出, 采购支出, 运费支出.
    const QList<FinanceSummaryView *> &figureTiles() const { return m_tiles; }
    FinanceSummaryView *tile(const QString &title) const;
    AllTransactionView *ledger() const { return m_ledger; }
    // "票据中心": the team's documents in their sheet.
    QWidget *openDocumentCentre();
    ReportCentre *reports() const { return m_reports; }

private:
    void refresh();
    QVBoxLayout *reportColumn(Navigator &navigator);
    void showHelp(Helptype topic);

    Session &m_session;
    FinanceData &m_data;
    Navigator &m_navigator;
    QString m_currentMonth;
    FinanceMonthlyPickerView *m_monthTile;
    QList<FinanceSummaryView *> m_tiles;
    AllTransactionView *m_ledger;
    ReportCentre *m_reports = nullptr;
};
