#include "documents/adddocrelationview.h"

#include "documents/data/documentlistmodel.h"
#include "documents/data/documentrules.h"
#include "documents/data/documentsdata.h"
#include "documents/documentrowdelegate.h"
#include "model/dates.h"
#include "store/session.h"
#include "ui/arrayediting.h"
#include "ui/monthpickers.h"
#include "ui/style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
    , m_typePicker(new QComboBox)
    , m_searchField(new QLineEdit)
    , m_list(new QListView)
{
    setObjectName(QStringLiteral("AddDocRelationView"));
    m_list->setObjectName(QStringLiteral("offeredDocuments"));
    // A month with nothing left to relate shows an empty list, without a note.
    m_list->setProperty("blankWhenEmpty", true);
    m_list->setModel(m_offered);
    m_list->setItemDelegate(new DocumentRowDelegate(session.imageCache(), m_list, true));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *layout = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    header->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("关联票据"), ui::textFont(ui::TextStyle::title3)));
    header->addWidget(m_monthPicker);
    layout->addLayout(header);
    auto *filters = new QHBoxLayout;
    m_typePicker->setObjectName(QStringLiteral("typePicker"));
    m_typePicker->addItems({QStringLiteral("Invoice"), QStringLiteral("Receipt")});
    m_typePicker->setCurrentText(rawValue(m_type));
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("在结果内搜索过滤"));
    filters->addWidget(new QLabel(QStringLiteral("类别")));
    filters->addWidget(m_typePicker);
    filters->addWidget(m_searchField, 1);
    layout->addLayout(filters);
    layout->addWidget(m_list, 1);
    connect(m_typePicker, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        // Anything but "Receipt" asks for invoices.
        setType(text == u"Receipt" ? documentTaxTypes::Receipt : documentTaxTypes::Invoice);
    });
    connect(m_searchField, &QLineEdit::textChanged, this, &AddDocRelationView::setSearchText);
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

void AddDocRelationView::setType(documentTaxTypes type)
{
    if (m_type == type) return;
    m_type = type;
    m_typePicker->setCurrentText(rawValue(type));
    load();
}

void AddDocRelationView::setSearchText(const QString &text)
{
    if (m_search == text) return;
    m_search = text;
    if (m_searchField->text() != text) m_searchField->setText(text);
    showOffered();
}

void AddDocRelationView::load()
{
    m_results = m_data.operations().fetchTaxDocuments(m_type, m_month);
    showOffered();
}

void AddDocRelationView::showOffered()
{
    QList<Document> offered;
    for (const Document &document : std::as_const(m_results))
        if (documents::offeredForRelation(document, m_selection, m_search)) offered.append(document);
    m_offered->setDocuments(offered);
}

void AddDocRelationView::choose(int row)
{
    if (row < 0 || row >= m_offered->rowCount()) return;
    Q_EMIT chosen(m_offered->documentAt(row));
}
