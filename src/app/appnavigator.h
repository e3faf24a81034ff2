/*
 * Declares the concrete side of the Navigator interface, through which areas reach each other's
 * pages without including their headers. Its only state is two references, so a call leaves
 * nothing behind in the navigator and what it builds belongs to a parent, a sheet or the caller.
 * Methods taking a parent return a widget to embed or a window to show over it, and those taking
 * an anchor open a popover at that widget.
 */
#pragma once

#include "store/navigator.h"

class FirestoreManager;
struct Areas;

// The one Navigator of the program: every area's pages and sheets, made over the store the
// composition root built.
class AppNavigator : public Navigator {
public:
    // The areas are kept by reference, not copied, and must outlive the navigator. Explicit, so
    // that an Areas is not turned into a navigator by accident.
    explicit AppNavigator(Areas &areas);

    QWidget *orderPage(const QString &orderId, QWidget *parent) override;
    QWidget *clientPage(const QString &clientId, QWidget *parent) override;
    QWidget *purchasePage(
        const PurchaseOrder &purchase, const QList<Product> &picked, bool create, QWidget *parent) override;
    // Without an order the form starts from a default one dated by the session's clock.
    QWidget *openNewOrder(
        const std::optional<Order> &order, const QList<Product> &products, QWidget *parent) override;
    // Blocks until the user closes the sheet and returns the selection; openProductSearch is the
    // variant that returns at once.
    QList<Product> pickProducts(const QList<Product> &chosen, QWidget *parent) override;
    BrandChoice *brandPicker(const QString &selecteId, QWidget *parent) override;
    ClientChoice *clientPicker(const QString &selectedClientId, QWidget *parent) override;
    // An empty optional means that this input is not given.
    QWidget *createShipping(std::optional<OrderLineItem> inputLineItem, std::optional<Shipping> shipping,
        QWidget *parent) override;
    QWidget *waybillList(const Shipping &shipping, QWidget *parent) override;
    QWidget *qualityControl(const QList<OrderLineItem> &items, QWidget *parent) override;
    QWidget *shipmentPage(const QString &shippingId, QWidget *parent) override;
    ShipmentChip *lineItemShipmentButton(const OrderLineItem &item, QWidget *parent) override;
    QWidget *shippingNotice(const OrderLineItem &item, const ClientAddress &address, const QImage &picture,
        const QString &note, QWidget *parent) override;
    QWidget *openOrderDocuments(
        const Order &order, const QList<OrderLineItem> &items, QWidget *parent) override;
    QWidget *openLineItemDocuments(const OrderLineItem &item, QWidget *parent) override;
    QWidget *openClientSheet(const QString &clientId, QWidget *parent) override;
    QWidget *openPaymentSheet(const Order &order, QWidget *parent) override;
    QWidget *openInvoice(const Order &order, const QList<OrderLineItem> &items, QWidget *anchor) override;
    QWidget *openPdf(const QString &filePath, QWidget *anchor) override;
    QWidget *openDocumentCentre(QWidget *parent) override;
    ClientRecordsPanel *clientRecords(QWidget *parent) override;
    RelatedRows *lineItemRows(QWidget *parent) override;
    RelatedRows *manifestRows(QWidget *parent) override;
    RelatedRows *receiptRows(QWidget *parent) override;
    PurchaseRows *purchaseRows(QWidget *parent) override;
    QWidget *openNewPurchase(const QList<Product> &picked, QSize size, QWidget *parent) override;
    QWidget *openDocumentViewer(const Document &document, QWidget *parent) override;
    // The callback receives the selection each time it changes while the sheet lives. The sheet is
    // deleted on closing, so the returned pointer is not to be kept beyond that.
    QWidget *openProductSearch(const QList<Product> &chosen,
        std::function<void(const QList<Product> &picked)> changed, QWidget *parent) override;
    // Returns the documents panel, not the sheet around it. The callback is required and gets the
    // full list after each change.
    QWidget *openPurchaseReceipts(const PurchaseOrder &purchase, const QList<Document> &receipts,
        std::function<void(const QList<Document> &receipts)> changed, QWidget *parent) override;
    QWidget *pdfViewer(receiptType type, const QString &filePath, QWidget *parent) override;
    QWidget *openEntryEditor(const Transaction &entry, QWidget *parent) override;
    ReportCentre *reportCentre(const QString &fhysicalMonth, QWidget *parent) override;
    // The callback may be empty here; otherwise it gets a complete AppCurrency after each single
    // edit.
    QWidget *currencyEditor(const AppCurrency &currency, std::function<void(const AppCurrency &)> changed,
        QWidget *parent) override;
    QWidget *supportPage(QWidget *parent) override;
    QWidget *teamPage(QWidget *parent) override;
    QWidget *paymentSettingsPage(QWidget *parent) override;
    QWidget *clientLevelPage(QWidget *parent) override;
    QWidget *clientImportPage(QWidget *parent) override;

private:
    // Areas are looked up through this reference on each call, so a call uses whatever the
    // structure holds at that time.
    Areas &m_areas;
    FirestoreManager &m_store;
};
