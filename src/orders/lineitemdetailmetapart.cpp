/*
 * Shows one order line item as a panel of fields and reports the user's changes as signals. A
 * control's signal goes to edit(), which changes a copy of the held item, drops a change that
 * alters nothing, stores the copy and emits lineItemEdited. Values travel the other way through
 * refresh(), which raises m_filling so that writing into the controls is not taken for an edit.
 * For a stock item the product is read through OrdersData, some fields are covered by locked
 * tinted slots, and choosing a size also sets cost and quantity. Giving the panel another item
 * with setLineItem() discards the product, the sizes and the conversion that could be undone.
 */
#include "orders/lineitemdetailmetapart.h"

#include "orders/data/orderdetailrules.h"
#include "orders/data/orderlistrules.h"
#include "orders/data/ordersdata.h"
#include "products/data/productmodel.h"
#include "store/navigator.h"
#include "store/navigatorcontrols.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/activityindicator.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/inputfields.h"
#include "ui/modifiers.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/toastoverlay.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The tint laid over a slot's control; it takes the clicks only while the slot is locked.
class SlotCover : public QWidget {
public:
    // The cover is a plain child of the slot and is not in its layout, so TintedSlot::resizeEvent
    // has to give it its geometry.
    explicit SlotCover(TintedSlot *slot)
        : QWidget(slot)
        , m_slot(slot)
    {
        // Starts out letting clicks through to the control; TintedSlot::setLocked switches this
        // attribute.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Tint and lock are independent: a cover with no tint draws nothing but still takes the
        // clicks if its slot is locked.
        if (m_slot->tint().isEmpty()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        // A wash of the colour: the control stays readable under it.
        QColor colour = ui::namedColor(m_slot->tint());
        colour.setAlphaF(0.35);
        painter.fillPath(path, colour);
    }
    // Accepting the press keeps it from passing on to the parent and brings the matching release
    // to this cover.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // As with a button, the click counts only if the pointer is released inside; dragging out
        // before letting go cancels it.
        if (rect().contains(event->position().toPoint())) Q_EMIT m_slot->lockedClicked();
    }

private:
    TintedSlot *m_slot;
};

QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: gray"));
    return label;
}

// The choices of a narrow picker are listed whole ("XXS/FR32/IT36/DE30"), however narrow the field.
void listWhole(QComboBox *box)
{
    int widest = 0;
    // Measures with the font of the drop-down list, not of the closed box, since the list is what
    // must show the texts in full.
    const QFontMetrics metrics(box->view()->font());
    for (int i = 0; i < box->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(box->itemText(i)));
    // With a widest text of 120 pixels and a frame of 1, the list gets at least 120 + 2 + 24 = 146
    // pixels, while the box itself keeps the width its layout gives it.
    box->view()->setMinimumWidth(widest + 2 * box->view()->frameWidth() + 24);
    // The closed box may still cut its text short, so the current choice can be read in full from
    // the tooltip.
    box->setToolTip(box->currentText());
}

ui::CurrencyField *moneyField(const QString &title)
{
    auto *field = new ui::CurrencyField(title, Decimal());
    field->setFrame(true);
    // A default palette carries no colours of its own, so the field goes back to the ones it would
    // inherit.
    field->setPalette(QPalette());
    return field;
}

} // namespace

// ---- tinted slot -----------------------------------------------------------------------------------

TintedSlot::TintedSlot(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_cover(nullptr)
    , m_focusPolicy(content->focusPolicy())
{
    // The layout makes the content a child of this slot. The content's focus policy was noted
    // before this, while nothing was locked, so that unlocking can restore it.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    m_cover = new SlotCover(this);
    // The cover must lie above the content, or it could neither tint it nor catch its clicks.
    m_cover->raise();
}

void TintedSlot::setTint(const QString &tint)
{
    // refreshTints() sets the tints again after each change of the item, so an unchanged one
    // causes no repaint.
    if (tint == m_tint) return;
    m_tint = tint;
    m_cover->update();
}

void TintedSlot::setLocked(bool locked)
{
    m_locked = locked;
    m_cover->setAttribute(Qt::WA_TransparentForMouseEvents, !locked);
    // A locked control takes no typing either.
    m_content->setFocusPolicy(locked ? Qt::NoFocus : m_focusPolicy);
    // Changing the focus policy does not take away focus the control already has, so it is cleared
    // here; otherwise typing could go on in a control locked in mid-edit.
    if (locked && m_content->hasFocus()) m_content->clearFocus();
}

void TintedSlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Follows the slot by hand because no layout manages the cover.
    m_cover->setGeometry(rect());
    m_cover->raise();
}

// ---- product part ----------------------------------------------------------------------------------

LineItemDetailMetaPart::LineItemDetailMetaPart(
    Session &session, OrdersData &data, Navigator &navigator, bool createMode, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_createMode(createMode)
    , m_brand(navigator.brandPicker(QString(), nullptr))
    , m_name(new QLineEdit)
    , m_sizeType(new QComboBox)
    , m_size(new QComboBox)
    , m_qty(new QSpinBox)
    , m_qtyLabel(new QLabel)
    , m_cost(moneyField(QStringLiteral("原")))
    , m_price(moneyField(QStringLiteral("售")))
    , m_costCaption(caption(QString()))
    , m_priceCaption(caption(QString()))
    , m_source(new QComboBox)
    , m_reference(new QLineEdit)
    , m_brandSlot(new TintedSlot(m_brand))
    , m_costSlot(new TintedSlot(m_cost))
    , m_sizeTypeSlot(new TintedSlot(m_sizeType))
    , m_sizeSlot(new TintedSlot(m_size))
    , m_sizeWaiting(new ui::ActivityIndicator(16))
    , m_quickSlot(new QWidget)
    , m_quickRow(new QWidget)
    , m_conversionNote(new QLabel)
    , m_undoConversion(new QPushButton(QStringLiteral("撤销")))
{
    // The slots were built around their controls in the initializer list. Members are initialised
    // in the order the class declares them, so each control must stay declared above the slot that
    // holds it.
    setObjectName(QStringLiteral("LineItemDetailMetaPart"));
    setFont(ui::textFont(ui::TextStyle::footnote));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    auto *product = new QVBoxLayout;
    product->setSpacing(5);
    auto *productBox = new QWidget;
    productBox->setMinimumWidth(220);
    productBox->setLayout(product);
    row->addWidget(productBox, 1, Qt::AlignVCenter);

    m_brand->setObjectName(QStringLiteral("brand"));
    product->addWidget(m_brandSlot);

    m_name->setObjectName(QStringLiteral("description"));
    m_name->setPlaceholderText(QStringLiteral("名称"));
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(caption(QStringLiteral("名称")));
    nameRow->addWidget(m_name, 1);
    product->addLayout(nameRow);

    m_cost->setObjectName(QStringLiteral("unitCost"));
    m_price->setObjectName(QStringLiteral("unitPrice"));
    m_qty->setObjectName(QStringLiteral("qty"));
    // The same limits are used by the clamp in refresh(); change them together.
    m_qty->setRange(1, 100);
    m_qty->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_qty->setFixedWidth(44);
    m_qtyLabel->setObjectName(QStringLiteral("qtyText"));
    m_qtyLabel->setFont(ui::textFont(ui::TextStyle::subheadline));
    m_qtyLabel->setStyleSheet(QStringLiteral("color: gray; padding-left: 6px"));
    auto *money = new QHBoxLayout;
    money->addWidget(m_costCaption);
    money->addWidget(m_costSlot, 1);
    money->addWidget(m_priceCaption);
    money->addWidget(m_price, 1);
    auto *qtyCell = new QHBoxLayout;
    qtyCell->setContentsMargins(5, 5, 5, 5);
    qtyCell->addWidget(m_qtyLabel);
    qtyCell->addWidget(m_qty);
    auto *qtyBox = new QWidget;
    qtyBox->setLayout(qtyCell);
    qtyBox->setMinimumWidth(80);
    money->addWidget(new ui::PickerModifier1(qtyBox));
    product->addLayout(money);

    m_quickRow->setObjectName(QStringLiteral("quickConversion"));
    auto *quick = new QHBoxLayout(m_quickRow);
    quick->setContentsMargins(0, 0, 0, 0);
    quick->addWidget(new QLabel(QStringLiteral("原价速换：")));
    // The titles double as object names. quickButton() finds the buttons by them, and so do the
    // connections below, so a changed title must be changed there too.
    for (const QString &title : {QStringLiteral("转€"), QStringLiteral("退税"), QStringLiteral("正确")}) {
        auto *button = new QPushButton(title);
        button->setObjectName(title);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        quick->addWidget(button);
    }
    quick->addStretch(1);
    m_quickRow->setStyleSheet(
        QStringLiteral("color: %1").arg(ui::namedColor(QStringLiteral("black")).name()));
    // The offer and the note of a conversion share one slot. Its room stays when it is empty, so the
    // buttons never appear where another control was a moment before, under the pointer; the undo
    // stands at the far end, away from where the conversion was clicked.
    m_quickSlot->setObjectName(QStringLiteral("quickConversionSlot"));
    auto *slotRow = new QHBoxLayout(m_quickSlot);
    slotRow->setContentsMargins(0, 0, 0, 0);
    slotRow->addWidget(m_quickRow, 1);
    m_conversionNote->setObjectName(QStringLiteral("conversionNote"));
    m_conversionNote->setStyleSheet(QStringLiteral("color: gray"));
    slotRow->addWidget(m_conversionNote, 1);
    m_undoConversion->setObjectName(QStringLiteral("undoConversion"));
    m_undoConversion->setFlat(true);
    m_undoConversion->setCursor(Qt::PointingHandCursor);
    slotRow->addWidget(m_undoConversion);
    // Both size hints are taken before the parts are hidden, and the taller one wins: hints of 22
    // and 26 give a slot of 26. The height then stays the same whichever of the two is showing.
    m_quickSlot->setFixedHeight(
        std::max(m_quickRow->sizeHint().height(), m_undoConversion->sizeHint().height()));
    // Everything in the slot starts hidden; from here on setShowCostProcesser() decides what is
    // visible.
    m_quickRow->hide();
    m_conversionNote->hide();
    m_undoConversion->hide();
    m_quickSlot->hide();
    product->addWidget(m_quickSlot);
    connect(m_undoConversion, &QPushButton::clicked, this, &LineItemDetailMetaPart::undoConversion);
    connect(quickButton(QStringLiteral("转€")), &QPushButton::clicked, this,
        &LineItemDetailMetaPart::convertCostByRate);
    connect(quickButton(QStringLiteral("退税")), &QPushButton::clicked, this,
        &LineItemDetailMetaPart::deductTaxRefund);
    // This button accepts the cost as typed: it withdraws the offer and leaves the amount alone.
    connect(quickButton(QStringLiteral("正确")), &QPushButton::clicked, this,
        [this] { setShowCostProcesser(false); });

    m_sizeType->setObjectName(QStringLiteral("sizeType"));
    m_size->setObjectName(QStringLiteral("size"));
    auto *sizes = new QHBoxLayout;
    sizes->addWidget(caption(QStringLiteral("分类")));
    sizes->addWidget(m_sizeTypeSlot, 1);
    sizes->addWidget(caption(QStringLiteral("规格")));
    sizes->addWidget(m_sizeSlot, 1);
    m_sizeWaiting->setObjectName(QStringLiteral("sizeWaiting"));
    m_sizeWaiting->hide();
    // Has the same stretch as the size slot, whose place it takes while fillSizes() waits for the
    // product.
    sizes->addWidget(m_sizeWaiting, 1, Qt::AlignLeft | Qt::AlignVCenter);
    product->addLayout(sizes);

    m_source->setObjectName(QStringLiteral("purchaseScource"));
    m_reference->setObjectName(QStringLiteral("purchaseReference"));
    m_reference->setPlaceholderText(QStringLiteral("参考号"));
    auto *sourceRow = new QHBoxLayout;
    sourceRow->addWidget(caption(QStringLiteral("货源")));
    sourceRow->addWidget(m_source, 1);
    sourceRow->addWidget(caption(QStringLiteral("参考号")));
    sourceRow->addWidget(m_reference, 1);
    product->addLayout(sourceRow);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,90)"));
    row->addWidget(divider);

    auto *rightBox = new QWidget;
    rightBox->setMinimumWidth(60);
    rightBox->setMaximumWidth(100);
    auto *right = new QVBoxLayout(rightBox);
    right->setContentsMargins(0, 2, 0, 0);
    right->setSpacing(5);
    row->addWidget(rightBox, 0);
    // Each branch builds only its own widgets, and the other mode's pointers stay null. That is
    // why refresh(), refreshTints() and setShipping() test them before use.
    if (createMode) {
        m_notes = new QLineEdit;
        m_notes->setObjectName(QStringLiteral("notes"));
        right->addWidget(caption(QStringLiteral("备注")));
        right->addWidget(m_notes);
        right->addStretch(1);
        connect(m_notes, &QLineEdit::textEdited, this,
            [this](const QString &text) { edit([&](OrderLineItem &item) { item.notes = text; }); });
    } else {
        m_status = new QComboBox;
        m_status->setObjectName(QStringLiteral("status"));
        m_statusSlot = new TintedSlot(m_status);
        right->addWidget(caption(QStringLiteral("订单状态")));
        right->addWidget(m_statusSlot);
        auto *receipts
            = new ui::Button3(QStringLiteral("采购票据"), ui::ColorRef::named(QStringLiteral("bg")));
        receipts->setObjectName(QStringLiteral("receipts"));
        right->addWidget(receipts);
        // No chip exists yet, so this call only creates one; the next line puts it in the layout
        // where later calls will find and replace it.
        makeShipmentChip();
        right->addWidget(m_shipping);
        m_qualityChip = new ui::Button3(QStringLiteral("质检"), ui::ColorRef::named(QStringLiteral("bg")), 12,
            ui::symbolIcon(QStringLiteral("checkerboard.shield")), 15, false);
        m_qualityChip->setObjectName(QStringLiteral("qualityControl"));
        right->addWidget(m_qualityChip);
        auto *icons = new QHBoxLayout;
        m_teller = new ui::SymbolView(QStringLiteral("person.wave.2.fill"), 20);
        m_teller->setObjectName(QStringLiteral("teller"));
        m_teller->setContentsMargins(5, 5, 5, 5);
        m_teller->setCursor(Qt::PointingHandCursor);
        m_stockMark = new ui::SymbolView(QStringLiteral("tray.full.fill"), 20);
        m_stockMark->setObjectName(QStringLiteral("stockMark"));
        m_stockMark->setContentsMargins(5, 5, 5, 5);
        for (ui::SymbolView *icon : {m_teller, m_stockMark}) {
            icon->setColor(ui::ColorRef::named(QStringLiteral("black")));
            icons->addWidget(icon);
        }
        icons->addStretch(1);
        right->addLayout(icons);
        right->addStretch(1);
        connect(m_status, &QComboBox::currentTextChanged, this, [this](const QString &text) {
            // refresh() clears and refills this box, which changes its current text; without the
            // check the item's status would be overwritten with those passing values.
            if (!m_filling) edit([&](OrderLineItem &item) { item.status = text; });
        });
        connect(receipts, &ui::Tappable::clicked, this, &LineItemDetailMetaPart::receiptPickerRequested);
        connect(m_qualityChip, &ui::Tappable::clicked, this, &LineItemDetailMetaPart::openQualityControl);
        connect(m_teller, &ui::Tappable::clicked, this, &LineItemDetailMetaPart::tellerRequested);
    }

    connect(m_brandSlot, &TintedSlot::lockedClicked, this, [this] {
        showLockToast(QStringLiteral("品牌锁定"), QStringLiteral("如需，请至仓库编辑商品，再添加"));
    });
    connect(m_costSlot, &TintedSlot::lockedClicked, this, [this] {
        showLockToast(QStringLiteral("自动计算"), QStringLiteral("现货原价根据“库存成本”计算，无需手动更改"));
    });
    connect(m_sizeTypeSlot, &TintedSlot::lockedClicked, this, [this] {
        showLockToast(QStringLiteral("商品分类"), QStringLiteral("来自商品的分类，无法手动更改"));
    });
    // These controls need more than their own signals: a press on a size box, or on the waiting
    // indicator, and focus entering or leaving the cost field are handled in eventFilter().
    m_sizeType->installEventFilter(this);
    m_size->installEventFilter(this);
    m_sizeWaiting->installEventFilter(this);
    m_cost->installEventFilter(this);

    connect(m_brand, &BrandChoice::selecteIdChanged, this, [this](const QString &id) {
        if (m_filling) return;
        const QString name = id.isEmpty() ? QString() : m_brand->selectedName();
        edit([&](OrderLineItem &item) {
            item.bindBrand = id;
            item.brand = name;
        });
        refreshTints();
    });
    // textEdited is sent for typing but not for setText(), so the plain text fields need no
    // m_filling check.
    connect(m_name, &QLineEdit::textEdited, this,
        [this](const QString &text) { edit([&](OrderLineItem &item) { item.description = text; }); });
    connect(m_sizeType, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (m_filling) return;
        edit([&](OrderLineItem &item) {
            // A size belongs to its table, so moving to another table drops it. edit() then sees
            // the new sizeType and refills the size box.
            if (item.sizeType != text) item.size.clear();
            item.sizeType = text;
        });
    });
    connect(m_size, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (m_filling) return;
        // For a stock item the text is an option with its available count, which has to be traced
        // back to a product size; for other items the text is itself the size.
        if (isStockItem(m_item))
            chooseProductSize(text);
        else
            edit([&](OrderLineItem &item) { item.size = text; });
    });
    connect(m_qty, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_filling) return;
        // The typed number is a wish that the stock may reduce, so what is stored can differ from
        // what the spin box shows.
        edit([&](OrderLineItem &item) { item.qty = limitQuantityToStock(item, offeredSizes(), value); });
        // Puts the spin box back to the stored quantity. If 5 is asked for and the limit gives 3,
        // the box returns to 3. This is needed even if the item already had 3, because edit() then
        // returns without doing anything.
        if (m_qty->value() != m_item.qty) refresh();
    });
    connect(m_cost, &ui::CurrencyField::valueChanged, this, [this](const Decimal &value) {
        if (!m_filling) edit([&](OrderLineItem &item) { item.unitCost = value; });
    });
    connect(m_price, &ui::CurrencyField::valueChanged, this, [this](const Decimal &value) {
        if (!m_filling) edit([&](OrderLineItem &item) { item.unitPrice = value; });
    });
    connect(m_source, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!m_filling) edit([&](OrderLineItem &item) { item.purchaseScource = text; });
    });
    connect(m_reference, &QLineEdit::textEdited, this,
        [this](const QString &text) { edit([&](OrderLineItem &item) { item.purchaseReference = text; }); });
    // Currency symbols, size tables, sources and status words come from the team, so a change
    // there redraws the fields from the held item.
    connect(session.team(), &TeamModel::teamChanged, this, &LineItemDetailMetaPart::refresh);
    refresh();
}

QPushButton *LineItemDetailMetaPart::quickButton(const QString &title) const
{
    return m_quickRow->findChild<QPushButton *>(title);
}

void LineItemDetailMetaPart::setLineItem(const OrderLineItem &item)
{
    // Must be worked out before m_item is replaced. The product id counts too, because the same
    // line item can be bound to a different product.
    const bool another = item.id != m_item.id || item.bind.bindProductId != m_item.bind.bindProductId;
    m_item = item;
    if (another) {
        // The old product has to go first: loadBoundProduct() reads nothing while m_product still
        // has an id.
        m_product = Product {};
        m_sizes.clear();
        // Cleared before the next call, which would otherwise show the undo of the previous item's
        // conversion.
        m_costBeforeConversion.reset();
        setShowCostProcesser(false);
        loadBoundProduct();
        // The chip is made for one line item.
        if (!m_createMode) makeShipmentChip();
    }
    refresh();
}

void LineItemDetailMetaPart::makeShipmentChip()
{
    ShipmentChip *chip = m_navigator.lineItemShipmentButton(m_item, nullptr);
    connect(chip, &ShipmentChip::showShippingChanged, this, &LineItemDetailMetaPart::shipmentRequested);
    if (m_shipping) {
        // replaceWidget() hands back the old layout item, which the caller owns, hence the delete.
        // The old chip itself is not deleted by it and goes through deleteLater() once control is
        // back in the event loop.
        delete m_shipping->parentWidget()->layout()->replaceWidget(m_shipping, chip);
        m_shipping->deleteLater();
    }
    m_shipping = chip;
}

void LineItemDetailMetaPart::setShipping(const Shipping &shipping, bool loaded)
{
    // There is no chip in the new-order form. The values go to the chip held now; one that
    // setLineItem() makes later does not receive them from here, so call this after setLineItem().
    if (!m_shipping) return;
    m_shipping->setShipping(shipping);
    m_shipping->setParentDataLoaded(loaded);
}

void LineItemDetailMetaPart::loadBoundProduct()
{
    // Nothing to read for an item that is not from stock, or when the product is already held. For
    // the former in a new order m_product is empty, so m_sizes becomes empty as well.
    if (!isStockItem(m_item) || !m_product.id.isEmpty()) {
        if (m_createMode) m_sizes = m_product.size;
        return;
    }
    m_product = m_data.products()->fetchProduct(m_item.bind.bindProductId);
    // A stored item whose bound size is no longer among the product's sizes leaves m_sizes empty,
    // and offeredSizes() then falls back to the product's plain sizes.
    const bool sizeFound = std::any_of(m_product.size.begin(), m_product.size.end(),
        [&](const ProductSize &size) { return size.id == m_item.bind.bindProductSizeId; });
    // A stored item's own quantity counts as available to it; a new one has reserved nothing yet.
    if (m_createMode)
        m_sizes = m_product.size;
    else if (sizeFound)
        m_sizes = sizesWithOwnQuantity(m_product.size, m_item);
}

const QList<ProductSize> &LineItemDetailMetaPart::offeredSizes() const
{
    // Before a size is bound nothing of the product is reserved by this item.
    return m_sizes.isEmpty() ? m_product.size : m_sizes;
}

int LineItemDetailMetaPart::precision() const
{
    return int(m_session.team()->team().preference.CurrencySymbol.percition);
}

void LineItemDetailMetaPart::applyCostOfSize(OrderLineItem &item)
{
    // Without a bound size there is no stock cost to take over, so the item stays as it is.
    if (item.bind.bindProductSizeId.isEmpty()) return;
    const SizeCostResult result = applySizeCost(item, m_rate, m_product.size, item.bind.bindProductSizeId);
    item = result.item;
    // The calculation may hand back a different rate from the one it was given. It is stored
    // before the signal, so a receiver that passes the same text to setRate() finds no change and
    // no loop starts. As this runs inside edit(), rateEdited goes out before lineItemEdited.
    if (result.rate != m_rate) {
        m_rate = result.rate;
        Q_EMIT rateEdited(m_rate);
    }
}

void LineItemDetailMetaPart::chooseProductSize(const QString &option)
{
    const std::optional<ProductSize> size = sizeOfOption(offeredSizes(), option);
    // A text that matches no option, such as the empty one, leaves the item untouched.
    if (!size) return;
    edit([&](OrderLineItem &item) {
        item.size = size->sizeName;
        // The size id must be set before applyCostOfSize(), which looks the cost up by it. The
        // quantity starts again from 1, since the old one was limited by another size's stock.
        item.bind.bindProductSizeId = size->id;
        applyCostOfSize(item);
        item.qty = limitQuantityToStock(item, offeredSizes(), 1);
    });
    // edit() does not write cost, quantity or size back into their fields, so they are filled
    // again here.
    refresh();
}

void LineItemDetailMetaPart::setRate(const QString &rate)
{
    const bool changed = rate != m_rate;
    // Stored before the recalculation, because applyCostOfSize() reads m_rate and not the
    // argument.
    m_rate = rate;
    // A stock item's cost follows the rate from its locked cost.
    if (changed && isStockItem(m_item) && !m_item.bind.bindProductSizeId.isEmpty()) {
        edit([&](OrderLineItem &item) { applyCostOfSize(item); });
        refresh();
    }
}

void LineItemDetailMetaPart::costFocusChanged(bool focused)
{
    // Editing the cost again ends what the last conversion offered to take back.
    if (focused) m_costBeforeConversion.reset();
    // Entering and leaving the field both come through here; the helper decides from the focus and
    // the present cost whether the conversions are to be offered.
    setShowCostProcesser(costProcesserAfterFocus(focused, m_item.unitCost));
}

void LineItemDetailMetaPart::convertCostByRate()
{
    const Decimal before = m_item.unitCost;
    // The leading :: picks the free function, which does the arithmetic; the member of the same
    // name would hide it.
    const Decimal cost = ::convertCostByRate(before, m_rate, precision());
    // The new cost has to be in m_item before noteConversion() runs, as the note takes its result
    // from there, while the old cost is passed in separately.
    edit([&](OrderLineItem &item) { item.unitCost = cost; });
    noteConversion(QStringLiteral("转€"), before, quickRateDivisor(m_rate));
}

void LineItemDetailMetaPart::deductTaxRefund()
{
    const QString country = m_session.team()->team().TeamCountry;
    const Decimal before = m_item.unitCost;
    const Decimal cost = ::deductTaxRefund(before, country, precision());
    edit([&](OrderLineItem &item) { item.unitCost = cost; });
    noteConversion(QStringLiteral("退税"), before, taxRefundDivisor(country));
}

void LineItemDetailMetaPart::noteConversion(
    const QString &button, const Decimal &before, const Decimal &divisor)
{
    // Set before setShowCostProcesser(), which shows the note and the undo only while this value
    // is present. Converting again replaces it, so the undo goes back one step.
    m_costBeforeConversion = before;
    m_conversionNote->setText(quickConversionNote(button, before, divisor, m_item.unitCost));
    setShowCostProcesser(false);
    refresh();
}

void LineItemDetailMetaPart::undoConversion()
{
    if (!m_costBeforeConversion) return;
    // Copied out before the reset empties the optional. Clearing it also makes a second undo do
    // nothing.
    const Decimal before = *m_costBeforeConversion;
    m_costBeforeConversion.reset();
    edit([&](OrderLineItem &item) { item.unitCost = before; });
    setShowCostProcesser(false);
    refresh();
}

void LineItemDetailMetaPart::setShowCostProcesser(bool show)
{
    m_showCostProcesser = show;
    const bool china = m_session.team()->team().TeamCountry == u"China";
    const bool offered = quickConversionShown(show, m_session.team()->team().TeamCountry);
    // Offer and note exclude each other, so the shared slot shows one of them at a time; for a
    // team in China the note and its undo are not shown.
    const bool noted = !china && !offered && m_costBeforeConversion.has_value();
    m_quickRow->setVisible(offered);
    m_conversionNote->setVisible(noted);
    m_undoConversion->setVisible(noted);
    QSizePolicy policy = m_quickSlot->sizePolicy();
    // Outside China the hidden slot keeps its height, so the rows below do not move when it
    // appears; in China that room is given up.
    policy.setRetainSizeWhenHidden(!china);
    m_quickSlot->setSizePolicy(policy);
    m_quickSlot->setVisible(offered || noted);
}

void LineItemDetailMetaPart::openQualityControl()
{
    // One sheet at a time. The pointer is a QPointer and the dialog deletes itself on closing, so
    // it turns null again and the sheet can be reopened.
    if (m_qualitySheet) return;
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("qualityControlSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(sheet);
    QWidget *content = m_navigator.qualityControl({m_item}, sheet);
    layout->addWidget(content);
    // The content is known here only as a QWidget, so its finished() signal is looked up by name
    // at run time. Content without one is still shown, just not closed this way.
    if (content->metaObject()->indexOfSignal("finished()") >= 0)
        connect(content, SIGNAL(finished()), sheet, SLOT(accept()));
    auto *toasts = new ui::alertToastModifier(sheet);
    // The sheet gets its own toast overlay: first whatever toast is current, then each change. The
    // overlay is the context of the connection, so the connection ends when it is destroyed with
    // the sheet.
    toasts->setStoreToast(m_session.showToast());
    connect(&m_session, &Session::showToastChanged, toasts,
        [toasts, this] { toasts->setStoreToast(m_session.showToast()); });
    sheet->setFixedSize(450, 600);
    m_qualitySheet = sheet;
    sheet->open();
}

void LineItemDetailMetaPart::showLockToast(const QString &title, const QString &subtitle)
{
    if (!isStockItem(m_item)) return;
    m_session.presentToast(ToastState::alert, title, subtitle);
}

bool LineItemDetailMetaPart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_cost && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        costFocusChanged(event->type() == QEvent::FocusIn);
    } else if (event->type() == QEvent::MouseButtonPress && !isStockItem(m_item) && watched == m_sizeType) {
        // Picking a size table again asks for its size again.
        edit([](OrderLineItem &item) { item.size.clear(); });
        // edit() refills the boxes only when the size table changes, and here just the size was
        // cleared, so the refill is asked for explicitly.
        fillSizes();
    } else if (event->type() == QEvent::MouseButtonPress && isStockItem(m_item) && watched == m_size) {
        // The stock may have moved since the product was read.
        const Product fresh = m_data.products()->fetchProduct(m_item.bind.bindProductId);
        // An empty id means nothing was read; the product already held is then kept. Costs are
        // looked up in m_product.size, so they follow the fresh read.
        if (!fresh.id.isEmpty()) m_product = fresh;
    } else if (event->type() == QEvent::MouseButtonPress && watched == m_sizeWaiting) {
        // A product that could not be read is tried again.
        loadBoundProduct();
        // If the read succeeded this time, this swaps the indicator for the size box; if not, the
        // indicator stays and can be pressed again.
        fillSizes();
    }
    // The presses and focus changes handled above are only observed: the base class does not
    // filter them out, so the control still reacts as usual.
    return QWidget::eventFilter(watched, event);
}

void LineItemDetailMetaPart::edit(const std::function<void(OrderLineItem &)> &change)
{
    // The change works on a copy so that old and new can be compared. An edit that ends where it
    // began sends no signal.
    OrderLineItem changed = m_item;
    change(changed);
    if (changed == m_item) return;
    const bool sizesChanged = changed.sizeType != m_item.sizeType;
    m_item = changed;
    // Only the size boxes, the quantity label and the tints are brought up to date here. The field
    // being typed in is left alone, which keeps its cursor in place; callers that alter other
    // fields call refresh() afterwards.
    if (sizesChanged) fillSizes();
    m_qtyLabel->setText(QStringLiteral("数量：%1").arg(m_item.qty));
    refreshTints();
    // Sent last, when m_item and the display already agree, so a receiver that reads lineItem()
    // gets the new state.
    Q_EMIT lineItemEdited(m_item);
}

void LineItemDetailMetaPart::fillSizes()
{
    const QMap<QString, QStringList> &tables = m_session.team()->team().preference.sizeType;
    // The earlier value is restored at the end instead of false. When refresh() calls this, the
    // flag must stay raised for the fields it still has to fill.
    const bool filling = std::exchange(m_filling, true);
    m_sizeType->clear();
    m_sizeType->addItems(tables.keys());
    // A size table that the team has since removed is added to the list, so the item's own value
    // can still be shown.
    if (!m_item.sizeType.isEmpty() && m_sizeType->findText(m_item.sizeType) < 0)
        m_sizeType->addItem(m_item.sizeType);
    m_sizeType->setCurrentIndex(m_sizeType->findText(m_item.sizeType));
    m_size->clear();
    // A stock item whose product has not been read yet has nothing to choose from.
    const bool waiting = isStockItem(m_item) && offeredSizes().isEmpty() && m_product.id.isEmpty();
    m_sizeSlot->setVisible(!waiting);
    m_sizeWaiting->setVisible(waiting);
    if (isStockItem(m_item)) {
        // The product's sizes with their available counts; the bound one shows as chosen.
        m_size->setEditable(false);
        m_size->setPlaceholderText(QStringLiteral("商品规格"));
        const QList<ProductSize> &sizes = offeredSizes();
        m_size->addItems(sizeOptionTexts(sizes));
        int chosen = -1;
        for (const ProductSize &size : sizes)
            if (size.id == m_item.bind.bindProductSizeId)
                chosen = m_size->findText(sizeOptionTexts({size}).value(0));
        m_size->setCurrentIndex(chosen);
    } else {
        // Other items may have a size that is not in the table, so the box takes free text. This
        // also creates the line edit used below, which a box that is not editable does not have.
        m_size->setEditable(true);
        m_size->setPlaceholderText(QString());
        m_size->addItems(tables.value(m_item.sizeType));
        m_size->setCurrentText(m_item.size);
        // A long size name shows from its start, not from its end.
        if (!m_size->hasFocus()) m_size->lineEdit()->setCursorPosition(0);
    }
    listWhole(m_sizeType);
    listWhole(m_size);
    m_filling = filling;
}

void LineItemDetailMetaPart::refreshTints()
{
    const bool stock = isStockItem(m_item);
    // For the brand, purple marks one fixed by the stock product, green one bound to a brand
    // record, and no tint one without such a binding.
    m_brandSlot->setTint(stock ? QStringLiteral("purple")
                               : (m_item.bindBrand.isEmpty() ? QString() : QStringLiteral("green")));
    m_brandSlot->setLocked(stock);
    m_costSlot->setTint(stock ? QStringLiteral("purple") : QString());
    m_costSlot->setLocked(stock);
    m_cost->setReadOnly(stock);
    m_sizeTypeSlot->setTint(stock ? QStringLiteral("purple") : QString());
    m_sizeTypeSlot->setLocked(stock);
    // Red asks for a size that is still to be chosen. This slot is tinted but not locked, since
    // the size remains the user's choice for a stock item.
    m_sizeSlot->setTint(stock && m_item.bind.bindProductSizeId.isEmpty() ? QStringLiteral("red") : QString());
    if (m_statusSlot) m_statusSlot->setTint(lineItemStatusTint(m_item.status));
    if (m_teller) m_teller->setVisible(m_item.status == u"待采购");
    if (m_stockMark) m_stockMark->setVisible(stock);
}

void LineItemDetailMetaPart::refresh()
{
    m_filling = true;
    const TeamPreference &preference = m_session.team()->team().preference;
    m_costCaption->setText(QStringLiteral("原") + preference.CurrencySymbol.purchase);
    m_priceCaption->setText(QStringLiteral("售") + preference.CurrencySymbol.balance);
    m_brand->setSelecteId(m_item.bindBrand, m_item.brand);
    // Text is written only if it differs, because setText() would move the cursor to the end while
    // the user is typing.
    if (m_name->text() != m_item.description) m_name->setText(m_item.description);
    fillSizes();
    // The spin box holds 1 to 100, the item may hold more. A quantity of 150 shows as 100 in the
    // box and as 150 in the label, and m_filling keeps the 100 from being written back. Clamping
    // as qint64 comes before the narrowing to int.
    m_qty->setValue(int(std::clamp<qint64>(m_item.qty, 1, 100)));
    m_qtyLabel->setText(QStringLiteral("数量：%1").arg(m_item.qty));
    m_cost->setValue(m_item.unitCost);
    m_price->setValue(m_item.unitPrice);
    QStringList sources = preference.PurchaseType;
    // A source no longer among the team's choices is appended to this local list, so the item's
    // value stays visible and selected; the preference itself is not changed.
    if (!m_item.purchaseScource.isEmpty() && !sources.contains(m_item.purchaseScource))
        sources.append(m_item.purchaseScource);
    m_source->clear();
    m_source->addItems(sources);
    m_source->setCurrentIndex(m_source->findText(m_item.purchaseScource));
    listWhole(m_source);
    if (m_reference->text() != m_item.purchaseReference) m_reference->setText(m_item.purchaseReference);
    if (m_notes && m_notes->text() != m_item.notes) m_notes->setText(m_item.notes);
    if (m_status) {
        m_status->clear();
        QStringList words = preference.orderStatus;
        // Same treatment for a status word the team no longer uses.
        if (!m_item.status.isEmpty() && !words.contains(m_item.status)) words.append(m_item.status);
        m_status->addItems(words);
        m_status->setCurrentText(m_item.status);
    }
    refreshTints();
    // Passes the present state again, because the team's country, on which the slot's visibility
    // depends, may have changed.
    setShowCostProcesser(m_showCostProcesser);
    m_filling = false;
}

#include "moc_lineitemdetailmetapart.cpp"
