#include "documents/adddocrelationview.h"

#include "documents/data/documentlistmodel.h"
#include "documents/data/documentsdata.h"
#include "documents/documentrowdelegate.h"
#include "model/dates.h"
#include "store/session.h"
#include "ui/monthpickers.h"

#include <QListView>
#include <QVBoxLayout>

AddDocRelationView::AddDocRelationView(Session &session, DocumentsData &data,
    const QList<Document> &selection, documentTaxTypes type, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
    , m_selection(selection)
    , m_type(type)
    , m_month(currentFiscalMonthString())
    , m_offered(new DocumentListModel(this))
    , m_monthPicker(new ui::GenericMonthPickerView(m_month))
    , m_list(new QListView)
{
    setObjectName(QStringLiteral("AddDocRelationView"));
    m_list->setObjectName(QStringLiteral("offeredDocuments"));
    m_list->setModel(m_offered);
    m_list->setItemDelegate(new DocumentRowDelegate(session.imageCache(), m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_monthPicker);
    layout->addWidget(m_list, 1);
    connect(
        m_monthPicker, &ui::GenericMonthPickerView::currentMonthChanged, this, &AddDocRelationView::setMonth);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { choose(index.row()); });
    load();
}

void AddDocRelationView::setMonth(const QString &fiscalMonth)
{
    if (m_month == fiscalMonth) return;
    m_month = fiscalMonth;
    m_monthPicker->setCurrentMonth(fiscalMonth);
    load();
}

void AddDocRelationView::load()
{
    QList<Document> offered;
    for (const Document &document : m_data.operations().fetchTaxDocuments(m_type, m_month)) {
        const bool held = std::any_of(m_selection.cbegin(), m_selection.cend(),
            [&](const Document &selected) { return selected.id == document.id; });
        if (!held) offered.append(document);
    }
    m_offered->setDocuments(offered);
}

void AddDocRelationView::choose(int row)
{
    if (row < 0 || row >= m_offered->rowCount()) return;
    Q_EMIT chosen(m_offered->documentAt(row));
}
