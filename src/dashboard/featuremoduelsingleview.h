#pragma once

#include "dashboard/data/dashboardmodels.h"

#include <QStyledItemDelegate>
#include <QWidget>

class DashboardData;
class DrillDownModel;
class Navigator;
class QListView;
class QStackedWidget;
class Session;

namespace ui {
class RowPictures;
}

// One label over its value on the drill-down's header.
class SpecViewPart : public QWidget {
    Q_OBJECT
public:
    explicit SpecViewPart(const SpecCell &spec, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The drill-down's header: the module's symbol in a coloured ring, its title and subtitle and a row
// of label/value cells.
class ModuelSingleSummaryView : public QWidget {
    Q_OBJECT
public:
    ModuelSingleSummaryView(const QString &image, const QString &title, const QString &subtitle,
        const QString &circleColor, QWidget *parent = nullptr);

    void setSpec(const QList<SpecCell> &spec);
    const QList<SpecCell> &spec() const { return m_spec; }

private:
    QList<SpecCell> m_spec;
    QWidget *m_cells;
};

// Paints a drill-down row: a line item with its age, a shipment with its freight still to share out,
// or a client with what they bought (and their stored value, or last month's sales).
class DrillDownRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    DrillDownRowDelegate(ui::RowPictures *pictures, QObject *parent = nullptr);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintLineItem(QPainter &painter, const QRect &rect, const QModelIndex &index) const;
    void paintShipment(QPainter &painter, const QRect &rect, const QModelIndex &index) const;
    void paintClient(QPainter &painter, const QRect &rect, const QModelIndex &index) const;

    ui::RowPictures *m_pictures;
};

// The page a dashboard tile opens: the module's header with its figures and the records behind it;
// a row opens its order, shipment or client in a sheet. Worked out each time it comes on screen.
class FeatureModuelSingleView : public QWidget {
    Q_OBJECT
public:
    FeatureModuelSingleView(Session &session, DashboardData &data, Navigator &navigator, indexModuleType type,
        const QList<ClientFinance> &clientData, const QString &image, const QString &title,
        const QString &subtitle, QWidget *parent = nullptr);

    DrillDownModel *rows() const { return m_rows; }
    ModuelSingleSummaryView *summary() const { return m_summary; }
    QListView *list() const { return m_list; }
    void loadModuleFigures();
    // Opens the record behind a row in a sheet, as a click on it does; the sheet.
    QWidget *openRow(int row);

Q_SIGNALS:
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Session &m_session;
    DashboardData &m_data;
    Navigator &m_navigator;
    indexModuleType m_type;
    QList<ClientFinance> m_clientData;
    ModuelSingleSummaryView *m_summary;
    DrillDownModel *m_rows;
    QListView *m_list;
    // The rows, or the note that there are none.
    QStackedWidget *m_body;
};
