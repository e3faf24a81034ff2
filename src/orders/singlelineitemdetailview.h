#pragma once

#include "model/documentrecords.h"
#include "model/orderrecords.h"
#include "model/shippingrecords.h"
#include "orders/singleimagedetailview.h"

#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class LineItemDetailMetaPart;
class Navigator;
class OrderPictureSource;
class OrdersData;
class Session;
class QLabel;

namespace ui {
class CaptionedLineField;
}

// The picture of a line item from its address, painted in a fixed rounded frame with a placeholder
// while it loads. A double click and the context menu's "更换图片" are the editor's.
class LineItemPictureArea : public QWidget {
    Q_OBJECT
public:
    LineItemPictureArea(OrderPictureSource *pictures, QWidget *parent = nullptr);
    // With `refresh` the picture is fetched again even when the address is the one shown: it was
    // replaced under the same address.
    void setAddress(const QString &address, bool refresh = false);
    // A picture shown before its address is stored (a new upload).
    void setLocalPicture(const QImage &picture);
    QImage picture() const { return m_picture; }

    // 220 x 250 where there is room; narrower (down to half) beside a narrow editor, so the line
    // item's fields are never cut off.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void pictureLoaded(const QImage &picture);
    void doubleClicked();
    void changeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void lookUp();

    QPointer<OrderPictureSource> m_pictures;
    QString m_address;
    bool m_refresh = false;
    QImage m_picture;
};

// The working area of one line item of an order: its picture (double click to open it, "更换图片" to
// replace it), the product part, the notes and the cost, freight and profit line, and the delete
// command. It edits its own copy of the line item and reports each change; the page that shows it
// saves. The new picture and the deletion go through the order operations.
class SingleLineItemDetailView : public QWidget {
    Q_OBJECT
public:
    SingleLineItemDetailView(Session &session, OrdersData &data, Navigator &navigator,
        OrderPictureSource *pictures, QWidget *parent = nullptr);

    void setLineItem(const OrderLineItem &item);
    const OrderLineItem &lineItem() const { return m_lineItem; }
    void setOrder(const Order &order);
    void setOrderItems(const QList<OrderLineItem> &items);
    void setShipping(const Shipping &shipping);
    void setReceipts(const QList<Document> &receipts);
    const QList<Document> &receipts() const { return m_receipts; }

    QString costSummaryText() const;
    void choosePicture();
    QCoro::Task<void> uploadNewPicture(QImage picture);
    void keepLoadedPicture(const QImage &picture);
    void openPicturePreview();
    // The picture shown large beside its frame.
    SingleImageDetailView *openImageViewer();
    // The dialog "订单操作": "删除此子订单" deletes, "取消" does nothing.
    void showSettingAction();
    QCoro::Task<void> deleteThisLineItem();

    QImage orderpicforteller() const { return m_kept; }
    LineItemDetailMetaPart *part() const { return m_part; }
    ui::CaptionedLineField *notesField() const { return m_notes; }
    QMessageBox *settingAction() const { return m_dialog; }
    SingleImageDetailView *imageViewer() const { return m_viewer; }

Q_SIGNALS:
    void lineItemEdited(const OrderLineItem &item);
    // The product part asks for the shipment sheet, the receipt picker or the boutique request card.
    void shipmentRequested(const Shipping &shipping);
    void receiptPickerRequested();
    void tellerRequested();

private:
    void edited(const OrderLineItem &item);
    void refresh();

    Session &m_session;
    OrdersData &m_data;
    OrderLineItem m_lineItem;
    Order m_order;
    QList<OrderLineItem> m_orderItems;
    Shipping m_shipping;
    QList<Document> m_receipts;
    QImage m_kept;

    LineItemPictureArea *m_picture;
    LineItemDetailMetaPart *m_part;
    ui::CaptionedLineField *m_notes;
    QLabel *m_summary;
    QPointer<QMessageBox> m_dialog;
    QPointer<OrderPictureSource> m_pictures;
    QPointer<SingleImageDetailView> m_viewer;
};
