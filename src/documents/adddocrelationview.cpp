/*
 * Lets the user pick one stored document to relate, in two stages: load() fetches the documents of
 * the chosen type and fiscal month into m_results, and showOffered() filters those by selection
 * and search text into the list's model. A new month or type runs both stages, a new search text
 * just the second. A click on a row leads to choose() or togglePreview(), depending on where the
 * mouse was pressed. Row numbers count the filtered list, not m_results.
 */
#include "documents/adddocrelationview.h"

#include "documents/data/documentlistmodel.h"
#include "documents/data/documentrules.h"
#include "documents/data/documentsdata.h"
#include "documents/documentrowdelegate.h"
#include "model/dates.h"
#include "store/session.h"
#include "ui/arrayediting.h"
#include "ui/modifiers.h"
#include "ui/monthpickers.h"
#include "ui/popover.h"
#include "ui/searchfield.h"
#include "ui/style.h"
#include "ui/thumbnailview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QVBoxLayout>

AddDocRelationView::AddDocRelationView(Session &session, DocumentsData &data,
    const QList<Document> &selection, documentTaxTypes type, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_selection(selection)
    , m_type(type)
    , m_month(currentFiscalMonthString())
    , m_offered(new DocumentListModel(this))
    , m_monthPicker(new ui::GenericMonthPickerView(m_month))
    , m_typePicker(new QComboBox)
    , m_searchField(new ui::ZEKSearchFieldView(
          QString(), QStringLiteral("在结果内搜索过滤"), QStringLiteral("relationSearch")))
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
    // Set before the signal is connected: addItems() has already made "Invoice" current, and with
    // the connection in place that would turn a Receipt picker into an Invoice one.
    m_typePicker->setCurrentText(rawValue(m_type));
    m_searchField->setObjectName(QStringLiteral("searchField"));
    filters->addWidget(new QLabel(QStringLiteral("类别")));
    filters->addWidget(m_typePicker);
    filters->addWidget(m_searchField, 1);
    layout->addLayout(filters);
    layout->addWidget(m_list, 1);
    connect(m_typePicker, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        // Anything but "Receipt" asks for invoices.
        setType(text == u"Receipt" ? documentTaxTypes::Receipt : documentTaxTypes::Invoice);
    });
    connect(
        m_searchField, &ui::ZEKSearchFieldView::searchTermChanged, this, &AddDocRelationView::setSearchText);
    connect(
        m_monthPicker, &ui::GenericMonthPickerView::currentMonthChanged, this, &AddDocRelationView::setMonth);
    // Mouse events of an item view arrive at its viewport, and clicked() passes on an index
    // without a position, so the press is caught here for rowClicked().
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QListView::clicked, this, &AddDocRelationView::rowClicked);
    load();
}

void AddDocRelationView::setMonth(const QString &fiscalMonth)
{
    if (m_month == fiscalMonth) return;
    // Stored before the picker is told: if the picker reports the change back, that call finds the
    // month equal and stops, so the fetch runs once.
    m_month = fiscalMonth;
    m_monthPicker->setCurrentMonth(fiscalMonth);
    load();
}

void AddDocRelationView::setType(documentTaxTypes type)
{
    if (m_type == type) return;
    m_type = type;
    // A type set from code makes the combo box call setType() again; m_type already holds the
    // value, so that call returns before load().
    m_typePicker->setCurrentText(rawValue(type));
    load();
}

void AddDocRelationView::setSearchText(const QString &text)
{
    if (m_search == text) return;
    m_search = text;
    // The field is left alone when it already holds the text. The month's documents are in
    // m_results, so no fetch follows.
    if (m_searchField->field()->searchTerm() != text) m_searchField->field()->setSearchTerm(text);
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

bool AddDocRelationView::eventFilter(QObject *watched, QEvent *event)
{
    // The position is noted and the event passed on, so the view still handles the press and emits
    // clicked() on release.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress)
        m_pressedAt = static_cast<QMouseEvent *>(event)->position().toPoint();
    return QWidget::eventFilter(watched, event);
}

void AddDocRelationView::rowClicked(const QModelIndex &index)
{
    // visualRect() and the noted position are both in viewport coordinates, so they compare
    // directly even when the list is scrolled.
    if (DocumentRowDelegate::relateRect(m_list->visualRect(index)).contains(m_pressedAt))
        choose(index.row());
    else
        togglePreview(index.row());
}

void AddDocRelationView::choose(int row)
{
    if (row < 0 || row >= m_offered->rowCount()) return;
    // The search that found it is worth offering again.
    m_searchField->field()->recordRecentSearch();
    if (m_preview) m_preview->close();
    Q_EMIT chosen(m_offered->documentAt(row));
}

ui::Popover *AddDocRelationView::togglePreview(int row)
{
    if (row < 0 || row >= m_offered->rowCount()) return nullptr;
    const Document document = m_offered->documentAt(row);
    // Compared by document id, since row 2 may hold another document after a new search. This
    // comes before close(), and asks for visibility because a closed popover with WA_DeleteOnClose
    // lives on, hidden, until the event loop deletes it.
    const bool same = m_preview && m_preview->isVisible() && m_preview->property("documentId") == document.id;
    if (m_preview) m_preview->close();
    if (same) return nullptr;
    m_preview = new ui::Popover(m_list);
    m_preview->setObjectName(QStringLiteral("documentPreview"));
    // The popover deletes itself on closing, and the QPointer m_preview then turns null.
    m_preview->setAttribute(Qt::WA_DeleteOnClose);
    // A click on the picture closes it again.
    auto *face = new ui::Tappable;
    auto *layout = new QVBoxLayout(face);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new ui::ThumbnailView(m_session.imageCache(), document.url, 450, 400, false, 5, false, false));
    if (document.meta.ext == u"pdf") {
        face->setAutoFillBackground(true);
        QPalette white = face->palette();
        white.setColor(QPalette::Window, Qt::white);
        face->setPalette(white);
    }
    m_preview->setContent(face);
    m_preview->setProperty("documentId", document.id);
    connect(face, &ui::Tappable::clicked, m_preview, &QWidget::close);
    m_preview->showAnchored();
    return m_preview;
}

#include "moc_adddocrelationview.cpp"
