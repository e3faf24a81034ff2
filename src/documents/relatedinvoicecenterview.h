#pragma once

#include "documents/data/documentrules.h"
#include "model/documentrecords.h"
#include "model/orderrecords.h"
#include "model/purchaserecords.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AddDocRelationView;
class DocumentPage;
class DocumentsData;
class Navigator;
class QListView;
class QMenu;
class QMessageBox;
class RelatedDocuments;
class Session;

namespace ui {
class Button3;
class Popover;
class Tappable;
} // namespace ui

// The panel "相关票据": the invoices and receipts bound to one line item, order or purchase order.
// It shows the list the opening page hands over (the page follows it through list()) and lets the
// user upload files as new documents, relate existing ones, open each in its page with its
// relations, unbind (after asking) and delete them.
class RelatedInvoiceCenterView : public QWidget {
    Q_OBJECT
public:
    using type = RelatedInvoiceKind;

    RelatedInvoiceCenterView(Session &session, DocumentsData &data, Navigator &navigator,
        const QList<Document> &imageArray, const OrderLineItem &lineitem,
        const QList<OrderLineItem> &lineitems, const Order &order, const PurchaseOrder &purchaseOrder,
        type forType, QWidget *parent = nullptr);

    RelatedDocuments *documents() const { return m_documents; }
    QListView *list() const { return m_list; }

    // "增加": an order asks which kind of invoice; the other records upload receipts at once.
    void addTapped();
    // "关联已有票据": the picker of existing documents in a popover.
    AddDocRelationView *openBind();
    // The context menu of a row: "取消关联" (asked first) and "删除票据".
    QMenu *rowMenu(int row);
    // The row's document in its page with its relations, in a sheet.
    DocumentPage *openDocument(int row);
    // The upload choice of an order while it is open.
    QMessageBox *uploadOption() const;

Q_SIGNALS:
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Session &m_session;
    DocumentsData &m_data;
    Navigator &m_navigator;
    QList<OrderLineItem> m_lineitems; // for the order's own invoice
    RelatedDocuments *m_documents;
    QListView *m_list;
    ui::Tappable *m_bindTile;
    ui::Tappable *m_addTile;
    QPointer<ui::Popover> m_bindPopover;
    QPointer<QMessageBox> m_uploadOption;
};

namespace documents {

// The panel in a sheet over `parent` (400 by 600, rounded, with the session's toasts); deleted when
// closed. The panel's close button closes the sheet.
QDialog *openRelatedDocumentsSheet(Session &session, QWidget *parent, RelatedInvoiceCenterView *panel);

} // namespace documents
