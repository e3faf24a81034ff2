/*
 * Builds the panel around a DocumentCentre, which holds the month, the type, the tax filter and
 * the rows. The controls pass their changes to the centre, and a reset of its rows comes back to
 * showState(), which chooses between the list and the notice. Row actions find their document by
 * row number and hand it to a sheet or a confirmation. The constructor refreshes the list last,
 * once the reset signal is connected.
 */
#include "documents/invoicecenterview.h"

#include "documents/data/documentcentre.h"
#include "documents/data/documentlistmodel.h"
#include "documents/documentpage.h"
#include "documents/documentrowdelegate.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/monthpickers.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

QToolButton *symbolButton(const QString &symbol, const QString &name, const QString &tip)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // Drawn at 44 and shown at 22, so the icon has two pixels for each point and stays sharp on a
    // display scaled by 2.
    button->setIcon(QIcon(ui::symbolPixmap(symbol, 44, ui::namedColor(u"black"), 1.0)));
    button->setIconSize(QSize(22, 22));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The centre is initialised before the month picker, which starts from the centre's month. The
// other widgets are made without a parent and get one when the layout takes them.
InvoiceCenterView::InvoiceCenterView(
    Session &session, DocumentsData &data, Navigator &navigator, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_centre(new DocumentCentre(data, this))
    , m_month(new ui::GenericMonthPickerView(m_centre->fisicalMonth()))
    , m_type(new QComboBox)
    , m_tax(new QCheckBox(QStringLiteral("税用凭证")))
    , m_list(new QListView)
    , m_empty(new ui::EmptyListView(QString(), true, session.team()->team().id))
{
    setObjectName(QStringLiteral("InvoiceCenterView"));
    auto *layout = new QVBoxLayout(this);

    auto *header = new QHBoxLayout;
    auto *title = new ui::SubheaderTitleView(QStringLiteral("票据中心"), ui::textFont(ui::TextStyle::title3));
    title->setFixedWidth(80);
    header->addWidget(title);
    header->addStretch();
    m_month->setObjectName(QStringLiteral("centreMonth"));
    header->addWidget(m_month);
    header->addStretch();
    QToolButton *add = symbolButton(
        QStringLiteral("doc.badge.plus"), QStringLiteral("addDocuments"), QStringLiteral("增加"));
    QToolButton *exporting = symbolButton(
        QStringLiteral("tray.and.arrow.down"), QStringLiteral("exportDocuments"), QStringLiteral("导出"));
    header->addWidget(add);
    header->addWidget(exporting);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("closeCentre"));
    close->setFixedSize(22, 22);
    header->addWidget(close);
    layout->addLayout(header);

    auto *filters = new QHBoxLayout;
    m_type->setObjectName(QStringLiteral("typePicker"));
    m_type->addItems({QStringLiteral("Invoice"), QStringLiteral("Receipt")});
    // Set before currentTextChanged is connected, so filling the combo box does not count as a
    // choice by the user.
    m_type->setCurrentText(rawValue(m_centre->showingType()));
    m_tax->setObjectName(QStringLiteral("taxSwitch"));
    filters->addWidget(m_type);
    filters->addWidget(m_tax);
    filters->addStretch();
    layout->addLayout(filters);

    m_list->setObjectName(QStringLiteral("centreDocuments"));
    m_list->setModel(m_centre->rows());
    m_list->setItemDelegate(new DocumentRowDelegate(session.imageCache(), m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With this policy the list emits customContextMenuRequested, which the handler below needs to
    // show the row's menu.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setStyleSheet(QStringLiteral("QListView { background: %1; border-radius: 10px; }")
                              .arg(ui::namedColor(u"white").name()));
    layout->addWidget(m_list, 1);
    m_empty->setMinimumHeight(400);
    layout->addWidget(m_empty, 1);

    connect(m_month, &ui::GenericMonthPickerView::currentMonthChanged, m_centre,
        &DocumentCentre::setFisicalMonth);
    // The month travels both ways, so a month changed in the centre also shows in the picker.
    connect(m_centre, &DocumentCentre::fisicalMonthChanged, m_month,
        &ui::GenericMonthPickerView::setCurrentMonth);
    // The item texts must equal the raw values of documentTaxTypes: the text is turned back into
    // the enum here, and one that matches no value falls back to Receipt.
    connect(m_type, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        m_centre->setShowingType(
            enumFromRawValue<documentTaxTypes>(text).value_or(documentTaxTypes::Receipt));
    });
    connect(m_tax, &QCheckBox::toggled, m_centre, &DocumentCentre::setShowTaxValid);
    connect(add, &QToolButton::clicked, this, &InvoiceCenterView::addDocuments);
    connect(exporting, &QToolButton::clicked, this, &InvoiceCenterView::exportDocuments);
    connect(close, &ui::Tappable::clicked, this, &InvoiceCenterView::dismissRequested);
    connect(
        m_list, &QListView::clicked, this, [this](const QModelIndex &index) { openDocument(index.row()); });
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &at) {
        // A click below the last row gives an invalid index with row -1, for which rowMenu()
        // returns null and no menu opens.
        QMenu *menu = rowMenu(m_list->indexAt(at).row());
        if (!menu) return;
        // The menu is a child of the view, so without this each right click would leave one behind
        // until the view itself goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });
    // Only a full reset updates the notice; rows inserted or removed one by one would not reach
    // showState().
    connect(m_centre->rows(), &QAbstractItemModel::modelReset, this, &InvoiceCenterView::showState);
    m_centre->refreshList();
}

bool InvoiceCenterView::showsEmptyNotice() const
{
    return m_centre->rows()->rowCount() == 0;
}

// The notice gets its text at construction, so each reset to an empty list builds a new one for
// the type now shown.
void InvoiceCenterView::showState()
{
    const bool empty = showsEmptyNotice();
    if (empty) {
        // The notice names what is missing: "Invoice" or "Receipt".
        auto *notice
            = new ui::EmptyListView(rawValue(m_centre->showingType()), true, m_session.team()->team().id);
        notice->setMinimumHeight(400);
        // replaceWidget() returns the old layout item, which the caller must delete. The old
        // widget is not deleted with it and goes separately on the next line, before m_empty is
        // pointed at the new one.
        delete layout()->replaceWidget(m_empty, notice);
        delete m_empty;
        m_empty = notice;
    }
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
}

// Returns null for a row outside the list. Otherwise openDocumentSheet() hands the page back
// through its last argument, and the page's edits are connected to the centre so that the list
// follows them.
DocumentPage *InvoiceCenterView::openDocument(int row)
{
    if (row < 0 || row >= m_centre->rows()->rowCount()) return nullptr;
    DocumentPage *page = nullptr;
    documents::openDocumentSheet(
        m_session, m_data, m_navigator, m_centre->rows()->documentAt(row), this, &page);
    connect(page, &DocumentPage::documentChanged, m_centre, &DocumentCentre::documentEdited);
    return page;
}

QMenu *InvoiceCenterView::rowMenu(int row)
{
    if (row < 0 || row >= m_centre->rows()->rowCount()) return nullptr;
    auto *menu = new QMenu(this);
    // The menu keeps only the row number, so askDelete() checks the range again when the action
    // fires; the list may have become shorter by then.
    menu->addAction(QStringLiteral("删除"), this, [this, row] { askDelete(row); });
    return menu;
}

QMessageBox *InvoiceCenterView::askDelete(int row)
{
    if (row < 0 || row >= m_centre->rows()->rowCount()) return nullptr;
    // The document is copied and captured by value, so a list that reloads while the question is
    // open does not change which document is deleted.
    const Document document = m_centre->rows()->documentAt(row);
    return documents::askDeleteDocument(this, [this, document] { m_centre->deleteDocument(document); });
}

void InvoiceCenterView::addDocuments()
{
    // The coroutine runs on after this returns. The empty callback means that nothing here waits
    // for the result.
    QCoro::connect(m_centre->addDocuments(), this, [] {});
}

void InvoiceCenterView::exportDocuments()
{
    QCoro::connect(m_centre->exportDocuments(), this, [] {});
}

#include "moc_invoicecenterview.cpp"
