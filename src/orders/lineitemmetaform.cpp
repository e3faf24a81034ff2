/*
 * Edits one order line item through a column of widgets, with m_item as the copy they are filled
 * from and written back to. User changes pass through edit(), which stores a differing item and
 * emits lineItemEdited; items from outside enter by setLineItem() and reach the widgets through
 * refresh(). While widgets are being filled, m_filling is raised so that their signals are not
 * mistaken for input. For a stock item the bound product stays in m_product, and m_sizes holds the
 * counts that size choice and quantity limit use.
 */
#include "orders/lineitemmetaform.h"

#include "orders/orderdetailrules.h"
#include "orders/orderlistrules.h"
#include "store/firestoremanager.h"
#include "store/orderrules.h"
#include "ui/inputfields.h"
#include "ui/style.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

ui::CurrencyField *moneyField(const QString &title)
{
    auto *field = new ui::CurrencyField(title, Decimal());
    field->setFrame(true);
    // A default-constructed palette sets no roles, so the field inherits the colours around it.
    field->setPalette(QPalette());
    return field;
}

// A stock item without a chosen size shows its size choice in red.
void tintSize(QComboBox *box, bool missing)
{
    box->setStyleSheet(
        missing ? QStringLiteral("QComboBox { background-color: rgba(255,59,48,70); }") : QString());
}

} // namespace

// createMode decides which optional row exists: a note for a new order, a status for a stored one.
// The other pointer stays null, which refresh() checks before using it.
LineItemMetaForm::LineItemMetaForm(FirestoreManager &store, bool createMode, QWidget *parent)
    : LineItemEditorPart(parent)
    , m_store(store)
    , m_createMode(createMode)
    , m_brand(new QComboBox)
    , m_name(new QLineEdit)
    , m_sizeType(new QComboBox)
    , m_size(new QComboBox)
    , m_qty(new QSpinBox)
    , m_cost(moneyField(QStringLiteral("成本")))
    , m_price(moneyField(QStringLiteral("售价")))
    , m_converted(new QLabel)
    , m_source(new QLineEdit)
    , m_reference(new QLineEdit)
{
    setObjectName(QStringLiteral("LineItemDetailMetaPart"));
    setFont(ui::textFont(ui::TextStyle::footnote));
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setVerticalSpacing(5);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_brand->setObjectName(QStringLiteral("brand"));
    m_name->setObjectName(QStringLiteral("description"));
    m_name->setPlaceholderText(QStringLiteral("商品名称"));
    m_sizeType->setObjectName(QStringLiteral("sizeType"));
    m_size->setObjectName(QStringLiteral("size"));
    m_size->setEditable(true);
    m_qty->setObjectName(QStringLiteral("qty"));
    // The same bounds as the clamp in refresh(); a stored quantity of 0 therefore shows as 1.
    m_qty->setRange(1, 9999);
    m_cost->setObjectName(QStringLiteral("unitCost"));
    m_price->setObjectName(QStringLiteral("unitPrice"));
    m_converted->setStyleSheet(QStringLiteral("color: gray"));
    m_source->setObjectName(QStringLiteral("purchaseScource"));
    m_reference->setObjectName(QStringLiteral("purchaseReference"));

    form->addRow(QStringLiteral("品牌"), m_brand);
    form->addRow(QStringLiteral("名称"), m_name);
    auto *sizes = new QHBoxLayout;
    sizes->addWidget(m_sizeType, 1);
    sizes->addWidget(m_size, 1);
    form->addRow(QStringLiteral("尺码"), sizes);
    form->addRow(QStringLiteral("数量"), m_qty);
    form->addRow(QStringLiteral("成本"), m_cost);
    form->addRow(QString(), m_converted);
    form->addRow(QStringLiteral("售价"), m_price);
    form->addRow(QStringLiteral("来源"), m_source);
    form->addRow(QStringLiteral("编号"), m_reference);
    if (createMode) {
        m_notes = new QLineEdit;
        m_notes->setObjectName(QStringLiteral("notes"));
        form->addRow(QStringLiteral("备注"), m_notes);
        // textEdited fires for typing but not for setText(), so the line edits need no m_filling
        // check, unlike the combo boxes and number fields.
        connect(m_notes, &QLineEdit::textEdited, this,
            [this](const QString &text) { edit([&](OrderLineItem &item) { item.notes = text; }); });
    } else {
        m_status = new QComboBox;
        m_status->setObjectName(QStringLiteral("status"));
        form->addRow(QStringLiteral("订单状态"), m_status);
        // Clearing and refilling the box in refresh() also emits this signal; without the check
        // the item's status would be overwritten by the first word added.
        connect(m_status, &QComboBox::currentTextChanged, this, [this](const QString &text) {
            if (!m_filling) edit([&](OrderLineItem &item) { item.status = text; });
        });
    }

    connect(m_brand, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling) return;
        const QString id = m_brand->itemData(index).toString();
        const QString name = m_brand->itemText(index);
        // Row 0 carries the prompt text and an empty id; choosing it clears both brand fields
        // instead of storing the prompt as a name.
        edit([&](OrderLineItem &item) {
            item.bindBrand = id;
            item.brand = id.isEmpty() ? QString() : name;
        });
    });
    connect(m_name, &QLineEdit::textEdited, this,
        [this](const QString &text) { edit([&](OrderLineItem &item) { item.description = text; }); });
    connect(m_sizeType, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (m_filling) return;
        edit([&](OrderLineItem &item) {
            // A size belongs to its table, so it goes when the table changes; edit() then refills
            // the size box.
            if (item.sizeType != text) item.size.clear();
            item.sizeType = text;
        });
    });
    connect(m_size, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (m_filling) return;
        // A stock item's entries are option texts with a count, not bare size names, so they must
        // be matched back to a product size.
        if (isStockItem(m_item))
            chooseProductSize(text);
        else
            edit([&](OrderLineItem &item) { item.size = text; });
    });
    connect(m_qty, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_filling) return;
        edit([&](OrderLineItem &item) { item.qty = limitQuantityToStock(item, offeredSizes(), value); });
        // If the limit returns 3 for a typed 7, the item holds 3 while the box still shows 7;
        // refresh() brings the box back.
        if (m_qty->value() != m_item.qty) refresh();
    });
    connect(m_cost, &ui::CurrencyField::valueChanged, this, [this](const Decimal &value) {
        if (!m_filling) edit([&](OrderLineItem &item) { item.unitCost = value; });
    });
    connect(m_price, &ui::CurrencyField::valueChanged, this, [this](const Decimal &value) {
        if (!m_filling) edit([&](OrderLineItem &item) { item.unitPrice = value; });
    });
    connect(m_source, &QLineEdit::textEdited, this,
        [this](const QString &text) { edit([&](OrderLineItem &item) { item.purchaseScource = text; }); });
    connect(m_reference, &QLineEdit::textEdited, this,
        [this](const QString &text) { edit([&](OrderLineItem &item) { item.purchaseReference = text; }); });
    // The brands may change while the form is open. fillBrands() does not raise m_filling itself,
    // so the update goes through refresh().
    connect(store.brand(), &BrandModel::brandListChanged, this, &LineItemMetaForm::refresh);
    refresh();
}

void LineItemMetaForm::setLineItem(const OrderLineItem &item)
{
    // Has to be compared before m_item is replaced. The same item coming back, such as an echo of
    // an edit, keeps the product already fetched.
    const bool another = item.id != m_item.id || item.bind.bindProductId != m_item.bind.bindProductId;
    m_item = item;
    if (another) {
        m_product = Product {};
        m_sizes.clear();
        loadBoundProduct();
    }
    refresh();
}

// A non-empty m_product.id means the product is already fetched, which is why setLineItem() resets
// it first. If a stored item's size is no longer in the product, m_sizes stays empty and
// offeredSizes() falls back to the product's own counts.
void LineItemMetaForm::loadBoundProduct()
{
    if (!isStockItem(m_item) || !m_product.id.isEmpty()) {
        if (m_createMode) m_sizes = m_product.size;
        return;
    }
    m_product = m_store.product()->fetchProduct(m_item.bind.bindProductId);
    const bool sizeFound = std::any_of(m_product.size.begin(), m_product.size.end(),
        [&](const ProductSize &size) { return size.id == m_item.bind.bindProductSizeId; });
    // A stored item's own quantity counts as available to it; a new one has reserved nothing yet.
    if (m_createMode)
        m_sizes = m_product.size;
    else if (sizeFound)
        m_sizes = sizesWithOwnQuantity(m_product.size, m_item);
}

const QList<ProductSize> &LineItemMetaForm::offeredSizes() const
{
    // Before a size is bound nothing of the product is reserved by this item.
    return m_sizes.isEmpty() ? m_product.size : m_sizes;
}

// Works on the item handed in, not on m_item, because it runs inside a change passed to edit(),
// which still has to compare the two.
void LineItemMetaForm::applyCostOfSize(OrderLineItem &item)
{
    if (item.bind.bindProductSizeId.isEmpty()) return;
    const SizeCostResult result = applySizeCost(item, m_rate, m_product.size, item.bind.bindProductSizeId);
    item = result.item;
    if (result.rate != m_rate) {
        // Stored before the signal, so a listener that passes the same rate back to setRate()
        // finds it unchanged and starts no second calculation.
        m_rate = result.rate;
        Q_EMIT rateEdited(m_rate);
    }
}

void LineItemMetaForm::chooseProductSize(const QString &option)
{
    const std::optional<ProductSize> size = sizeOfOption(offeredSizes(), option);
    if (!size) return;
    // The order matters: the size id must be set before the cost is worked out, since
    // applyCostOfSize() returns early without one. The quantity starts again from 1 for the new
    // size.
    edit([&](OrderLineItem &item) {
        item.size = size->sizeName;
        item.bind.bindProductSizeId = size->id;
        applyCostOfSize(item);
        item.qty = limitQuantityToStock(item, offeredSizes(), 1);
    });
    refresh();
}

void LineItemMetaForm::setRate(const QString &rate)
{
    const bool changed = rate != m_rate;
    // Stored before the edit below, because applyCostOfSize() reads m_rate.
    m_rate = rate;
    // A stock item's cost follows the rate from its locked cost.
    if (changed && isStockItem(m_item) && !m_item.bind.bindProductSizeId.isEmpty()) {
        edit([&](OrderLineItem &item) { applyCostOfSize(item); });
        refresh();
    }
    // A cost of 100 with a rate read as 7.25 gives 725 here.
    m_converted->setText(QStringLiteral("≈ ") + (m_item.unitCost * rateOrZero(m_rate)).rounded(2).toString());
}

void LineItemMetaForm::edit(const std::function<void(OrderLineItem &)> &change)
{
    OrderLineItem changed = m_item;
    change(changed);
    // An unchanged item ends here without a signal, which keeps two parties that echo items to
    // each other from looping.
    if (changed == m_item) return;
    const bool sizesChanged = changed.sizeType != m_item.sizeType;
    m_item = changed;
    // The other widgets already show what was typed; the size box alone depends on another field.
    if (sizesChanged) fillSizes();
    m_converted->setText(QStringLiteral("≈ ") + (m_item.unitCost * rateOrZero(m_rate)).rounded(2).toString());
    Q_EMIT lineItemEdited(m_item);
}

void LineItemMetaForm::fillBrands()
{
    m_brand->clear();
    m_brand->addItem(QStringLiteral("选择品牌"), QString());
    // An item without a brand counts as listed, so no blank extra row is added for it.
    bool listed = m_item.bindBrand.isEmpty();
    for (const Brand &brand : m_store.brand()->brandList()) {
        m_brand->addItem(brand.name, brand.id);
        listed = listed || brand.id == m_item.bindBrand;
    }
    // A brand the list does not hold (yet) still shows as the item's.
    if (!listed) m_brand->addItem(m_item.brand, m_item.bindBrand);
    m_brand->setCurrentIndex(std::max(0, m_brand->findData(m_item.bindBrand)));
}

void LineItemMetaForm::fillSizes()
{
    const QMap<QString, QStringList> &tables = m_store.team()->team().preference.sizeType;
    // Restores the previous value instead of false: refresh() calls this halfway through, and
    // lowering the flag there would turn its later setValue() calls into edits. From edit() the
    // flag starts out false.
    const bool filling = std::exchange(m_filling, true);
    m_sizeType->clear();
    m_sizeType->addItems(tables.keys());
    if (!m_item.sizeType.isEmpty() && m_sizeType->findText(m_item.sizeType) < 0)
        m_sizeType->addItem(m_item.sizeType);
    m_sizeType->setCurrentIndex(m_sizeType->findText(m_item.sizeType));
    m_size->clear();
    if (isStockItem(m_item)) {
        // The product's sizes with their available counts; the bound one shows as chosen.
        m_size->setEditable(false);
        m_size->setPlaceholderText(QStringLiteral("商品规格"));
        const QList<ProductSize> &sizes = offeredSizes();
        m_size->addItems(sizeOptionTexts(sizes));
        int chosen = -1;
        // Matched by id, then found by text, so the text must come from the same function that
        // filled the box. Without a match the index stays -1 and the placeholder shows.
        for (const ProductSize &size : sizes)
            if (size.id == m_item.bind.bindProductSizeId)
                chosen = m_size->findText(sizeOptionTexts({size}).value(0));
        m_size->setCurrentIndex(chosen);
        tintSize(m_size, m_item.bind.bindProductSizeId.isEmpty());
    } else {
        m_size->setEditable(true);
        m_size->addItems(tables.value(m_item.sizeType));
        // In an editable box this also displays a size that the table does not list.
        m_size->setCurrentText(m_item.size);
        tintSize(m_size, false);
    }
    m_filling = filling;
}

void LineItemMetaForm::refresh()
{
    m_filling = true;
    fillBrands();
    // setText() moves the cursor to the end, so it is skipped when the text already matches.
    if (m_name->text() != m_item.description) m_name->setText(m_item.description);
    fillSizes();
    // Clamped as a 64-bit number before the conversion to int; only the display is bounded, m_item
    // keeps its value.
    m_qty->setValue(int(std::clamp<qint64>(m_item.qty, 1, 9999)));
    m_cost->setValue(m_item.unitCost);
    m_price->setValue(m_item.unitPrice);
    m_converted->setText(QStringLiteral("≈ ") + (m_item.unitCost * rateOrZero(m_rate)).rounded(2).toString());
    if (m_source->text() != m_item.purchaseScource) m_source->setText(m_item.purchaseScource);
    if (m_reference->text() != m_item.purchaseReference) m_reference->setText(m_item.purchaseReference);
    if (m_notes && m_notes->text() != m_item.notes) m_notes->setText(m_item.notes);
    if (m_status) {
        m_status->clear();
        QStringList words = m_store.team()->team().preference.orderStatus;
        // A status no longer among the team's words is added, so that it can still be shown as the
        // current one.
        if (!m_item.status.isEmpty() && !words.contains(m_item.status)) words.append(m_item.status);
        m_status->addItems(words);
        m_status->setCurrentText(m_item.status);
    }
    // A stock item's brand, size table and cost come from its product.
    const bool stock = isStockItem(m_item);
    m_brand->setEnabled(!stock);
    m_sizeType->setEnabled(!stock);
    m_cost->setReadOnly(stock);
    m_filling = false;
}
