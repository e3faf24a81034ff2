#pragma once

#include "model/orderrecords.h"
#include "model/shippingrecords.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>

class QListView;
class Session;
class ShippingData;

namespace imagecache {
class ImageCache;
}

// The rows of the creation screen: the line item it was opened from, then one header per status
// (in section order) above that status's unshipped line items. Ticks are kept in tick order.
class UnbindedLineItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IsHeaderRole = Qt::UserRole + 1, TickedRole, ClientRole };

    explicit UnbindedLineItemModel(QObject *parent = nullptr);

    // The input row is shown only for a line item in no shipment; \a unbinded never lists it.
    // \a clientLabel names a line item's client (by its `bindContact`) on its row.
    void setItems(std::optional<OrderLineItem> inputLineItem, QList<OrderLineItem> unbinded,
        const std::function<QString(const QString &)> &clientLabel = {});
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    bool isHeader(int row) const;
    // The line item of a row; a header gives none.
    const OrderLineItem *lineItemAt(int row) const;
    void toggle(int row);
    const QList<OrderLineItem> &selected() const { return m_selected; }
    // The section titles in their order.
    QStringList sections() const;

private:
    struct Row {
        QString header;
        OrderLineItem item;
        bool isHeader = false;
        QString client;
    };
    QList<Row> m_rows;
    QList<OrderLineItem> m_selected;
};

// A line item's row is the shared line-item preview (picture, brand, description and size, cost and
// price in the team's currencies) with its client beside the brand, multiplied with green while
// ticked; a header row is the status in bold.
class UnbindedLineItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 50;
    static constexpr int kRowGap = 15;

    UnbindedLineItemDelegate(
        UnbindedLineItemModel &model, Session &session, imagecache::ImageCache *images, QObject *parent);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    void pictureArrived();

private:
    UnbindedLineItemModel &m_model;
    Session &m_session;
    QPointer<imagecache::ImageCache> m_images;
};

// Picks unshipped line items and packs them into a new box ("创建运单", opened from a line item or
// from the shipment list) or into the given shipment ("往箱中添加物品"). Emits `finished` once done.
class CreateShippingView : public QWidget {
    Q_OBJECT
public:
    CreateShippingView(ShippingData &data, std::optional<OrderLineItem> inputLineItem,
        std::optional<Shipping> shippingObj, imagecache::ImageCache *images, QWidget *parent = nullptr);

    QString title() const;
    UnbindedLineItemModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    // Reads the unshipped line items again (done each time the screen is shown).
    void getUnbindedLineItems();
    // The checkmark: creates a box of the ticked line items or adds them to the shipment, then
    // finishes; with nothing ticked it only finishes.
    void save();
    bool saving() const { return m_saving; }

Q_SIGNALS:
    void finished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    ShippingData &m_data;
    std::optional<OrderLineItem> m_inputLineItem;
    std::optional<Shipping> m_shippingObj;
    UnbindedLineItemModel *m_model;
    QListView *m_list;
    bool m_saving = false;
};
