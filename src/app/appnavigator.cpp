/*
 * Turns navigation requests from one area into widgets built by another, so the areas meet only
 * through the Navigator interface. The adapters at the top wrap one area's control in the abstract
 * field or row type that other areas expect, forwarding values inward and change signals outward.
 * The AppNavigator methods then pair the shared session with the data of the area concerned, and
 * many pass the navigator itself on so that the new page can open further pages. Page methods
 * return a widget for the caller to place, while the open methods put their content in a sheet or
 * popover.
 */
#include "app/appnavigator.h"

#include "accounts/data/accountsdata.h"
#include "accounts/teamsettingview.h"
#include "app/areas.h"
#include "clients/clientdetailview.h"
#include "clients/clientimportview.h"
#include "clients/clientlevelsettingview.h"
#include "clients/clientpicker.h"
#include "clients/clientsheet.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "documents/data/documentlistmodel.h"
#include "documents/data/relateddocuments.h"
#include "documents/documentpage.h"
#include "documents/invoicecenterview.h"
#include "documents/relatedinvoicecenterview.h"
#include "documents/relatedrecordview.h"
#include "finance/entryeditor.h"
#include "maintenance/customerserviceview.h"
#include "maintenance/data/maintenancedata.h"
#include "orders/data/orderpictures.h"
#include "orders/data/ordersdata.h"
#include "orders/neworderview.h"
#include "orders/orderpage.h"
#include "orders/orderrecords.h"
#include "payments/alipaysettingview.h"
#include "payments/data/paymentsdata.h"
#include "payments/paymentsheet.h"
#include "pdf/pdfviewerview.h"
#include "products/brandpicker.h"
#include "products/data/productsdata.h"
#include "products/productsearchview.h"
#include "purchasing/data/purchasingdata.h"
#include "purchasing/purchaselistview.h"
#include "purchasing/purchaserecordview.h"
#include "reports/reportfilterlistview.h"
#include "settings/currencysymblowsettingview.h"
#include "shipping/createshippingview.h"
#include "shipping/data/shippingdata.h"
#include "shipping/qualitycontrolshippingview.h"
#include "shipping/recordrows.h"
#include "shipping/shippingdetailview.h"
#include "shipping/shippingnotifyview.h"
#include "shipping/smartshippingbutton.h"
#include "shipping/waybilllistview.h"
#include "store/firestoremanager.h"
#include "store/navigatorcontrols.h"
#include "store/session.h"
#include "store/storetoasts.h"
#include "ui/buttons.h"
#include "ui/popover.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Holds another area's control as the whole of an embedded one.
void fill(QWidget *holder, QWidget *content)
{
    // The adapters below create their control without a parent. Adding it to this layout makes it
    // a child of the holder, so the holder deletes it and the raw m_picker, m_button and m_list
    // pointers stay valid for as long as their adapter does.
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // The policy is copied once, so an outer layout stretches or fixes the holder just as it would
    // the bare control. A later change to the content's policy is not followed.
    holder->setSizePolicy(content->sizePolicy());
}

// The products area's brand picker as a form's brand field.
class BrandPickerField : public BrandChoice {
public:
    BrandPickerField(ProductsData &data, const QString &selecteId, QWidget *parent)
        : BrandChoice(parent)
        , m_picker(new BrandPickerView(data, selecteId))
    {
        fill(this, m_picker);
        // Signal connected to signal: the form listens to the abstract BrandChoice and never needs
        // the picker's type. Nothing is blocked here, so a change made through setSelecteId is
        // passed on too if the picker announces it.
        connect(m_picker, &BrandPickerView::selecteIdChanged, this, &BrandChoice::selecteIdChanged);
    }
    QString selecteId() const override { return m_picker->selecteId(); }
    void setSelecteId(const QString &id, const QString &knownName) override
    {
        m_picker->setSelecteId(id, knownName);
    }
    QString selectedName() const override { return m_picker->selectedName(); }
    // The result tells the caller whether there was something to dismiss. With an id already bound
    // it is false and the typed text stays; with no id and neither results nor the create button
    // showing it is also false. With no id and results showing, the text is cleared and it is
    // true.
    bool dismissSuggestions() override
    {
        if (!m_picker->selecteId().isEmpty()) return false;
        if (!m_picker->showResultView() && !m_picker->showCreatBrandButton()) return false;
        // Nothing was bound from the typed text; without it nothing is offered.
        m_picker->setInput(QString());
        return true;
    }

private:
    BrandPickerView *m_picker;
};

// The clients area's picker as a record's client field.
class ClientPickerField : public ClientChoice {
public:
    ClientPickerField(Session &session, ClientsData &data, const QString &selectedClientId, QWidget *parent)
        : ClientChoice(parent)
        , m_picker(new ClientPicker(session, data, selectedClientId))
    {
        fill(this, m_picker);
        // Passes on the picker's own announcements, such as a choice made by the user; changes
        // made through setSelectedClientId are kept out of this path.
        connect(
            m_picker, &ClientPicker::selectedClientIdChanged, this, &ClientChoice::selectedClientIdChanged);
    }
    QString selectedClientId() const override { return m_picker->selectedClientId(); }
    void setSelectedClientId(const QString &id) override
    {
        // Silences the picker until the function returns, so a client set by the program is not
        // reported back as a choice. Without it, a form that sets the field from its record and
        // saves on change would react to its own update. The blocker covers the picker's other
        // signals as well during the call.
        const QSignalBlocker quiet(m_picker);
        m_picker->setSelectedClientId(id);
    }

private:
    ClientPicker *m_picker;
};

// The shipping area's chip of one line item.
class LineItemShipmentChip : public ShipmentChip {
public:
    LineItemShipmentChip(Navigator &navigator, const OrderLineItem &item, QWidget *parent)
        : ShipmentChip(parent)
        , m_button(new SmartShippingButton(navigator, item))
    {
        fill(this, m_button);
        // Lets the owner of the chip follow the button's showShipping state without knowing the
        // button's type.
        connect(
            m_button, &SmartShippingButton::showShippingChanged, this, &ShipmentChip::showShippingChanged);
    }
    void setShipping(const Shipping &shipping) override { m_button->setShipping(shipping); }
    void setParentDataLoaded(bool loaded) override { m_button->setParentDataLoaded(loaded); }

private:
    SmartShippingButton *m_button;
};

// A client's line items as the orders area's compact rows.
class LineItemRecordRows : public RelatedRows {
public:
    LineItemRecordRows(Session &session, QWidget *parent)
        : RelatedRows(parent)
        , m_list(new OrderRecords(session, true, true))
    {
        fill(this, m_list);
    }
    // The row adapters all receive the same RelateRecords bundle and take out just what their list
    // shows; here that is the line items alone.
    void setRecords(const RelateRecords &records) override { m_list->setLineItems(records.LineItemList); }
    QListView *list() const override { return m_list; }

private:
    OrderRecords *m_list;
};

// A client's manifests as the shipping area's compact rows.
class ManifestRecordRows : public RelatedRows {
public:
    ManifestRecordRows(imagecache::ImageCache *images, QWidget *parent)
        : RelatedRows(parent)
        , m_list(new ManifestRecords(images))
    {
        fill(this, m_list);
    }
    void setRecords(const RelateRecords &records) override
    {
        // A manifest row needs more than the manifest: manifestRecords combines the manifests with
        // the line items and shipments of the same bundle. The three lists should therefore come
        // from one load, or rows may be built from records that do not belong together.
        m_list->setRecords(manifestRecords(records.ManifestList, records.LineItemList, records.shippingList));
    }
    QListView *list() const override { return m_list; }

private:
    ManifestRecords *m_list;
};

// A client's documents as the shipping area's compact rows.
class ReceiptRecordRows : public RelatedRows {
public:
    ReceiptRecordRows(imagecache::ImageCache *images, QWidget *parent)
        : RelatedRows(parent)
        , m_list(new ReceiptRecordsView(images))
    {
        fill(this, m_list);
    }
    void setRecords(const RelateRecords &records) override { m_list->setDocuments(records.receiptList); }
    QListView *list() const override { return m_list; }

private:
    ReceiptRecordsView *m_list;
};

// Purchase orders as the purchasing area's cards.
class PurchaseCardRows : public PurchaseRows {
public:
    PurchaseCardRows(Session &session, QWidget *parent)
        : PurchaseRows(parent)
        , m_list(new PurchaseCards(session))
    {
        fill(this, m_list);
    }
    void setPurchases(const QList<PurchaseOrder> &purchases) override { m_list->setPurchases(purchases); }
    QListView *list() const override { return m_list; }

private:
    PurchaseCards *m_list;
};

} // namespace

// Only the store is read here. The area pointers are followed later, when a page is requested, so
// each one must be set before the first call that needs its area, not before this constructor
// runs.
AppNavigator::AppNavigator(Areas &areas)
    : m_areas(areas)
    , m_store(areas.store)
{
}

QWidget *AppNavigator::orderPage(const QString &orderId, QWidget *parent)
{
    // The picture source has to exist before the page that takes it, so it starts without a
    // parent. Handing it to the page afterwards ties its lifetime to the page; without that step
    // it would outlive the page and leak.
    OrderPictureSource *pictures = makeOrderPictures(m_areas.session.imageCache(), nullptr);
    auto *page = new OrderPage(m_areas.session, *m_areas.orders, *this, orderId, pictures, parent);
    pictures->setParent(page);
    return page;
}

QWidget *AppNavigator::clientPage(const QString &clientId, QWidget *parent)
{
    // Just the id is known here, so an empty Client stands in for the record and the page has to
    // work from the id.
    return new ClientDetailView(m_areas.session, *m_areas.clients, *this, clientId, Client(), parent);
}

QWidget *AppNavigator::purchasePage(
    const PurchaseOrder &purchase, const QList<Product> &picked, bool create, QWidget *parent)
{
    auto *page
        = new PurchaseRecordView(m_areas.session, *m_areas.purchasing, *this, purchase, picked, create);
    // The parent is set after construction because none is passed to the constructor. With a null
    // parent the page stays a top-level widget that the caller owns.
    page->setParent(parent);
    return page;
}

QWidget *AppNavigator::openNewPurchase(const QList<Product> &picked, QSize size, QWidget *parent)
{
    return openNewPurchaseSheet(m_areas.session, *m_areas.purchasing, *this, picked, size, parent);
}

QWidget *AppNavigator::openNewOrder(
    const std::optional<Order> &order, const QList<Product> &products, QWidget *parent)
{
    // The argument of value_or is evaluated even when an order is given, so defaultNewOrder runs
    // on each call and its result is dropped if not needed. The default is built from the
    // session's clock rather than the system's. The returned pointer is the top-level window
    // around the form, not the form itself.
    Session &session = m_areas.session;
    return openNewOrderSheet(session, *m_areas.orders, *this,
        order.value_or(NewOrderView::defaultNewOrder(session.now())), products, parent)
        ->window();
}

QList<Product> AppNavigator::pickProducts(const QList<Product> &chosen, QWidget *parent)
{
    // The sheet lives on the stack and exec runs a nested event loop, so the caller waits here
    // while the rest of the program goes on handling events. The exec result is not looked at: the
    // selection is read the same way whether the sheet was accepted or rejected. It must be read
    // before the return destroys the sheet.
    ProductSearchSheet sheet(m_areas.session, *m_areas.products, chosen, parent);
    sheet.exec();
    return sheet.selectedProduct();
}

BrandChoice *AppNavigator::brandPicker(const QString &selecteId, QWidget *parent)
{
    return new BrandPickerField(*m_areas.products, selecteId, parent);
}

ClientChoice *AppNavigator::clientPicker(const QString &selectedClientId, QWidget *parent)
{
    return new ClientPickerField(m_areas.session, *m_areas.clients, selectedClientId, parent);
}

QWidget *AppNavigator::createShipping(
    std::optional<OrderLineItem> inputLineItem, std::optional<Shipping> shipping, QWidget *parent)
{
    // Both optionals arrive by value and are moved on, which spares a second copy; they must not
    // be read after this point.
    return new CreateShippingView(*m_areas.shipping, std::move(inputLineItem), std::move(shipping),
        m_areas.session.imageCache(), parent);
}

QWidget *AppNavigator::waybillList(const Shipping &shipping, QWidget *parent)
{
    return new SFwayBillListView(m_areas.session, *m_areas.shipping, *this, shipping, parent);
}

QWidget *AppNavigator::qualityControl(const QList<OrderLineItem> &items, QWidget *parent)
{
    return new QualityControlShippingView(*m_areas.shipping, items, m_areas.session.imageCache(), parent);
}

QWidget *AppNavigator::shipmentPage(const QString &shippingId, QWidget *parent)
{
    return new ShippingDetailView(
        m_areas.session, *m_areas.shipping, *this, shippingId, m_areas.session.imageCache(), parent);
}

ShipmentChip *AppNavigator::lineItemShipmentButton(const OrderLineItem &item, QWidget *parent)
{
    return new LineItemShipmentChip(*this, item, parent);
}

QWidget *AppNavigator::shippingNotice(const OrderLineItem &item, const ClientAddress &address,
    const QImage &picture, const QString &note, QWidget *parent)
{
    return new ShippingNotifyView(m_areas.session, item, address, picture, note, parent);
}

QWidget *AppNavigator::openOrderDocuments(
    const Order &order, const QList<OrderLineItem> &items, QWidget *parent)
{
    // One panel class serves orders, line items and purchases. The type argument says which
    // subject counts, and the other subjects are passed as empty values. For an order, the order
    // and its items are filled in and the single line item and the purchase are blank.
    auto *panel = new RelatedInvoiceCenterView(m_areas.session, *m_areas.documents, *this, {},
        OrderLineItem(), items, order, PurchaseOrder(), RelatedInvoiceCenterView::type::order);
    panel->documents()->reloadDocuments();
    QDialog *sheet = documents::openRelatedDocumentsSheet(m_areas.session, parent, panel);
    // open shows the dialog window-modally and returns at once, unlike exec, so the caller gets
    // the pointer while the sheet is still on screen.
    sheet->open();
    return sheet;
}

QWidget *AppNavigator::openLineItemDocuments(const OrderLineItem &item, QWidget *parent)
{
    // Same panel with the single item as its subject: the item list and the order are empty this
    // time, and the type must change with them.
    auto *panel = new RelatedInvoiceCenterView(m_areas.session, *m_areas.documents, *this, {}, item, {},
        Order(), PurchaseOrder(), RelatedInvoiceCenterView::type::lineItem);
    panel->documents()->reloadDocuments();
    QDialog *sheet = documents::openRelatedDocumentsSheet(m_areas.session, parent, panel);
    sheet->open();
    return sheet;
}

QWidget *AppNavigator::openClientSheet(const QString &clientId, QWidget *parent)
{
    // Built without a parent; the column layout below gives it to content, which is then handed to
    // the sheet.
    auto *page = new ClientDetailView(m_areas.session, *m_areas.clients, *this, clientId, Client());
    // The close button over the page, on the page's own header colour.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("closeClient"));
    column->addWidget(close);
    // The stretch of 1 gives spare height to the page, while the close button, with stretch 0,
    // keeps to its own height.
    column->addWidget(page, 1);
    QDialog *sheet = clients::makeClientSheet(m_areas.session, m_areas.clients->model(), parent, content,
        QSize(1000, 700), QStringLiteral("orderClientSheet"));
    // The button knows nothing of the sheet, so the two are joined here, once both exist.
    QObject::connect(close, &ui::Tappable::clicked, sheet, &QDialog::close);
    sheet->open();
    return sheet;
}

QWidget *AppNavigator::openPaymentSheet(const Order &order, QWidget *parent)
{
    QDialog *sheet = payments::openPaymentSheet(m_areas.session, *m_areas.payments, order, parent);
    sheet->open();
    return sheet;
}

QWidget *AppNavigator::openInvoice(const Order &order, const QList<OrderLineItem> &items, QWidget *anchor)
{
    // The order carries only its client's id in bindContact; the client itself is looked up in the
    // clients model when the invoice is opened.
    return pdf::openInvoicePopover(
        m_areas.session, anchor, order, items, m_areas.clients->model().getClient(order.bindContact));
}

QWidget *AppNavigator::openPdf(const QString &filePath, QWidget *anchor)
{
    // The receipt type is fixed at clientBalance for whatever file is passed, in contrast to
    // pdfViewer, where the caller chooses it.
    return pdf::openFilePopover(m_areas.session, anchor, receiptType::clientBalance, filePath);
}

QWidget *AppNavigator::openDocumentCentre(QWidget *parent)
{
    auto *centre = new InvoiceCenterView(m_areas.session, *m_areas.documents, *this);
    QDialog *sheet
        = makeSheet(m_areas.session, parent, centre, QSize(500, 650), QStringLiteral("documentCentreSheet"));
    // The view only asks to be dismissed and this connection carries it out. Closing a visible
    // dialog this way ends it with the rejected result.
    QObject::connect(centre, &InvoiceCenterView::dismissRequested, sheet, &QDialog::close);
    sheet->open();
    return sheet;
}

ClientRecordsPanel *AppNavigator::clientRecords(QWidget *parent)
{
    // The panel draws on two areas: the documents data and the clients model.
    return new RelatedRecordView(
        m_areas.session, *m_areas.documents, m_areas.clients->model(), *this, parent);
}

RelatedRows *AppNavigator::lineItemRows(QWidget *parent)
{
    return new LineItemRecordRows(m_areas.session, parent);
}

RelatedRows *AppNavigator::manifestRows(QWidget *parent)
{
    return new ManifestRecordRows(m_areas.session.imageCache(), parent);
}

RelatedRows *AppNavigator::receiptRows(QWidget *parent)
{
    return new ReceiptRecordRows(m_areas.session.imageCache(), parent);
}

QWidget *AppNavigator::openDocumentViewer(const Document &document, QWidget *parent)
{
    return documents::openDocumentViewerSheet(m_areas.session, *m_areas.documents, document, parent);
}

PurchaseRows *AppNavigator::purchaseRows(QWidget *parent)
{
    return new PurchaseCardRows(m_areas.session, parent);
}

QWidget *AppNavigator::openProductSearch(
    const QList<Product> &chosen, std::function<void(const QList<Product> &)> changed, QWidget *parent)
{
    auto *sheet = new ProductSearchSheet(m_areas.session, *m_areas.products, chosen, parent);
    // Nobody waits for this sheet as pickProducts does for its own, so it deletes itself on
    // closing. A caller that keeps the returned pointer should hold it in a QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->resize(400, 650);
    // The callback runs on each change of the selection, not once at the end. With the sheet as
    // context the connection ends with it, so anything else the callback refers to must live at
    // least as long as the sheet.
    QObject::connect(sheet->picker(), &ProductSearchView::selectedProductChanged, sheet, std::move(changed));
    sheet->open();
    return sheet;
}

QWidget *AppNavigator::openPurchaseReceipts(const PurchaseOrder &purchase, const QList<Document> &receipts,
    std::function<void(const QList<Document> &)> changed, QWidget *parent)
{
    // The receipts are passed in by the caller, so there is no reloadDocuments call here as there
    // is for orders and line items.
    auto *panel = new RelatedInvoiceCenterView(m_areas.session, *m_areas.documents, *this, receipts,
        OrderLineItem(), {}, Order(), purchase, RelatedInvoiceCenterView::type::purchase);
    DocumentListModel *list = panel->documents()->list();
    // Connected after the panel has taken the given receipts, so filling it during construction is
    // not reported. Each later change hands over the whole current list, not the difference. The
    // callback is invoked without a check and must not be empty. The panel as context ends the
    // connection before the captured list pointer could be used after the panel is gone.
    QObject::connect(list, &DocumentListModel::documentsChanged, panel,
        [list, changed = std::move(changed)] { changed(list->documents()); });
    documents::openRelatedDocumentsSheet(m_areas.session, parent, panel);
    return panel;
}

QWidget *AppNavigator::pdfViewer(receiptType type, const QString &filePath, QWidget *parent)
{
    // Only the type and the file path matter here; the order, items and other inputs of the viewer
    // are left empty.
    return new PdfViewerView(m_areas.session, type, {}, {}, {}, filePath, {}, parent);
}

QWidget *AppNavigator::openEntryEditor(const Transaction &entry, QWidget *parent)
{
    auto *editor = new NewTrasactionView(m_areas.session, *m_areas.finance, *this, false, entry);
    QDialog *sheet
        = makeSheet(m_areas.session, parent, editor, QSize(450, 600), QStringLiteral("NewTrasactionView"));
    // Ends the sheet through accept, so its result is accepted, whereas the document centre's
    // close leaves it rejected.
    QObject::connect(editor, &NewTrasactionView::dismissed, sheet, &QDialog::accept);
    sheet->open();
    return sheet;
}

ReportCentre *AppNavigator::reportCentre(const QString &fhysicalMonth, QWidget *parent)
{
    return new ReportFilterListView(*m_areas.reports, *this, fhysicalMonth, false, parent);
}

QWidget *AppNavigator::currencyEditor(
    const AppCurrency &currency, std::function<void(const AppCurrency &)> changed, QWidget *parent)
{
    auto *editor
        = new CurrencySymblowSettingView(currency.purchase, currency.balance, currency.percition, parent);
    // The three signals share this one report, which reads all values afresh from the editor.
    // Changing just the sales symbol therefore still delivers the local symbol and percition as
    // they stand, and the receiver can replace its whole AppCurrency. The values must keep the
    // order used for the constructor above: purchase, balance, percition. An empty callback is
    // allowed and reports nothing.
    const auto report = [editor, changed] {
        if (changed) changed(AppCurrency {editor->localSymbol(), editor->salesymbol(), editor->percition()});
    };
    // The editor is both sender and context, so the captured editor pointer cannot be used after
    // its deletion.
    QObject::connect(editor, &CurrencySymblowSettingView::localSymbolChanged, editor, report);
    QObject::connect(editor, &CurrencySymblowSettingView::salesymbolChanged, editor, report);
    QObject::connect(editor, &CurrencySymblowSettingView::percitionChanged, editor, report);
    return editor;
}

QWidget *AppNavigator::supportPage(QWidget *parent)
{
    return new CustomerServiceView(m_areas.session, *m_areas.maintenance, *this, parent);
}

QWidget *AppNavigator::teamPage(QWidget *parent)
{
    return new TeamSettingView(m_areas.session, *m_areas.accounts, parent);
}

QWidget *AppNavigator::paymentSettingsPage(QWidget *parent)
{
    return new AlipaySettingView(m_areas.session, *m_areas.payments, parent);
}

QWidget *AppNavigator::clientLevelPage(QWidget *parent)
{
    // The level setting is read from the team's preferences at the moment the page is made, so
    // session.team() must not be null by then.
    return new ClientLevelSettingView(
        m_areas.session, *m_areas.clients, m_areas.session.team()->team().preference.clientLevel, parent);
}

QWidget *AppNavigator::clientImportPage(QWidget *parent)
{
    return new ClientImportView(m_areas.session, *m_areas.clients, parent);
}
