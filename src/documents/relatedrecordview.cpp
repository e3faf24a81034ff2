#include "documents/relatedrecordview.h"

#include "documents/data/clientrelatedrecords.h"
#include "documents/data/documentlistmodel.h"
#include "documents/documentpage.h"
#include "documents/documentrowdelegate.h"
#include "store/navigator.h"
#include "store/navigatorcontrols.h"
#include "store/session.h"
#include "store/storetoasts.h"
#include "store/teammodel.h"
#include "ui/buttons.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QDialog>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <qcoro/qcorotask.h>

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
    , m_documentList(new QListView)
    , m_empty(new ui::EmptyListView(QStringLiteral("记录"), false, session.team()->team().id))
{
    setObjectName(QStringLiteral("RelatedRecordView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_documentList->setObjectName(QStringLiteral("relatedDocuments"));
    m_documentList->setModel(m_records->documents());
    m_documentList->setItemDelegate(new DocumentRowDelegate(session.imageCache(), m_documentList));
    m_documentList->setFrameShape(QFrame::NoFrame);
    m_documentList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_empty->setMinimumHeight(300);
    m_stack->addWidget(m_lineItems);
    m_stack->addWidget(m_manifests);
    m_stack->addWidget(m_documentList);
    m_stack->addWidget(m_empty);
    layout->addWidget(m_stack, 1);

    for (RelatedRows *rows : {m_lineItems, m_manifests}) {
        QListView *list = rows->list();
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QListView::clicked, this, [this](const QModelIndex &index) { openRow(index.row()); });
        connect(list, &QListView::customContextMenuRequested, this, [this, list](const QPoint &at) {
            QMenu *menu = recordMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(list->viewport()->mapToGlobal(at));
        });
        loadNextWhenLastShown(list);
    }
    connect(m_documentList, &QListView::clicked, this,
        [this](const QModelIndex &index) { openDocument(index.row()); });
    connect(m_documentList, &QListView::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = documentMenu(m_documentList->indexAt(at).row());
        if (!menu) return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_documentList->viewport()->mapToGlobal(at));
    });
    connect(m_records, &ClientRelatedRecords::loaded, this, [this] {
        m_lineItems->setRecords(m_records->records());
        m_manifests->setRecords(m_records->records());
        showState();
    });
    loadNextWhenLastShown(m_documentList);
    showState();
}

QListView *RelatedRecordView::recordList() const
{
    return m_records->tab() == u"shipping" ? m_manifests->list() : m_lineItems->list();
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

void RelatedRecordView::loadNextWhenLastShown(QListView *list)
{
    // The next page is asked for once the last row is in view.
    const auto check = [this, list] {
        const int rows = list->model()->rowCount();
        if (rows == 0 || !list->isVisible()) return;
        const QModelIndex last = list->model()->index(rows - 1, 0);
        if (list->visualRect(last).intersects(list->viewport()->rect()))
            QCoro::connect(m_records->loadNextPage(), this, [] {});
    };
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, check);
}

void RelatedRecordView::showRecords(const QString &clientId, const QString &tab)
{
    QCoro::connect(m_records->show(clientId, tab), this, [] {});
}

bool RelatedRecordView::showsEmptyNotice() const
{
    return m_stack->currentWidget() == m_empty;
}

void RelatedRecordView::showState()
{
    const bool documents = m_records->tab() == u"receipt";
    const int rows = documents ? m_records->documents()->rowCount() : m_records->rowCount();
    if (rows == 0)
        m_stack->setCurrentWidget(m_empty);
    else if (documents)
        m_stack->setCurrentWidget(m_documentList);
    else
        m_stack->setCurrentWidget(m_records->tab() == u"shipping" ? m_manifests : m_lineItems);
}

QWidget *RelatedRecordView::openRow(int row)
{
    if (row < 0 || row >= m_records->rowCount()) return nullptr;
    const QString id = m_records->index(row).data(ClientRelatedRecords::OpenIdRole).toString();
    if (id.isEmpty()) return nullptr;
    // A manifest whose shipment was not read opens nothing.
    if (m_records->tab() == u"shipping") {
        const auto &shipments = m_records->records().shippingList;
        if (std::none_of(shipments.cbegin(), shipments.cend(), [&](const Shipping &s) { return s.id == id; }))
            return nullptr;
    }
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
    sheet->open();
    return sheet;
}

DocumentPage *RelatedRecordView::openDocument(int row)
{
    if (row < 0 || row >= m_records->documents()->rowCount()) return nullptr;
    DocumentPage *page = nullptr;
    documents::openDocumentSheet(
        m_session, m_data, m_navigator, m_records->documents()->documentAt(row), this, &page);
    connect(page, &DocumentPage::documentChanged, m_records, &ClientRelatedRecords::documentEdited);
    return page;
}

QMenu *RelatedRecordView::documentMenu(int row)
{
    if (row < 0 || row >= m_records->documents()->rowCount()) return nullptr;
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("删除"), this, [this, row] { askDelete(row); });
    menu->addAction(QStringLiteral("刷新"), this, &RelatedRecordView::refresh);
    return menu;
}

QMessageBox *RelatedRecordView::askDelete(int row)
{
    if (row < 0 || row >= m_records->documents()->rowCount()) return nullptr;
    const QString id = m_records->documents()->documentAt(row).id;
    return documents::askDeleteDocument(this, [this, id] {
        // The row may have moved while the question was open.
        for (int at = 0; at < m_records->documents()->rowCount(); ++at)
            if (m_records->documents()->documentAt(at).id == id) {
                m_records->deleteReceipt(at);
                break;
            }
    });
}
