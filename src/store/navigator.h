#pragma once

#include "model/clientrecords.h"
#include "model/documentrecords.h"
#include "model/enums.h"
#include "model/financerecords.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/purchaserecords.h"
#include "model/shippingrecords.h"
#include "model/teamrecords.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class BrandChoice;
class ClientChoice;
class ClientRecordsPanel;
class PurchaseRows;
class RelatedRows;
class ReportCentre;
class QWidget;
class ShipmentChip;

// How one area's screens open another area's pages and sheets without knowing them. The composition
// root implements it once over every area; tests hand in a recording stand-in. A method that makes a
// page or sheet returns its content, parented to \a parent, for the caller to place (side panel,
// sheet or popover); a content that is done emits a signal named `finished` or `dismissRequested`.
class Navigator {
public:
    virtual ~Navigator() = default;

    // ---- pages -----------------------------------------------------------------------------------
    virtual QWidget *orderPage(const QString &orderId, QWidget *parent) = 0;
    virtual QWidget *clientPage(const QString &clientId, QWidget *parent) = 0;
    virtual QWidget *purchasePage(
        const PurchaseOrder &purchase, const QList<Product> &picked, bool create, QWidget *parent)
        = 0;

    // ---- sheets of the orders area ---------------------------------------------------------------
    // The new-order form in its sheet over \a parent, opened at once: from \a order (its client and
    // rate), or from a fresh order without one, with \a products picked as its first line items. Every
    // screen that starts an order gets the same sheet.
    virtual QWidget *openNewOrder(
        const std::optional<Order> &order, const QList<Product> &products, QWidget *parent)
        = 0;

    // ---- sheets of the products area -------------------------------------------------------------
    // The modal product search in multiple mode, starting from \a chosen; the chosen products when it
    // closes.
    virtual QList<Product> pickProducts(const QList<Product> &chosen, QWidget *parent) = 0;
    // The brand field of a form, bound to \a selecteId.
    virtual BrandChoice *brandPicker(const QString &selecteId, QWidget *parent) = 0;

    // ---- controls of the clients area ------------------------------------------------------------
    // The client field of a record, bound to \a selectedClientId.
    virtual ClientChoice *clientPicker(const QString &selectedClientId, QWidget *parent) = 0;

    // ---- sheets of the shipping area -------------------------------------------------------------
    // Packs unshipped line items into a new box (no shipment given) or into \a shipping.
    virtual QWidget *createShipping(
        std::optional<OrderLineItem> inputLineItem, std::optional<Shipping> shipping, QWidget *parent)
        = 0;
    virtual QWidget *waybillList(const Shipping &shipping, QWidget *parent) = 0;
    virtual QWidget *qualityControl(const QList<OrderLineItem> &items, QWidget *parent) = 0;
    // The page of one shipment.
    virtual QWidget *shipmentPage(const QString &shippingId, QWidget *parent) = 0;
    // The shipment chip of one line item on its order page.
    virtual ShipmentChip *lineItemShipmentButton(const OrderLineItem &item, QWidget *parent) = 0;
    virtual QWidget *shippingNotice(const OrderLineItem &item, const ClientAddress &address,
        const QImage &picture, const QString &note, QWidget *parent)
        = 0;

    // ---- sheets of the documents, payments and PDF areas ------------------------------------------
    // Each opens at once and returns the sheet or popover, deleted when closed; null when there is
    // nothing to show.
    // The documents bound to an order (all its line items given), to one line item, or to a purchase
    // order, in their sheet, opened at once.
    virtual QWidget *openOrderDocuments(
        const Order &order, const QList<OrderLineItem> &items, QWidget *parent)
        = 0;
    virtual QWidget *openLineItemDocuments(const OrderLineItem &item, QWidget *parent) = 0;
    // The client's page in a sheet.
    virtual QWidget *openClientSheet(const QString &clientId, QWidget *parent) = 0;
    // The order's QR payments or, while QR payment is off, the provider settings; opened at once.
    virtual QWidget *openPaymentSheet(const Order &order, QWidget *parent) = 0;
    // The order's invoice in a popover anchored to \a anchor, opened at once.
    virtual QWidget *openInvoice(const Order &order, const QList<OrderLineItem> &items, QWidget *anchor) = 0;
    // A PDF file in the program's viewer, in a popover anchored to \a anchor (the window stays usable).
    virtual QWidget *openPdf(const QString &filePath, QWidget *anchor) = 0;
    // The team's document centre in its sheet over \a parent, opened at once.
    virtual QWidget *openDocumentCentre(QWidget *parent) = 0;
    // A client's related records, as the client page's lower half.
    virtual ClientRecordsPanel *clientRecords(QWidget *parent) = 0;
    // A client's line items as the orders area's compact rows, with their prices and categories.
    virtual RelatedRows *lineItemRows(QWidget *parent) = 0;
    // A client's manifests as the shipping area's compact rows, with their line items and shipments.
    virtual RelatedRows *manifestRows(QWidget *parent) = 0;
    // A client's documents as the shipping area's compact rows.
    virtual RelatedRows *receiptRows(QWidget *parent) = 0;
    // A stored document in its viewer and editor, without its relations, in a sheet over \a parent,
    // opened at once; its edits are written when it closes.
    virtual QWidget *openDocumentViewer(const Document &document, QWidget *parent) = 0;

    // ---- the products and purchasing areas -------------------------------------------------------
    // The sheet of a new purchase order over the picked products, \a size big, opened at once; the
    // purchase list's own, so both start alike and close on ✓ and ×.
    virtual QWidget *openNewPurchase(const QList<Product> &picked, QSize size, QWidget *parent) = 0;
    // Purchase orders as the purchase list's cards (a product's purchase orders).
    virtual PurchaseRows *purchaseRows(QWidget *parent) = 0;
    // The product search in its sheet over \a parent, opened at once from \a chosen; \a changed hears
    // every edit of the picked list.
    virtual QWidget *openProductSearch(const QList<Product> &chosen,
        std::function<void(const QList<Product> &picked)> changed, QWidget *parent)
        = 0;
    // The documents bound to a purchase order (\a receipts as read) in their sheet, opened at once;
    // \a changed hears the list after each change the panel makes. Returns the panel.
    virtual QWidget *openPurchaseReceipts(const PurchaseOrder &purchase, const QList<Document> &receipts,
        std::function<void(const QList<Document> &receipts)> changed, QWidget *parent)
        = 0;
    // The program's viewer over a local PDF file of the kind \a type, as content to place.
    virtual QWidget *pdfViewer(receiptType type, const QString &filePath, QWidget *parent) = 0;

    // ---- controls of the settings area -----------------------------------------------------------
    // The editor of a team's currency symbols and bookkeeping precision, starting from \a currency;
    // \a changed hears every edit (the editor writes nothing itself).
    virtual QWidget *currencyEditor(
        const AppCurrency &currency, std::function<void(const AppCurrency &)> changed, QWidget *parent)
        = 0;

    // ---- the finance area -------------------------------------------------------------------------
    // A stored bookkeeping entry in its editor, in a sheet over \a parent, opened at once.
    virtual QWidget *openEntryEditor(const Transaction &entry, QWidget *parent) = 0;

    // ---- the reports area -------------------------------------------------------------------------
    // The team's saved reports for \a fhysicalMonth, as content to place.
    virtual ReportCentre *reportCentre(const QString &fhysicalMonth, QWidget *parent) = 0;

    // ---- the maintenance area --------------------------------------------------------------------
    // The support page: the team's support key, a ticket to the developers, the service chat.
    virtual QWidget *supportPage(QWidget *parent) = 0;

    // ---- pages of other areas on the settings screen ---------------------------------------------
    // The team page (members, leader, member key).
    virtual QWidget *teamPage(QWidget *parent) = 0;
    // The payment provider's settings.
    virtual QWidget *paymentSettingsPage(QWidget *parent) = 0;
    // The client grades, starting from the team's grades as they are now.
    virtual QWidget *clientLevelPage(QWidget *parent) = 0;
    // The client import from a CSV file.
    virtual QWidget *clientImportPage(QWidget *parent) = 0;
};
