/*
 * Shows one month's bookkeeping entries with a category filter and a subtotal, and opens the
 * editor for them. The month and the chosen category live in LedgerModel; the view sets them there
 * and redraws when the model reports a reset or new categories. Loading is separate: reload() asks
 * the finance model to fetch the month and does not use a result itself. Closing an editor, a team
 * change and a change in the finance data each lead back to reload().
 */
#include "finance/ledgerview.h"

#include "finance/data/financedata.h"
#include "finance/data/ledgermodel.h"
#include "finance/entryeditor.h"
#include "finance/ledgerrow.h"
#include "store/session.h"
#include "store/storetoasts.h"
#include "store/teammodel.h"
#include "ui/activityindicator.h"
#include "ui/buttons.h"
#include "ui/columngrid.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kCategoryColumns = 5;
constexpr int kCategoryRowHeight = 28;

} // namespace

AllTransactionView::AllTransactionView(
    Session &session, FinanceData &data, Navigator &navigator, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_model(new LedgerModel(*data.model(), this))
    , m_title(new QLabel)
    , m_monthLabel(new QLabel)
    , m_create(new ui::CircleButton(QStringLiteral("plus")))
    , m_categoryModel(new QStandardItemModel(this))
    , m_categories(new ui::ColumnGrid(kCategoryColumns, kCategoryRowHeight))
    , m_subtotal(new QLabel)
    , m_body(new QStackedWidget)
    , m_list(new QListView)
    , m_rows(new TransactionRowItemView(this))
    , m_waiting(new QLabel(QStringLiteral("敏感数据，初始化安全验证中\n请稍等，马上就好..")))
    , m_empty(new ui::EmptyListView(QStringLiteral("自定义流水"), true, session.teamId()))
{
    setObjectName(QStringLiteral("AllTransactionView"));
    setFont(ui::textFont(ui::TextStyle::subheadline));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(3, 0, 0, 0);
    m_title->setFont(ui::textFont(ui::TextStyle::headline, true));
    header->addWidget(m_title);
    // The month is always in the header, so the entries below are never read against another one.
    m_monthLabel->setObjectName(QStringLiteral("ledgerMonth"));
    m_monthLabel->setFont(ui::textFont(ui::TextStyle::headline));
    header->addWidget(m_monthLabel);
    header->addStretch();
    m_create->setObjectName(QStringLiteral("createEntry"));
    m_create->setFixedSize(25, 25);
    header->addWidget(m_create);
    column->addLayout(header);

    m_categories->setObjectName(QStringLiteral("categoryFilter"));
    m_categories->setModel(m_categoryModel);
    // The single selection marks the chosen category; rebuildCategories() restores it after the
    // options are replaced.
    m_categories->setSelectionMode(QAbstractItemView::SingleSelection);
    column->addWidget(m_categories);

    m_subtotal->setObjectName(QStringLiteral("ledgerSubtotal"));
    m_subtotal->setFont(ui::textFont(ui::TextStyle::headline, true));
    m_subtotal->setContentsMargins(3, 0, 0, 0);
    column->addWidget(m_subtotal);

    m_list->setObjectName(QStringLiteral("ledgerList"));
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate; this one is owned by the AllTransactionView
    // given as its parent.
    m_list->setItemDelegate(m_rows);
    m_list->setFrameShape(QFrame::NoFrame);
    // Clicks are still reported without selection, so a row opens its editor and does not stay
    // highlighted.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setSpacing(2);
    // The order of the pages matters: the list is 0, the waiting page 1 and the empty page 2.
    // refresh() picks them by these numbers.
    m_body->addWidget(m_list);
    auto *waiting = new QWidget;
    auto *waitingColumn = new QVBoxLayout(waiting);
    waitingColumn->addStretch();
    waitingColumn->addWidget(new ui::ActivityIndicator, 0, Qt::AlignCenter);
    m_waiting->setAlignment(Qt::AlignCenter);
    m_waiting->setStyleSheet(QStringLiteral("color: grey"));
    waitingColumn->addWidget(m_waiting);
    waitingColumn->addStretch();
    m_body->addWidget(waiting);
    m_body->addWidget(m_empty);
    column->addWidget(m_body, 1);

    // An empty optional tells openEditor() to create a new entry.
    connect(m_create, &ui::CircleButton::clicked, this, [this] { openEditor(std::nullopt); });
    // The entry is looked up at the click, so the editor starts from what the model holds for that
    // row then.
    connect(m_list, &QListView::clicked, this,
        [this](const QModelIndex &index) { openEditor(m_model->entry(index.row())); });
    connect(m_categories, &QListView::clicked, this,
        [this](const QModelIndex &index) { chooseCategory(index.data().toString()); });
    connect(m_model, &LedgerModel::categoriesChanged, this, &AllTransactionView::rebuildCategories);
    connect(m_model, &QAbstractItemModel::modelReset, this, &AllTransactionView::refresh);
    // A team arriving (or changing) loads the shown month for it.
    connect(m_session.team(), &TeamModel::teamChanged, this, [this] {
        // The empty page gets the new team's id before refresh() can bring it to the front. The
        // currency and page are then brought up to date without waiting for the entries that
        // reload() asks for.
        m_empty->setTeamId(m_session.teamId());
        refresh();
        reload();
    });
    // Entries written elsewhere (another copy) move the month's figures: read the month again then.
    connect(m_data.model(), &FinanceModel::financeDataChanged, this, &AllTransactionView::reload);
    rebuildCategories();
    refresh();
}

const QString &AllTransactionView::month() const
{
    return m_model->month();
}

void AllTransactionView::setMonth(const QString &fiscalMonth)
{
    if (fiscalMonth == m_model->month()) return;
    // The model has to take the month first, since refresh() and reload() both read it from there.
    m_model->setMonth(fiscalMonth);
    refresh();
    reload();
}

void AllTransactionView::reload()
{
    // Without a month there is nothing to fetch; a team change at that point goes no further than
    // this.
    if (m_model->month().isEmpty()) return;
    m_data.model()->fetchMonthTransactions(m_model->month());
}

QString AllTransactionView::headerTitle() const
{
    return m_title->text();
}

QString AllTransactionView::monthText() const
{
    return m_monthLabel->text();
}

QString AllTransactionView::subtotalText() const
{
    // isHidden() tells whether the label itself was hidden by refresh(). isVisible() would also be
    // false while a parent is not on screen, and the text would seem to be missing.
    return m_subtotal->isHidden() ? QString() : m_subtotal->text();
}

bool AllTransactionView::showsPlaceholder() const
{
    // The waiting page and the empty page both count as placeholders.
    return m_body->currentWidget() != m_list;
}

// Brings the widgets in line with the model and the session. It changes neither the month nor the
// category, so signals of the model can call it directly.
void AllTransactionView::refresh()
{
    const QString month = m_model->month();
    // Cut by position, so "202403" reads 2024年03月.
    m_monthLabel->setText(month.left(4) + QStringLiteral("年") + month.right(2) + QStringLiteral("月"));
    // The header speaks of filtering once there are categories to choose from, and of bookkeeping
    // before that.
    m_title->setText(m_model->categoryRows().isEmpty() ? QStringLiteral("费用记账") : QStringLiteral("筛选"));
    const bool hasTeam = !m_session.teamId().isEmpty();
    m_create->setVisible(hasTeam);
    const AppCurrency &currency = m_session.team()->team().preference.CurrencySymbol;
    m_rows->setCurrency(currency.balance, currency.percition);
    const bool empty = m_model->rowCount() == 0;
    m_subtotal->setHidden(empty);
    m_subtotal->setText(empty ? QString() : m_model->subtotalText(currency.percition));
    // Entries come first: if there are any, the list is shown, with or without a team id. With no
    // entries, a known team gets the empty page (2) and a missing one the waiting page (1).
    m_body->setCurrentIndex(!empty ? 0 : hasTeam ? 2 : 1);
}

// Flattens the model's rows of options into one list of items, so two rows of five become ten
// items in reading order, and leaves the arrangement to the grid.
void AllTransactionView::rebuildCategories()
{
    m_categoryModel->clear();
    // Clearing the items drops the selection too, so the chosen category is found again by its
    // text. If it is no longer offered, nothing is selected. The index stays usable during the
    // loop because later items are appended after it.
    QModelIndex selected;
    for (const QStringList &row : m_model->categoryRows()) {
        for (const QString &option : row) {
            auto *item = new QStandardItem(option);
            item->setEditable(false);
            item->setTextAlignment(Qt::AlignCenter);
            m_categoryModel->appendRow(item);
            if (option == m_model->category()) selected = item->index();
        }
    }
    const int rows = int(m_model->categoryRows().size());
    m_categories->setHidden(rows == 0);
    // Setting the current index from code does not emit clicked, so this does not run
    // chooseCategory() again.
    if (selected.isValid()) m_categories->setCurrentIndex(selected);
    // The header title depends on whether there are categories, so it is renewed here as well.
    refresh();
}

void AllTransactionView::chooseCategory(const QString &category)
{
    // Nothing is redrawn here; the view follows the signals the model sends.
    m_model->setCategory(category);
}

NewTrasactionView *AllTransactionView::editor() const
{
    // The QPointer turns null by itself when the editor is deleted, so callers have to expect
    // null, also before the first editor is opened.
    return m_editor;
}

// Opens the sheet and returns at once, while it is still on screen. The entry is copied before it
// goes to the editor, so the caller's own is not altered; without one, a default Transaction is
// used in create mode.
QDialog *AllTransactionView::openEditor(const std::optional<Transaction> &entry)
{
    const bool createMode = !entry.has_value();
    Transaction edited = entry.value_or(Transaction());
    if (createMode) {
        // A new entry starts today, whichever month the ledger shows.
        edited.timestamp = m_session.now();
    }
    auto *editor = new NewTrasactionView(m_session, m_data, m_navigator, createMode, edited);
    m_editor = editor;
    QDialog *sheet = makeSheet(m_session, this, editor, QSize(450, 600), QStringLiteral("NewTrasactionView"));
    // Accepting the sheet emits finished, so a dismissal by the editor also reaches the reload
    // connected below, just as a rejected sheet does.
    connect(editor, &NewTrasactionView::dismissed, sheet, &QDialog::accept);
    // However the sheet closes, the month is read again.
    connect(sheet, &QDialog::finished, this, &AllTransactionView::reload);
    sheet->open();
    return sheet;
}

#include "moc_ledgerview.cpp"
