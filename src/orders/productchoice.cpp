/*
 * Lets the user tick products in a searchable list and keeps the ticked set in m_chosen. Typing
 * rebuilds the rows through fill(), which takes the tick marks from m_chosen, so products hidden
 * by the search stay chosen. A click goes the other way: the model reports the changed item and
 * pick() updates m_chosen at once, so the OK button only closes the dialog.
 */
#include "orders/productchoice.h"

#include "products/data/productmodel.h"
#include "products/data/productsdata.h"
#include "store/firestoremanager.h"
#include "ui/style.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// The team's product list; none while no products data follows the store.
QList<Product> teamProducts(const FirestoreManager &store)
{
    const ProductsData *data = ProductsData::of(store);
    return data ? data->product()->productList() : QList<Product>();
}

} // namespace

ProductChoiceDialog::ProductChoiceDialog(
    FirestoreManager &store, const QList<Product> &chosen, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_chosen(chosen)
    , m_search(new QLineEdit)
    , m_list(new QListView)
    , m_model(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("ProductSearchView"));
    setWindowTitle(QStringLiteral("添加现货"));
    resize(500, 650);
    auto *column = new QVBoxLayout(this);
    m_search->setPlaceholderText(QStringLiteral("搜索商品"));
    m_search->setClearButtonEnabled(true);
    column->addWidget(m_search);
    m_list->setModel(m_model);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(m_list, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    connect(m_search, &QLineEdit::textChanged, this, &ProductChoiceDialog::fill);
    // itemChanged reports other item changes besides ticks, so the product is toggled only when
    // its check box and m_chosen disagree. An id no longer in the team's list leaves the choice as
    // it was.
    connect(m_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem *item) {
        const QString id = item->data().toString();
        for (const Product &product : teamProducts(m_store))
            if (product.id == id) {
                const bool isChosen = std::any_of(
                    m_chosen.cbegin(), m_chosen.cend(), [&](const Product &p) { return p.id == id; });
                if (isChosen != (item->checkState() == Qt::Checked)) pick(product);
                return;
            }
    });
    fill();
}

void ProductChoiceDialog::pick(const Product &product)
{
    // Drops every entry with this id; only a count of 0 means the product was not chosen and has
    // to join.
    const qsizetype removed = m_chosen.removeIf([&](const Product &p) { return p.id == product.id; });
    if (removed == 0) m_chosen.append(product);
}

void ProductChoiceDialog::fill()
{
    const QString term = m_search->text().trimmed();
    const QSignalBlocker blocker(m_model);
    m_model->clear();
    for (const Product &product : teamProducts(m_store)) {
        if (!product.isActive) continue;
        const QString text = product.meta.brandName + u' ' + product.meta.name + u' ' + product.meta.sku;
        // A term may span fields: "Acme Cup C1" matches "cup c".
        if (!term.isEmpty() && !text.contains(term, Qt::CaseInsensitive)) continue;
        auto *item = new QStandardItem(text.trimmed());
        item->setData(product.id);
        item->setCheckable(true);
        const bool isChosen = std::any_of(
            m_chosen.cbegin(), m_chosen.cend(), [&](const Product &p) { return p.id == product.id; });
        item->setCheckState(isChosen ? Qt::Checked : Qt::Unchecked);
        m_model->appendRow(item);
    }
    // The view heard nothing of the cleared and added rows while the model's signals were blocked,
    // so it has to read the model afresh.
    m_list->reset();
}
