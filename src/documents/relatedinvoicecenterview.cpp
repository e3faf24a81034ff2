/*
 * Shows the documents bound to one record, with two tiles below them for binding and adding.
 * RelatedDocuments holds the list and carries out the uploads, relations and deletions; the view
 * sends it the user's choices and shows its model. The record's kind decides whether adding asks a
 * question first and which tax type the picker gets. The popover and the upload question delete
 * themselves on close, and the QPointers to them then turn null, which is how the view knows
 * whether one is open.
 */
#include "documents/relatedinvoicecenterview.h"

#include "clients/data/clientmodel.h"
#include "documents/adddocrelationview.h"
#include "documents/data/documentlistmodel.h"
#include "documents/data/relateddocuments.h"
#include "documents/documentpage.h"
#include "documents/documentrowdelegate.h"
#include "store/session.h"
#include "store/storetoasts.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/popover.h"
#include "ui/style.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

// A tile of the last row: its text centred on a rounded face of black at 10 %.
class Tile : public ui::Tappable {
public:
    Tile(const QString &text, QWidget *parent = nullptr)
        : ui::Tappable(parent)
        , m_text(text)
    {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(44);
    }

    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath face;
        face.addRoundedRect(QRectF(rect()), 10, 10);
        // An alpha of 26 out of 255 is about 0.10, the 10 % named above.
        painter.fillPath(face, QColor(0, 0, 0, 26));
        painter.setPen(ui::namedColor(u"black"));
        painter.setFont(ui::textFont(ui::TextStyle::body));
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

} // namespace

// The line item, the order and the purchase order go together to RelatedDocuments, along with
// forType. The list of line items is copied into the view, because it is needed only later, when
// the user picks the order's own invoice in addTapped().
RelatedInvoiceCenterView::RelatedInvoiceCenterView(Session &session, DocumentsData &data,
    Navigator &navigator, const QList<Document> &imageArray, const OrderLineItem &lineitem,
    const QList<OrderLineItem> &lineitems, const Order &order, const PurchaseOrder &purchaseOrder,
    type forType, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_lineitems(lineitems)
    , m_documents(new RelatedDocuments(
          data, forType, documents::RelatedRecords {lineitem, order, purchaseOrder}, imageArray, this))
    , m_list(new QListView)
    , m_bindTile(new Tile(QStringLiteral("关联已有票据")))
    , m_addTile(new Tile(QStringLiteral("增加")))
{
    setObjectName(QStringLiteral("RelatedInvoiceCenterView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);

    auto *header = new QHBoxLayout;
    header->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("相关票据"), ui::textFont(ui::TextStyle::title3)));
    header->addStretch();
    auto *close = new ui::Button3(QStringLiteral("关闭"), ui::ColorRef::named(QStringLiteral("bg")), 12);
    close->setObjectName(QStringLiteral("closePanel"));
    close->setFixedSize(100, 40);
    connect(close, &ui::Tappable::clicked, this, &RelatedInvoiceCenterView::dismissRequested);
    header->addWidget(close);
    layout->addLayout(header);

    // The list and its last row of tiles share one rounded card.
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("documentsCard"));
    // The selector names the card's object, so the colour and the rounded corners don't pass on to
    // the widgets inside it.
    card->setStyleSheet(QStringLiteral("#documentsCard { background: %1; border-radius: 10px; }")
                            .arg(ui::namedColor(u"white").name()));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(6, 6, 6, 10);
    m_list->setObjectName(QStringLiteral("relatedDocuments"));
    // A record without documents shows the panel's buttons under an empty list.
    m_list->setProperty("blankWhenEmpty", true);
    m_list->setModel(m_documents->list());
    m_list->setItemDelegate(new DocumentRowDelegate(session.imageCache(), m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Transparent, so that the card's white face and round corners show behind the rows.
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        // rowMenu() does not check its row, so a click on the empty area below the documents has
        // to stop here.
        if (!index.isValid()) return;
        QMenu *menu = rowMenu(index.row());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });
    connect(
        m_list, &QListView::clicked, this, [this](const QModelIndex &index) { openDocument(index.row()); });
    cardLayout->addWidget(m_list, 1);

    auto *tiles = new QHBoxLayout;
    m_bindTile->setObjectName(QStringLiteral("bindTile"));
    m_addTile->setObjectName(QStringLiteral("addTile"));
    m_bindTile->setFixedHeight(60);
    m_addTile->setFixedHeight(60);
    tiles->addWidget(m_bindTile);
    tiles->addWidget(m_addTile);
    cardLayout->addLayout(tiles);
    layout->addWidget(card, 1);

    connect(m_bindTile, &ui::Tappable::clicked, this, [this] { openBind(); });
    connect(m_addTile, &ui::Tappable::clicked, this, &RelatedInvoiceCenterView::addTapped);
}

void RelatedInvoiceCenterView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ui::namedColor(u"bg1"));
}

// For a record other than an order the upload starts at once. An order first opens a question with
// two kinds of upload, and each button starts its own task.
void RelatedInvoiceCenterView::addTapped()
{
    if (m_documents->kind() != type::order) {
        QCoro::connect(m_documents->uploadDocuments(true), this, [] {});
        return;
    }
    // A second tap while the question is open does nothing. After it closes the pointer is null
    // again and the next tap builds a new one.
    if (m_uploadOption) return;
    m_uploadOption = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("上传发票"),
        QStringLiteral("选择上传类型"), QMessageBox::NoButton, this);
    m_uploadOption->setObjectName(QStringLiteral("uploadOption"));
    m_uploadOption->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *issued = m_uploadOption->addButton(QStringLiteral("开出的发票"), QMessageBox::AcceptRole);
    QPushButton *invoice = m_uploadOption->addButton(QStringLiteral("Invoice"), QMessageBox::ActionRole);
    // No handler is connected to this button, so it only closes the question and starts no upload.
    m_uploadOption->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // The context is the panel and not the question, so the task is not tied to the box, which
    // deletes itself once a button is clicked.
    connect(issued, &QPushButton::clicked, this,
        [this] { QCoro::connect(m_documents->uploadDocuments(false), this, [] {}); });
    connect(invoice, &QPushButton::clicked, this,
        [this] { QCoro::connect(m_documents->storeIssuedInvoice(m_lineitems), this, [] {}); });
    m_uploadOption->open();
}

// Null unless the question is open, since the pointer clears itself when the box is deleted.
QMessageBox *RelatedInvoiceCenterView::uploadOption() const
{
    return m_uploadOption;
}

// Works as a toggle: when the popover is already open, the call closes it and returns null.
// Otherwise the picker is built with the documents already related and the tax type that fits the
// record's kind, and is returned to the caller.
AddDocRelationView *RelatedInvoiceCenterView::openBind()
{
    if (m_bindPopover) {
        m_bindPopover->close();
        return nullptr;
    }
    auto *picker = new AddDocRelationView(
        m_session, m_data, m_documents->list()->documents(), documents::relatedTaxType(m_documents->kind()));
    picker->setFixedSize(400, 400);
    m_bindPopover = new ui::Popover(this);
    // Deleting the popover on close is what clears m_bindPopover, so that a later call opens a new
    // one rather than closing the old.
    m_bindPopover->setAttribute(Qt::WA_DeleteOnClose);
    m_bindPopover->setContent(picker);
    connect(picker, &AddDocRelationView::chosen, this, [this](const Document &document) {
        // The document is related first and the popover closed after. The pointer is tested
        // because the popover may already be gone by then.
        m_documents->relate(document);
        if (m_bindPopover) m_bindPopover->close();
    });
    m_bindPopover->showAnchored();
    return picker;
}

// The row must exist in the list, as documentAt() is called without a range check. A menu is
// always returned, and the caller decides when it is deleted.
QMenu *RelatedInvoiceCenterView::rowMenu(int row)
{
    auto *menu = new QMenu(this);
    // Both actions capture this copy and not the row number, so they still mean the same document
    // if the rows move while the menu is open.
    const Document document = m_documents->list()->documentAt(row);
    menu->addAction(
        QStringLiteral("取消关联"), this, [this, document] { m_documents->unbindDocument(document); });
    menu->addAction(
        QStringLiteral("删除票据"), this, [this, document] { m_documents->deleteDocument(document); });
    return menu;
}

// Returns null for a row outside the list. Otherwise the page comes back through the last argument
// of openDocumentSheet(), and its changes are passed to RelatedDocuments so that the row shows the
// edited document.
DocumentPage *RelatedInvoiceCenterView::openDocument(int row)
{
    if (row < 0 || row >= m_documents->list()->rowCount()) return nullptr;
    DocumentPage *page = nullptr;
    documents::openDocumentSheet(
        m_session, m_data, m_navigator, m_documents->list()->documentAt(row), this, &page);
    connect(page, &DocumentPage::documentChanged, m_documents, &RelatedDocuments::documentEdited);
    return page;
}

namespace documents {

// Adding the panel to the layout makes it a child of the sheet, so closing the sheet deletes both;
// a caller must not use either pointer after that.
QDialog *openRelatedDocumentsSheet(Session &session, QWidget *parent, RelatedInvoiceCenterView *panel)
{
    auto *sheet = new QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint);
    sheet->setObjectName(QStringLiteral("relatedDocumentsSheet"));
    sheet->setModal(true);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFixedSize(400, 600);
    auto *layout = new QVBoxLayout(sheet);
    // Without margins the panel fills the whole 400 by 600 of the frameless sheet, so its own
    // background reaches the edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    // The frameless window has no title bar to close it with, so the panel's close button needs
    // this connection.
    QObject::connect(panel, &RelatedInvoiceCenterView::dismissRequested, sheet, &QDialog::close);

    followStoreToasts(session, panel);
    sheet->open();
    return sheet;
}

} // namespace documents

#include "moc_relatedinvoicecenterview.cpp"
