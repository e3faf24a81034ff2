/*
 * Builds the form for a new product together with the editor for one size's opening stock. The
 * dialog holds the draft in m_product: child views report edits, a copy takes them over, and
 * setProduct() stores the copy and lets refresh() push it back to the children. Equality checks in
 * setProduct(), setSize() and edit() stop that circle once the values agree. The size editor works
 * on its own copy and hands it back through sizeEdited, and save() stores the draft with its
 * picture before closing the form.
 */
#include "products/createproductview.h"

#include "products/data/productmodel.h"
#include "products/data/productoperations.h"
#include "products/data/productrules.h"
#include "products/data/productsdata.h"
#include "products/productcontrols.h"
#include "products/productmetapartview.h"
#include "store/desktoppanels.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/modifiers.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Shown as a menu entry and recognised by its text in chooseAddMenuEntry(), so a category with
// this same name could not be chosen.
const QString kMenuHint = QStringLiteral("先选分类，再轻按添加");

// The caption starts empty because it carries a currency symbol of the team;
// InitStockSizeEditView::refresh() fills it in.
ui::currencyTextFieldView *moneyField(const QString &objectName)
{
    auto *field = new ui::currencyTextFieldView(QString(), Decimal());
    field->setObjectName(objectName);
    return field;
}

} // namespace

InitStockSizeEditView::InitStockSizeEditView(Session &session, const ProductSize &size, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_size(size)
    , m_quantityText(new QLabel)
    , m_quantity(new QSpinBox)
    , m_sku(new ui::RealTimeTextField(QStringLiteral("规格sku"), QString(),
          ui::RealTimeTextField::Options {true, QString(), QString(), QString()}))
{
    setObjectName(QStringLiteral("InitStockSizeEditView"));
    m_quantity->setObjectName(QStringLiteral("quantity"));
    // Same bounds as the clamp in refresh(); change them together.
    m_quantity->setRange(0, 100);
    m_quantity->setSingleStep(1);
    m_quantity->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_quantity->setFixedWidth(60);
    m_quantityText->setFont(ui::textFont(ui::TextStyle::subheadline));
    m_quantityText->setStyleSheet(QStringLiteral("color: gray"));
    m_quantityText->setContentsMargins(6, 0, 0, 0);
    auto *quantityRow = new QWidget;
    auto *quantityLayout = new QHBoxLayout(quantityRow);
    quantityLayout->setContentsMargins(5, 5, 5, 5);
    quantityLayout->addWidget(m_quantityText);
    quantityLayout->addStretch();
    quantityLayout->addWidget(m_quantity);
    auto *quantityFrame = new ui::PickerModifier1(quantityRow);
    quantityFrame->setFixedHeight(50);
    m_sku->setObjectName(QStringLiteral("sizeSku"));
    m_sku->setFixedHeight(50);
    m_refPrice = moneyField(QStringLiteral("refPrice"));
    m_cost = moneyField(QStringLiteral("cost"));
    m_price = moneyField(QStringLiteral("price"));

    // The handlers below all work this way: edit() calls the inner function before it returns, so
    // capturing `value` by reference is sound.
    connect(m_quantity, &QSpinBox::valueChanged, this,
        [this](int value) { edit([&](ProductSize &size) { size.qty = value; }); });
    connect(m_sku, &ui::CaptionedLineField::textChanged, this,
        [this](const QString &text) { edit([&](ProductSize &size) { size.sku = text; }); });
    connect(m_refPrice, &ui::currencyTextFieldView::valueChanged, this,
        [this](const Decimal &value) { edit([&](ProductSize &size) { size.refPrice = value; }); });
    connect(m_cost, &ui::currencyTextFieldView::valueChanged, this,
        [this](const Decimal &value) { edit([&](ProductSize &size) { size.cost = value; }); });
    connect(m_price, &ui::currencyTextFieldView::valueChanged, this,
        [this](const Decimal &value) { edit([&](ProductSize &size) { size.price = value; }); });

    auto *left = new QVBoxLayout;
    left->addWidget(quantityFrame);
    left->addWidget(m_sku);
    left->addWidget(m_refPrice);
    auto *right = new QVBoxLayout;
    right->addWidget(m_cost);
    right->addWidget(m_price);
    right->addStretch();
    auto *row = new QHBoxLayout(this);
    row->addLayout(left, 1);
    row->addLayout(right, 1);
    refresh();
}

void InitStockSizeEditView::setSize(const ProductSize &size)
{
    // Ends the round trip of an edit. Typing quantity 5 stores it in m_size and emits sizeEdited;
    // the dialog updates its product and calls setSize() with the same value, which returns here
    // and leaves the field being typed in alone.
    if (m_size == size) return;
    m_size = size;
    refresh();
}

void InitStockSizeEditView::edit(const std::function<void(ProductSize &)> &change)
{
    // Changes caused by refresh() filling the fields are not user edits and must not be sent on.
    if (m_updating) return;
    ProductSize edited = m_size;
    change(edited);
    if (edited == m_size) return;
    // Stored before the signal, since the dialog's answer comes back through setSize() during the
    // emit and is compared with m_size.
    m_size = edited;
    m_quantityText->setText(QStringLiteral("数量：%1").arg(m_size.qty));
    Q_EMIT sizeEdited(m_size);
}

void InitStockSizeEditView::refresh()
{
    // Setting the fields makes them report changes. Without this flag the first one would emit
    // sizeEdited halfway, while the later fields still show the previous size.
    m_updating = true;
    const AppCurrency &currency = m_session.team()->team().preference.CurrencySymbol;
    m_quantityText->setText(QStringLiteral("数量：%1").arg(m_size.qty));
    // A quantity of 150 shows as 100 in the box while the label reads 150. The flag keeps the
    // clamped number out of m_size, so merely showing a size does not alter it.
    m_quantity->setValue(int(std::clamp<qint64>(m_size.qty, 0, 100)));
    m_sku->setText(m_size.sku);
    m_refPrice->setValue(m_size.refPrice);
    m_cost->setValue(m_size.cost);
    m_price->setValue(m_size.price);
    // The captions follow the team's symbols.
    m_refPrice->findChild<QLabel *>()->setText(QStringLiteral("原产地参考价") + currency.purchase);
    m_cost->findChild<QLabel *>()->setText(QStringLiteral("成本") + currency.balance);
    m_price->findChild<QLabel *>()->setText(QStringLiteral("售价") + currency.balance);
    m_updating = false;
}

// `session` and `data` are kept by reference and must outlive the dialog. The picture source is a
// function that hands its result to a callback, and the default one calls it before returning.
CreateProductView::CreateProductView(Session &session, ProductsData &data, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_data(data)
    , m_picker([&session](QWidget *parent, std::function<void(std::optional<QImage>)> done) {
        done(session.panels().pickPicture(parent));
    })
    , m_meta(new ProductMetaPartView(session, data, true))
    , m_clear(new ui::Tappable)
    , m_addMenu(new ui::CircleButton(QStringLiteral("plus")))
    , m_sizes(new products::SegmentedPicker)
    , m_sizeEditor(new InitStockSizeEditView(session, ProductSize {}))
{
    setObjectName(QStringLiteral("CreateProductView"));
    setModal(true);
    // With a title bar, within the program's smallest window below its menu bar.
    resize(760, 660);
    setFont(ui::textFont(ui::TextStyle::subheadline));
    // The id is made with the form, so repeated attempts to save the same draft carry the same id.
    m_product.id = newUuidText();
    m_product.size.clear();
    m_product.isActive = true;

    auto *title = new QLabel(QStringLiteral("新增商品"));
    title->setFont(ui::textFont(ui::TextStyle::title3));
    auto *close = new ui::CircleButton(QStringLiteral("xmark"));
    close->setObjectName(QStringLiteral("closeForm"));
    close->setFixedSize(40, 40);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &ui::Tappable::clicked, this, &QDialog::reject);
    auto *confirm = new ui::CircleButton(QStringLiteral("checkmark"));
    confirm->setObjectName(QStringLiteral("saveProduct"));
    confirm->setFixedSize(40, 40);
    confirm->setCursor(Qt::PointingHandCursor);
    // The returned task is dropped. A QCoro task starts at once and keeps running without its
    // handle, which is why save() has to watch for the dialog's end itself.
    connect(confirm, &ui::Tappable::clicked, this, [this] { save(); });
    auto *header = new QHBoxLayout;
    header->addWidget(title);
    header->addStretch();
    header->addWidget(close);
    header->addWidget(confirm);

    m_meta->setFixedHeight(240);
    connect(m_meta, &ProductMetaPartView::productEdited, this, [this](const Product &edited) {
        Product product = m_product;
        // Only the meta part is taken over; the sizes stay those of the dialog, whatever the other
        // view's copy holds.
        product.meta = edited.meta;
        setProduct(product);
    });
    connect(m_meta, &ProductMetaPartView::pictureRequested, this, &CreateProductView::pickPicture);

    auto *stockTitle
        = new ui::SubheaderTitleView(QStringLiteral("初始库存"), ui::textFont(ui::TextStyle::title3));
    auto *clearText = new QLabel(QStringLiteral("清空"));
    auto *clearLayout = new QHBoxLayout(m_clear);
    clearLayout->setContentsMargins(0, 0, 0, 0);
    clearLayout->addWidget(clearText);
    m_clear->setObjectName(QStringLiteral("clearSizes"));
    m_clear->setCursor(Qt::PointingHandCursor);
    connect(m_clear, &ui::Tappable::clicked, this, &CreateProductView::clearSizes);
    m_addMenu->setObjectName(QStringLiteral("addSize"));
    m_addMenu->setFixedSize(35, 35);
    m_addMenu->setCursor(Qt::PointingHandCursor);
    connect(m_addMenu, &ui::Tappable::clicked, this, [this] {
        // Built anew each time, from the category and sizes of this moment.
        auto *menu = new QMenu(this);
        // popup() returns at once, so the menu cannot be deleted here and frees itself on closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const QString &entry : addMenuEntries())
            menu->addAction(entry, this, [this, entry] { chooseAddMenuEntry(entry); });
        menu->popup(m_addMenu->mapToGlobal(QPoint(0, m_addMenu->height())));
    });
    auto *stockHeader = new QHBoxLayout;
    stockHeader->addWidget(stockTitle);
    stockHeader->addStretch();
    stockHeader->addWidget(m_clear);
    stockHeader->addWidget(m_addMenu);

    m_sizes->setObjectName(QStringLiteral("sizeChooser"));
    m_sizes->setContentsMargins(-6, 0, 0, 0);
    connect(m_sizes, &products::SegmentedPicker::valueChosen, this,
        [this](const QVariant &value) { setShowingSizeIdx(value.toInt()); });
    connect(m_sizeEditor, &InitStockSizeEditView::sizeEdited, this, [this](const ProductSize &size) {
        // The index is not tied to the list and may point past it, for instance 0 after the sizes
        // were cleared; such an edit is dropped.
        if (m_showingSizeIdx < 0 || m_showingSizeIdx >= m_product.size.size()) return;
        Product product = m_product;
        product.size[m_showingSizeIdx] = size;
        setProduct(product);
    });
    auto *note
        = new QLabel(QStringLiteral("初始库存的成本将在库存成本中体现，但不计入本月的支出，如需记入本月支出，"
                                    "此模块请留空，并在创建商品后使用采购功能录入库存"));
    note->setWordWrap(true);
    note->setFont(ui::textFont(ui::TextStyle::footnote));
    note->setStyleSheet(QStringLiteral("color: %1").arg(ui::namedColor(u"bg2").name()));

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->addLayout(header);
    column->addWidget(new ui::Divider(ui::ColorRef::named(QStringLiteral("bg2"))));
    column->addWidget(m_meta);
    column->addLayout(stockHeader);
    column->addWidget(m_sizes);
    column->addWidget(note);
    column->addWidget(m_sizeEditor);
    column->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->addWidget(scroll);
    refresh();
}

void CreateProductView::setProduct(const Product &product)
{
    Product next = product;
    // The style SKU shows and stays in capitals while it is typed.
    next.meta.sku = next.meta.sku.toUpper();
    // Compared after the capitals are applied. With "A" stored, typing "Ab" gives "AB", which
    // differs, so refresh() writes "AB" back to the meta view; if that is reported again, it is
    // equal and stops here.
    if (next == m_product) return;
    m_product = next;
    refresh();
}

void CreateProductView::setShowingSizeIdx(int index)
{
    // Any index is accepted; refresh() hides the editor when no size has it.
    if (m_showingSizeIdx == index) return;
    m_showingSizeIdx = index;
    refresh();
}

void CreateProductView::setFeatureImage(const QImage &image)
{
    // The picture is kept apart from m_product and joins it only in the call to saveProduct().
    m_featureImage = image;
    m_meta->setFeatureImage(image);
}

QStringList CreateProductView::addMenuEntries() const
{
    const QMap<QString, QStringList> &sizeType = m_session.team()->team().preference.sizeType;
    // The menu has two stages. With a category set it offers the sizes that can still be added;
    // before that it offers the hint and the team's categories, in QMap key order.
    if (!m_product.meta.category.isEmpty()) return products::addableSizeNames(m_product, sizeType);
    QStringList entries {kMenuHint};
    for (const QString &category : sizeType.keys()) {
        if (!category.isEmpty()) entries.append(category);
    }
    return entries;
}

void CreateProductView::chooseAddMenuEntry(const QString &entry)
{
    // The entries are worked out again because the product may have changed since the menu was
    // opened. The hint is listed but does nothing.
    if (!addMenuEntries().contains(entry) || entry == kMenuHint) return;
    Product product = m_product;
    // The first choice on a new draft only sets the category; adding a size takes another opening
    // of the menu, which then lists size names.
    if (product.meta.category.isEmpty())
        product.meta.category = entry;
    else
        product = products::withAddedSize(product, entry);
    setProduct(product);
}

void CreateProductView::clearSizes()
{
    // Back to the first position, so the next size added appears in the editor straight away.
    m_showingSizeIdx = 0;
    Product product = m_product;
    product.size.clear();
    setProduct(product);
    // setProduct() returns early when there were no sizes to clear, and the reset index would then
    // not reach the widgets.
    refresh();
}

QCoro::Task<bool> CreateProductView::save()
{
    // The dialog can be destroyed during the wait, so after it no member may be touched until
    // `self` has been checked.
    QPointer<CreateProductView> self(this);
    ProductsData &data = m_data;
    const bool saved = co_await products::saveProduct(data, m_product, m_featureImage);
    // After a failed save the form stays open with its contents.
    if (!saved || !self) co_return saved;
    // Queued behind the save's own toast work, as the form closes.
    QMetaObject::invokeMethod(
        this,
        [self, &data] {
            // `data` refers to the ProductsData object itself, not to the coroutine's frame, so it
            // may be used after save() has ended. With the dialog as context, Qt drops the queued
            // call if the dialog is destroyed first.
            data.product()->setProductListNav(std::nullopt);
            if (self) self->accept();
        },
        Qt::QueuedConnection);
    // The caller gets true while the form is still open; it closes when the event loop reaches the
    // queued call.
    co_return true;
}

void CreateProductView::pickPicture()
{
    QPointer<CreateProductView> self(this);
    m_picker(this, [self](std::optional<QImage> image) {
        // A picker may answer after the dialog has gone. No image means the choice was cancelled,
        // and the present picture stays.
        if (self && image) self->setFeatureImage(*image);
    });
}

void CreateProductView::refresh()
{
    // Runs on each change of the draft, including those that came from this view.
    m_meta->setProduct(m_product);
    m_clear->setVisible(!m_product.size.isEmpty());
    QList<products::SegmentedPicker::Segment> segments;
    for (int i = 0; i < m_product.size.size(); ++i)
        segments.append({m_product.size.at(i).sizeName, i});
    m_sizes->setSegments(segments);
    // Set after the segments, as the value has to name one of the new ones.
    m_sizes->setCurrentValue(m_showingSizeIdx);
    // With two sizes, indexes 0 and 1 show the editor; 2 or -1 hides it, and it keeps the last
    // size it was given.
    const bool editing = m_showingSizeIdx >= 0 && m_showingSizeIdx < m_product.size.size();
    m_sizeEditor->setVisible(editing);
    if (editing) m_sizeEditor->setSize(m_product.size.at(m_showingSizeIdx));
}

#include "moc_createproductview.cpp"
