#pragma once

#include <QFrame>
#include <QWidget>

class ClientInsightView;
class DashboardData;
class IndexProductiveView;
class MonthlyFinanceModel;
class Navigator;
class QLabel;
class QTableView;
class Session;
namespace ui {
class FigureLabel;
} // namespace ui

// One money tile of the overview: its title over the amount, green, or red below zero.
class OverviewFigureTile : public QWidget {
    Q_OBJECT
public:
    explicit OverviewFigureTile(const QString &title, QWidget *parent = nullptr);

    void setAmount(const QString &text, bool negative);
    QString title() const;
    QString amount() const;
    bool negative() const { return m_negative; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title;
    ui::FigureLabel *m_amount;
    bool m_negative = false;
};

// The dashboard tab "纵览": this month's and last month's money, the thirteen months of figures and
// the alert and client cards the user has switched on. Follows the figures while on screen; a
// team made in this run is welcomed once.
class IndexView : public QWidget {
    Q_OBJECT
public:
    IndexView(Session &session, DashboardData &data, Navigator &navigator, QWidget *parent = nullptr);

    QList<OverviewFigureTile *> tiles() const { return m_tiles; }
    MonthlyFinanceModel *months() const { return m_months; }
    QTableView *table() const { return m_table; }
    IndexProductiveView *productiveCard() const { return m_productive; }
    ClientInsightView *insightCard() const { return m_insight; }
    // The welcome of a team made in this run, shown once in the page.
    QWidget *welcome() const { return m_welcome; }
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildWelcome();
    void showWelcome();

    Session &m_session;
    DashboardData &m_data;
    QList<OverviewFigureTile *> m_tiles;
    MonthlyFinanceModel *m_months;
    QTableView *m_table;
    IndexProductiveView *m_productive;
    ClientInsightView *m_insight;
    QFrame *m_welcome;
    bool m_refreshQueued = false;
};
