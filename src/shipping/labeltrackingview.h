#pragma once

#include "model/labelrecords.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <qcoro/qcorotask.h>

class Session;
class ShippingData;
class QDialog;
class QLabel;
class QListView;
class QStackedLayout;

// The route events of a parcel, newest first.
class RouteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PlaceRole = Qt::UserRole + 1, RemarkRole, TimeRole };

    explicit RouteListModel(QObject *parent = nullptr);
    void setRoutes(const QList<LabelTracking> &routes);
    const LabelTracking &routeAt(int row) const { return m_routes.at(row); }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<LabelTracking> m_routes;
};

// A route row: the place in bold, what happened and when beneath it on the right.
class RouteRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The route history of one SF Express or DHL waybill. An SF query verified by phone digits takes them
// from the caller, else from those remembered for the waybill, else asks for them and remembers them
// once they brought routes. Emits `finished` when closed.
class LabelTrackingView : public QWidget {
    Q_OBJECT
public:
    LabelTrackingView(Session &session, ShippingData &data, QString trackingNo, QString trackingType,
        QString trackingPhone, QString courier, QWidget *parent = nullptr);

    // Queries the courier (done once when first shown).
    QCoro::Task<void> loadRoutes();
    // The digits prompt's "查询": the last four characters typed, then the query again.
    QCoro::Task<void> queryWithDigits(QString digits);
    RouteListModel *routes() const { return m_routes; }
    QListView *list() const { return m_list; }
    QString statusText() const;
    bool delivered() const { return m_delivered; }
    QString trackingPhone() const { return m_trackingPhone; }
    // The digits prompt while it is open.
    QDialog *digitsPrompt() const { return m_prompt; }
    void copyTrackingNo();
    void copyRoute(int row);

Q_SIGNALS:
    void finished();
    void routesLoaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void askForDigits();
    void showRoutes(QList<LabelTracking> routes);

    Session &m_session;
    ShippingData &m_data;
    QString m_trackingNo;
    QString m_trackingType;
    QString m_trackingPhone;
    QString m_courier;
    bool m_delivered = false;
    bool m_trySave = false;
    bool m_loadedOnce = false;
    RouteListModel *m_routes;
    QListView *m_list;
    QLabel *m_status;
    QStackedLayout *m_stack;
    QPointer<QDialog> m_prompt;
};
