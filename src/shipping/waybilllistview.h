#pragma once

#include "model/labelrecords.h"
#include "model/shippingrecords.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <qcoro/qcorotask.h>

class Navigator;
class Session;
class ShippingData;
class QDialog;
class QListView;
class QMenu;
class QStackedLayout;

// The courier labels of one shipment, in the order stored.
class ShippingLabelListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ShippingLabelListModel(QObject *parent = nullptr);
    void setLabels(const QList<ShippingLabel> &labels);
    const QList<ShippingLabel> &labels() const { return m_labels; }
    const ShippingLabel &labelAt(int row) const { return m_labels.at(row); }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<ShippingLabel> m_labels;
};

// One label: service, waybill number and status with the print and track chips on the left; the
// receiver, the contents, the date and the courier's remark on the right.
class ShippingLabelRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Zone { none, info, print, track, address };

    ShippingLabelRowDelegate(ShippingLabelListModel &model, QObject *parent);

    // Which part of the row a point falls in.
    static Zone zoneAt(const QRect &row, const ShippingLabel &label, const QPoint &point);
    static bool showsPrint(const ShippingLabel &label);
    static bool showsTrack(const ShippingLabel &label);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    ShippingLabelListModel &m_model;
};

// The SF Express e-waybills of a shipment: the builder behind "批量构建面单", each label's print, track
// and copy actions, and in its menu cancel, link the number to the manifests and delete (a cancelled
// label only, after asking). Emits `finished` when closed.
class SFwayBillListView : public QWidget {
    Q_OBJECT
public:
    SFwayBillListView(Session &session, ShippingData &data, Navigator &navigator, const Shipping &shipping,
        QWidget *parent = nullptr);

    ShippingLabelListModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    const QList<Manifest> &manifests() const { return m_manifests; }
    bool showsEmptyNotice() const;

    void loadLabels();
    // The row's context menu as offered.
    QMenu *contextMenu(int row);
    QCoro::Task<void> cancelLabel(int row);
    // Deletes after asking; \a confirmed skips the question.
    void deleteLabel(int row, bool confirmed = false);
    void linkFinalLegNumber(int row);
    QCoro::Task<void> printLabel(int row);
    void copyWaybillNo(int row);
    void copyShippingAddress(int row);
    QDialog *openTracking(int row);
    QDialog *openBuilder();
    // The last label file fetched; empty before.
    QString labelFile() const { return m_labelFile; }

Q_SIGNALS:
    void finished();
    void labelShown(const QString &path);

private:
    void rowClicked(const QModelIndex &index, const QPoint &point);
    QDialog *sheet(QWidget *content, QSize size);
    void showLabelFile(int row);

    Session &m_session;
    ShippingData &m_data;
    Navigator &m_navigator;
    QString m_shippingId;
    QList<Manifest> m_manifests;
    ShippingLabelListModel *m_model;
    QListView *m_list;
    QStackedLayout *m_stack;
    QString m_labelFile;
};
