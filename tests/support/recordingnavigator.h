/*
 * Stands in for the app's navigation so that a screen can be tested alone. Methods that return a
 * plain QWidget pass one text to standIn, which records it and shows it on a label. Methods with a
 * richer return type append to the record themselves and return one of the nested classes, which
 * keep what the screen sets so that a test can read it back. The widgets belong to the parent that
 * the screen passes in, and callbacks handed over by the screen are dropped without being called.
 */
#pragma once

#include "store/navigator.h"
#include "store/navigatorcontrols.h"

#include <QLabel>
#include <QListView>
#include <QStringList>
#include <QStringListModel>
#include <QVBoxLayout>

namespace testsupport {

// A Navigator for screen tests: every page or sheet asked for is a labelled stand-in, and every call
// is recorded as "method:argument" in `calls`, so a test can check what a screen asked to open
// without building the other areas. A test that needs a real page overrides the one method.
class RecordingNavigator : public Navigator {
public:
    // Entries stand in the order of the calls and nothing here clears them, so a test that checks
    // one step of several clears the list first or looks at its end. A method with nothing to
    // record adds its bare name, such as "teamPage".
    QStringList calls;
    // What pickProducts answers.
    QList<Product> pickedProducts;

    QWidget *orderPage(const QString &orderId, QWidget *parent) override
    {
        return standIn(QStringLiteral("orderPage:") + orderId, parent);
    }
    QWidget *clientPage(const QString &clientId, QWidget *parent) override
    {
        return standIn(QStringLiteral("clientPage:") + clientId, parent);
    }
    QWidget *purchasePage(
        const PurchaseOrder &purchase, const QList<Product> &, bool create, QWidget *parent) override
    {
        // Purchase "p1" gives "purchasePage:p1:create" when create is true and "purchasePage:p1"
        // otherwise. The products are not recorded.
        return standIn(QStringLiteral("purchasePage:%1%2")
                           .arg(purchase.id, create ? QStringLiteral(":create") : QString()),
            parent);
    }
    QWidget *openNewPurchase(const QList<Product> &picked, QSize, QWidget *parent) override
    {
        // Only the number of products goes into the record, so two picked products give
        // "openNewPurchase:2" whichever they are. The size is ignored.
        return standIn(QStringLiteral("openNewPurchase:%1").arg(picked.size()), parent);
    }
    QWidget *openNewOrder(
        const std::optional<Order> &order, const QList<Product> &products, QWidget *parent) override
    {
        // An order is recorded by its bindContact, not by its id. Contact "c1" with two products
        // gives "openNewOrder:c1:2"; no order and no products give "openNewOrder:new:0".
        return standIn(QStringLiteral("openNewOrder:%1:%2")
                           .arg(order ? order->bindContact : QStringLiteral("new"))
                           .arg(products.size()),
            parent);
    }
    // Answers at once with the list the test put in pickedProducts beforehand, whatever is in
    // chosen. Left unset, the answer is an empty list.
    QList<Product> pickProducts(const QList<Product> &chosen, QWidget *) override
    {
        calls.append(QStringLiteral("pickProducts:%1").arg(chosen.size()));
        return pickedProducts;
    }
    BrandChoice *brandPicker(const QString &selecteId, QWidget *parent) override
    {
        calls.append(QStringLiteral("brandPicker:") + selecteId);
        auto *field = new StandInBrandChoice(parent);
        // The name is left empty because only the id is known here, so selectedName() stays empty
        // until the screen sets a name.
        field->setSelecteId(selecteId, QString());
        return field;
    }
    ClientChoice *clientPicker(const QString &selectedClientId, QWidget *parent) override
    {
        calls.append(QStringLiteral("clientPicker:") + selectedClientId);
        auto *field = new StandInClientChoice(parent);
        // Set before the field is handed over, so the screen can read the selection back straight
        // away.
        field->setSelectedClientId(selectedClientId);
        return field;
    }
    QWidget *createShipping(
        std::optional<OrderLineItem> item, std::optional<Shipping> shipping, QWidget *parent) override
    {
        // A missing item or shipping leaves its place empty but keeps the colon: item "i1" without
        // a shipping gives "createShipping:i1:", and neither gives "createShipping::".
        return standIn(QStringLiteral("createShipping:%1:%2")
                           .arg(item ? item->id : QString(), shipping ? shipping->id : QString()),
            parent);
    }
    QWidget *waybillList(const Shipping &shipping, QWidget *parent) override
    {
        return standIn(QStringLiteral("waybillList:") + shipping.id, parent);
    }
    QWidget *qualityControl(const QList<OrderLineItem> &items, QWidget *parent) override
    {
        return standIn(QStringLiteral("qualityControl:%1").arg(items.size()), parent);
    }
    QWidget *shipmentPage(const QString &shippingId, QWidget *parent) override
    {
        return standIn(QStringLiteral("shipmentPage:") + shippingId, parent);
    }
    ShipmentChip *lineItemShipmentButton(const OrderLineItem &item, QWidget *parent) override
    {
        calls.append(QStringLiteral("lineItemShipmentButton:") + item.id);
        // The item is only recorded. The chip itself starts with a default Shipping and loaded
        // false until the screen calls its setters.
        return new StandInShipmentChip(parent);
    }
    QWidget *shippingNotice(const OrderLineItem &item, const ClientAddress &, const QImage &, const QString &,
        QWidget *parent) override
    {
        return standIn(QStringLiteral("shippingNotice:") + item.id, parent);
    }
    QWidget *openOrderDocuments(const Order &order, const QList<OrderLineItem> &, QWidget *parent) override
    {
        return standIn(QStringLiteral("openOrderDocuments:") + order.id, parent);
    }
    QWidget *openLineItemDocuments(const OrderLineItem &item, QWidget *parent) override
    {
        return standIn(QStringLiteral("openLineItemDocuments:") + item.id, parent);
    }
    QWidget *openClientSheet(const QString &clientId, QWidget *parent) override
    {
        return standIn(QStringLiteral("openClientSheet:") + clientId, parent);
    }
    QWidget *openPaymentSheet(const Order &order, QWidget *parent) override
    {
        return standIn(QStringLiteral("openPaymentSheet:") + order.id, parent);
    }
    // The anchor takes the place of the parent, so the label lives inside it and is deleted with
    // it.
    QWidget *openInvoice(const Order &order, const QList<OrderLineItem> &, QWidget *anchor) override
    {
        return standIn(QStringLiteral("openInvoice:") + order.id, anchor);
    }
    QWidget *openPdf(const QString &filePath, QWidget *parent) override
    {
        return standIn(QStringLiteral("openPdf:") + filePath, parent);
    }
    QWidget *openDocumentCentre(QWidget *parent) override
    {
        return standIn(QStringLiteral("openDocumentCentre"), parent);
    }
    ClientRecordsPanel *clientRecords(QWidget *parent) override
    {
        calls.append(QStringLiteral("clientRecords"));
        return new StandInRecordsPanel(parent);
    }
    RelatedRows *lineItemRows(QWidget *parent) override
    {
        calls.append(QStringLiteral("lineItemRows"));
        // One class serves lineItemRows, manifestRows and receiptRows; the kind decides which list
        // of the records becomes rows.
        return new StandInRelatedRows(StandInRelatedRows::Kind::lineItems, parent);
    }
    RelatedRows *manifestRows(QWidget *parent) override
    {
        calls.append(QStringLiteral("manifestRows"));
        return new StandInRelatedRows(StandInRelatedRows::Kind::manifests, parent);
    }
    RelatedRows *receiptRows(QWidget *parent) override
    {
        calls.append(QStringLiteral("receiptRows"));
        return new StandInRelatedRows(StandInRelatedRows::Kind::documents, parent);
    }
    QWidget *openDocumentViewer(const Document &document, QWidget *parent) override
    {
        return standIn(QStringLiteral("openDocumentViewer:") + document.id, parent);
    }
    PurchaseRows *purchaseRows(QWidget *parent) override
    {
        calls.append(QStringLiteral("purchaseRows"));
        return new StandInPurchaseRows(parent);
    }
    // The callback is never called, so a test that needs products to come back must override this
    // method.
    QWidget *openProductSearch(
        const QList<Product> &chosen, std::function<void(const QList<Product> &)>, QWidget *parent) override
    {
        return standIn(QStringLiteral("openProductSearch:%1").arg(chosen.size()), parent);
    }
    QWidget *openPurchaseReceipts(const PurchaseOrder &purchase, const QList<Document> &,
        std::function<void(const QList<Document> &)>, QWidget *parent) override
    {
        return standIn(QStringLiteral("openPurchaseReceipts:") + purchase.id, parent);
    }
    QWidget *pdfViewer(receiptType, const QString &filePath, QWidget *parent) override
    {
        return standIn(QStringLiteral("pdfViewer:") + filePath, parent);
    }
    QWidget *currencyEditor(
        const AppCurrency &currency, std::function<void(const AppCurrency &)>, QWidget *parent) override
    {
        // The entry is told apart by the currency's purchase field; its other fields do not show
        // up in the record.
        return standIn(QStringLiteral("currencyEditor:") + currency.purchase, parent);
    }
    QWidget *supportPage(QWidget *parent) override { return standIn(QStringLiteral("supportPage"), parent); }
    QWidget *openEntryEditor(const Transaction &entry, QWidget *parent) override
    {
        return standIn(QStringLiteral("openEntryEditor:") + entry.id, parent);
    }
    ReportCentre *reportCentre(const QString &month, QWidget *parent) override
    {
        calls.append(QStringLiteral("reportCentre:") + month);
        auto *centre = new StandInReportCentre(parent);
        // Named by hand because this widget does not come from standIn; a test can then find it by
        // the method's name, as it does the labels. The month is recorded but not passed on, so
        // centre->month stays empty until the screen sets it.
        centre->setObjectName(QStringLiteral("reportCentre"));
        return centre;
    }

    // Keeps the month it is given.
    class StandInReportCentre : public ReportCentre {
    public:
        using ReportCentre::ReportCentre;
        // The parameter hides the member of the same name, so "this->" is needed for the value to
        // be kept.
        void setFhysicalMonth(const QString &month) override { this->month = month; }
        QString month;
    };
    QWidget *teamPage(QWidget *parent) override { return standIn(QStringLiteral("teamPage"), parent); }
    QWidget *paymentSettingsPage(QWidget *parent) override
    {
        return standIn(QStringLiteral("paymentSettingsPage"), parent);
    }
    QWidget *clientLevelPage(QWidget *parent) override
    {
        return standIn(QStringLiteral("clientLevelPage"), parent);
    }
    QWidget *clientImportPage(QWidget *parent) override
    {
        return standIn(QStringLiteral("clientImportPage"), parent);
    }

    // A brand field that binds what it is given.
    class StandInBrandChoice : public BrandChoice {
    public:
        using BrandChoice::BrandChoice;
        QString selecteId() const override { return m_id; }
        // Stores the id and the name together as given, without looking either up, so a later call
        // with an empty name also clears the old one.
        void setSelecteId(const QString &id, const QString &knownName) override
        {
            m_id = id;
            m_name = knownName;
        }
        QString selectedName() const override { return m_name; }

    private:
        QString m_id;
        QString m_name;
    };
    // A client field that binds what it is given.
    class StandInClientChoice : public ClientChoice {
    public:
        using ClientChoice::ClientChoice;
        QString selectedClientId() const override { return m_id; }
        void setSelectedClientId(const QString &id) override { m_id = id; }

    private:
        QString m_id;
    };
    // A shipment chip that keeps what it is told.
    class StandInShipmentChip : public ShipmentChip {
    public:
        using ShipmentChip::ShipmentChip;
        void setShipping(const Shipping &shipping) override { this->shipping = shipping; }
        void setParentDataLoaded(bool loaded) override { this->loaded = loaded; }
        Shipping shipping;
        // Becomes true only through setParentDataLoaded, which lets a test see whether the screen
        // reported its data as loaded.
        bool loaded = false;
    };

    // A client's records that keeps what it was last asked to show.
    class StandInRecordsPanel : public ClientRecordsPanel {
    public:
        using ClientRecordsPanel::ClientRecordsPanel;
        void showRecords(const QString &clientId, const QString &tab) override
        {
            // Each call replaces the one before. Client "c1" with tab "orders" gives "c1:orders";
            // since even two empty arguments leave ":", an empty text means that nothing was ever
            // asked for.
            shown = clientId + u':' + tab;
        }
        QString shown;
    };

    // Line items, manifests or documents as rows of their ids.
    class StandInRelatedRows : public RelatedRows {
    public:
        enum class Kind { lineItems, manifests, documents };
        // The model is created as a child of the list, so m_list must stay declared before
        // m_model: members are initialised in the order of their declaration. Both go away with
        // this widget.
        StandInRelatedRows(Kind kind, QWidget *parent)
            : RelatedRows(parent)
            , m_kind(kind)
            , m_list(new QListView(this))
            , m_model(new QStringListModel(m_list))
        {
            m_list->setModel(m_model);
            (new QVBoxLayout(this))->addWidget(m_list);
        }
        // Rebuilds the rows from the one list that fits the kind and ignores the others. A
        // manifest's row shows the id of the line item it is bound to, not an id of its own.
        void setRecords(const RelateRecords &records) override
        {
            QStringList ids;
            if (m_kind == Kind::manifests)
                for (const Manifest &manifest : records.ManifestList)
                    ids << manifest.bindLineItemId;
            else if (m_kind == Kind::documents)
                for (const Document &document : records.receiptList)
                    ids << document.id;
            else
                for (const OrderLineItem &item : records.LineItemList)
                    ids << item.id;
            // Replaces all rows at once, so an empty list clears the view, and the reset of the
            // model drops any selection.
            m_model->setStringList(ids);
        }
        // A real list view, so a screen can connect to it and a test can click its rows. It still
        // belongs to this widget, and the caller must not delete it.
        QListView *list() const override { return m_list; }

    private:
        Kind m_kind;
        QListView *m_list;
        QStringListModel *m_model;
    };

    // Purchase orders as rows of their ids.
    class StandInPurchaseRows : public PurchaseRows {
    public:
        // Built like StandInRelatedRows: the model hangs on the list, so the list has to be
        // declared and created first.
        explicit StandInPurchaseRows(QWidget *parent)
            : PurchaseRows(parent)
            , m_list(new QListView(this))
            , m_model(new QStringListModel(m_list))
        {
            m_list->setModel(m_model);
            (new QVBoxLayout(this))->addWidget(m_list);
        }
        void setPurchases(const QList<PurchaseOrder> &purchases) override
        {
            QStringList ids;
            for (const PurchaseOrder &purchase : purchases)
                ids << purchase.id;
            // The row number equals the purchase's place in the list given, so a test can go from
            // a row to its purchase by index.
            m_model->setStringList(ids);
        }
        QListView *list() const override { return m_list; }

    private:
        QListView *m_list;
        QStringListModel *m_model;
    };

protected:
    // Shared by the plain pages and sheets, and open to subclasses, so an override can still
    // record its call this way. An override that neither calls this nor appends to calls leaves no
    // trace in the record.
    QWidget *standIn(const QString &call, QWidget *parent)
    {
        calls.append(call);
        auto *label = new QLabel(call, parent);
        // The object name is the part before the first colon, so "purchasePage:p1:create" is found
        // as "purchasePage" while the label's text keeps the whole call. A call without a colon is
        // used whole.
        label->setObjectName(call.section(QLatin1Char(':'), 0, 0));
        return label;
    }
};

} // namespace testsupport
