/*
 * Shows one client's records in three stacked lists, with an empty notice as the fourth page.
 * ClientRelatedRecords does the loading and holds the current client and tab. Its loaded signal
 * passes the records to all three lists, and showState then picks the visible page, so showRecords
 * only starts a load and the view changes when that signal arrives. Clicks on line items and
 * manifests go to openRow, while the document list has a delegate that sends a click to
 * openDocument or askDelete, depending on where it lands.
 */
#include "documents/relatedrecordview.h"

#include "documents/data/clientrelatedrecords.h"
#include "documents/data/documentlistmodel.h"
#include "documents/documentpage.h"
#include "store/navigator.h"
#include "store/navigatorcontrols.h"
#include "store/session.h"
#include "store/storetoasts.h"
#include "store/teammodel.h"
#include "ui/buttons.h"
#include "ui/pagefiller.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QDialog>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <qcoro/qcorotask.h>

namespace {

// Painting and hit testing both use this width, so the icon's column and the area that deletes
// stay the same.
constexpr int kDeleteIconColumn = 36;

QRect deleteIconArea(const QRect &cell)
{
    // QRect::right() is left + width - 1, hence the + 1. A cell from 0 with width 400 has right
    // 399, so the area starts at 364 and covers 364 to 399.
    return QRect(cell.right() - kDeleteIconColumn + 1, cell.top(), kDeleteIconColumn, cell.height());
}

// A document's compact row with the delete icon beside it: the row is drawn by its own delegate in
// the cell but for a column at the trailing edge, where the icon lies on a faint white ground that
// takes the click. The list's own click signal fires for both, so the two are told apart here.
class ReceiptRowWithDelete : public QStyledItemDelegate {
public:
    // The wrapped delegate is borrowed, not owned, and must live as long as this one. Both
    // callbacks get the row number as it is at the moment of the click.
    ReceiptRowWithDelete(QAbstractItemDelegate *row, std::function<void(int)> open,
        std::function<void(int)> remove, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_row(row)
        , m_open(std::move(open))
        , m_remove(std::move(remove))
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem row(option);
        // The row ends one pixel before the icon area: with the cell's right at 399 it stops at
        // 363, and the icon starts at 364.
        row.rect.setRight(option.rect.right() - kDeleteIconColumn);
        m_row->paint(painter, row, index);
        const QRect icon = deleteIconArea(option.rect);
        QColor ground(Qt::white);
        ground.setAlphaF(0.01);
        painter->fillRect(icon, ground);
        constexpr int kSize = 20;
        const QPixmap symbol = ui::symbolPixmap(QStringLiteral("xmark.bin"), kSize, ui::namedColor(u"black"),
            painter->device()->devicePixelRatioF());
        // QRect::center() rounds down for an even width, so 1 is added. For an area of 364 to 399
        // the center is 381 and the 20 wide symbol starts at 372, which leaves 8 pixels on either
        // side.
        painter->drawPixmap(icon.center().x() - kSize / 2 + 1, icon.center().y() - kSize / 2 + 1, symbol);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The wrapped row gets the full option here, so the icon column does not change the row's
        // height.
        return m_row->sizeHint(option, index);
    }
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        // Only the release of the left button acts. Everything else, the right button of the
        // context menu included, keeps the default handling.
        if (event->type() != QEvent::MouseButtonRelease
            || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        // The position and option.rect are both in viewport coordinates, so they can be compared
        // directly.
        if (deleteIconArea(option.rect).contains(at))
            m_remove(index.row());
        else
            m_open(index.row());
        // Reports the release as handled, so the view does not go on to start an edit with it.
        return true;
    }

private:
    // Not owned.
    QAbstractItemDelegate *m_row;
    std::function<void(int)> m_open;
    std::function<void(int)> m_remove;
};

} // namespace

RelatedRecordView::RelatedRecordView(
    Session &session, DocumentsData &data, ClientModel &clients, Navigator &navigator, QWidget *parent)
    : ClientRecordsPanel(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_records(new ClientRelatedRecords(data, clients, this))
    , m_stack(new QStackedWidget)
    , m_lineItems(navigator.lineItemRows(nullptr))
    , m_manifests(navigator.manifestRows(nullptr))
    , m_receipts(navigator.receiptRows(nullptr))
    , m_empty(new ui::EmptyListView(QStringLiteral("记录"), false, session.team()->team().id))
{
    setObjectName(QStringLiteral("RelatedRecordView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_empty->setMinimumHeight(300);
    m_stack->addWidget(m_lineItems);
    m_stack->addWidget(m_manifests);
    m_stack->addWidget(m_receipts);
    m_stack->addWidget(m_empty);
    layout->addWidget(m_stack, 1);

    // The widgets were created without a parent; adding them to the stack above gave them one.
    for (RelatedRows *rows : {m_lineItems, m_manifests, m_receipts}) {
        QListView *list = rows->list();
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QListView::customContextMenuRequested, this, [this, list](const QPoint &at) {
            QMenu *menu = recordMenu();
            // The menu is a child of this view and a new one is made for each request, so without
            // this flag closed menus would pile up until the view goes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(list->viewport()->mapToGlobal(at));
        });
        ClientRelatedRecords *records = m_records;
        // All three lists page through the same m_records, so a page that one of them asks for
        // reaches the others through loaded.
        ui::PageFiller::attach(list,
            {[records] { return records->hasMorePages(); },
                [this, records] { QCoro::connect(records->loadNextPage(), this, [] {}); }});
    }
    // The document list is left out: its delegate already acts on the release, and a clicked
    // handler here would also open the document when the delete icon is hit.
    for (RelatedRows *rows : {m_lineItems, m_manifests})
        connect(rows->list(), &QListView::clicked, this,
            [this](const QModelIndex &index) { openRow(index.row()); });
    QListView *documents = m_receipts->list();
    // The present delegate is read before it is replaced, since afterwards itemDelegate() would
    // return the wrapper itself. setItemDelegate neither deletes the old delegate nor owns the new
    // one, which is why the new one gets the list as its parent.
    documents->setItemDelegate(new ReceiptRowWithDelete(
        documents->itemDelegate(), [this](int row) { openDocument(row); },
        [this](int row) { askDelete(row); }, documents));
    connect(m_records, &ClientRelatedRecords::loaded, this, [this] {
        m_lineItems->setRecords(m_records->records());
        m_manifests->setRecords(m_records->records());
        m_receipts->setRecords(m_records->records());
        showState();
    });
    // Picks a page before the first load, from the tab and counts the records start with.
    showState();
}

QListView *RelatedRecordView::recordList() const
{
    // Any tab but "shipping" gives the line item list, the document tab included; documentList is
    // the one for documents.
    return m_records->tab() == u"shipping" ? m_manifests->list() : m_lineItems->list();
}

QListView *RelatedRecordView::documentList() const
{
    return m_receipts->list();
}

QRect RelatedRecordView::deleteIconRect(int row) const
{
    return deleteIconArea(documentList()->visualRect(documentList()->model()->index(row, 0)));
}

void RelatedRecordView::refresh()
{
    // The list stays until the first page replaces it.
    QCoro::connect(m_records->show(m_records->clientId(), m_records->tab()), this, [] {});
}

QMenu *RelatedRecordView::recordMenu()
{
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("刷新"), this, &RelatedRecordView::refresh);
    return menu;
}

void RelatedRecordView::showRecords(const QString &clientId, const QString &tab)
{
    // The callback is empty because the view follows the loaded signal, not the coroutine's
    // result.
    QCoro::connect(m_records->show(clientId, tab), this, [] {});
}

bool RelatedRecordView::showsEmptyNotice() const
{
    return m_stack->currentWidget() == m_empty;
}

void RelatedRecordView::showState()
{
    const bool documents = m_records->tab() == u"receipt";
    // Documents have a model of their own, so the document tab counts there and the other tabs
    // count in m_records itself.
    const int rows = documents ? m_records->documents()->rowCount() : m_records->rowCount();
    if (rows == 0)
        m_stack->setCurrentWidget(m_empty);
    else if (documents)
        m_stack->setCurrentWidget(m_receipts);
    else
        m_stack->setCurrentWidget(m_records->tab() == u"shipping" ? m_manifests : m_lineItems);
}

QWidget *RelatedRecordView::openRow(int row)
{
    // Callers get null for a row out of range, for a record without an id to open and for a
    // manifest whose shipment is missing.
    if (row < 0 || row >= m_records->rowCount()) return nullptr;
    const QString id = m_records->index(row).data(ClientRelatedRecords::OpenIdRole).toString();
    if (id.isEmpty()) return nullptr;
    // A manifest whose shipment was not read opens nothing.
    if (m_records->tab() == u"shipping") {
        const auto &shipments = m_records->records().shippingList;
        if (std::none_of(shipments.cbegin(), shipments.cend(), [&](const Shipping &s) { return s.id == id; }))
            return nullptr;
    }
    // Only the "order" tab leads to an order page; any other tab treats the id as a shipment's.
    QWidget *page = m_records->tab() == u"order" ? m_navigator.orderPage(id, nullptr)
                                                 : m_navigator.shipmentPage(id, nullptr);
    // The close button over the page, as every record sheet has one.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("closeRecord"));
    column->addWidget(close);
    column->addWidget(page, 1);
    QDialog *sheet
        = makeSheet(m_session, this, content, QSize(1000, 600), QStringLiteral("relatedRecordSheet"));
    connect(close, &ui::Tappable::clicked, sheet, &QDialog::close);
    // open() returns at once, so the caller gets the sheet while it is still showing.
    sheet->open();
    return sheet;
}

DocumentPage *RelatedRecordView::openDocument(int row)
{
    if (row < 0 || row >= m_records->documents()->rowCount()) return nullptr;
    DocumentPage *page = nullptr;
    // The sheet's page comes back through the last argument; it is needed to connect its changes
    // to the records behind the list.
    documents::openDocumentSheet(
        m_session, m_data, m_navigator, m_records->documents()->documentAt(row), this, &page);
    connect(page, &DocumentPage::documentChanged, m_records, &ClientRelatedRecords::documentEdited);
    return page;
}

QMessageBox *RelatedRecordView::askDelete(int row)
{
    if (row < 0 || row >= m_records->documents()->rowCount()) return nullptr;
    // The id is kept rather than the row, because the answer comes later and a reload may reorder
    // the list meanwhile.
    const QString id = m_records->documents()->documentAt(row).id;
    return documents::askDeleteDocument(this, [this, id] {
        // The row may have moved while the question was open.
        for (int at = 0; at < m_records->documents()->rowCount(); ++at)
            if (m_records->documents()->documentAt(at).id == id) {
                // If row 2 was asked about and a refresh put a new document above it, the id is
                // now found at row 3 and that row is deleted. If it is no longer listed, nothing
                // happens. The loop stops here because the deletion may change the model it walks.
                m_records->deleteReceipt(at);
                break;
            }
    });
}

#include "moc_relatedrecordview.cpp"
