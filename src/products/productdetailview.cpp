/*
 * Shows one product as a page with its properties, stock figures, size picker and size editor, and
 * opens panels with the sales and purchase orders tied to it. Edits go in a circle: a control's
 * change is put into the model, whose signals run the page's refresh, which fills the controls
 * again. That filling must not count as an edit, so change signals are blocked or ignored while it
 * lasts. Each panel loads its own list, then holds a watch that loads it again, and a clicked row
 * opens its order in a sheet.
 */
#include "products/productdetailview.h"

#include "finance/data/financemodel.h"
#include "model/dates.h"
#include "model/moneyformat.h"
#include "products/data/productmodel.h"
#include "products/data/productoperations.h"
#include "products/data/productrules.h"
#include "products/data/productsdata.h"
#include "products/productcontrols.h"
#include "products/productmetapartview.h"
#include "store/desktoppanels.h"
#include "store/navigator.h"
#include "store/navigatorcontrols.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/activityindicator.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/rowpictures.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/thumbnailview.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Multiplies red, green and blue as numbers from 0 to 1, so the result is no lighter than either
// colour: 1.0 × 0.5 gives 0.5 and 0.2 × 0.5 gives 0.1. The alpha is that of a; the alpha of b is
// ignored.
QColor multiplied(const QColor &a, const QColor &b)
{
    return QColor::fromRgbF(a.redF() * b.redF(), a.greenF() * b.greenF(), a.blueF() * b.blueF(), a.alphaF());
}

// A list of records for the two panels.
template<class T> class RecordRows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces all rows through a model reset, so a view drops its selection and indexes taken
    // before are no longer valid.
    void setRecords(const QList<T> &records)
    {
        beginResetModel();
        m_records = records;
        endResetModel();
    }
    // The reference points into m_records and holds until the next setRecords. The row must be in
    // range, as at() does not accept another.
    const T &recordAt(int row) const { return m_records.at(row); }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_records.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
        // The id is all that the roles give, so T needs an id member; a delegate that draws more
        // reads the whole record through recordAt.
        if (role == Qt::UserRole) return m_records.at(index.row()).id;
        return {};
    }

private:
    QList<T> m_records;
};

// The compact row of a line item: picture, date and status, what it is, and its money.
class LineItemRecordDelegate : public QStyledItemDelegate {
public:
    LineItemRecordDelegate(Session &session, ui::RowPictures *pictures, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_session(session)
        , m_pictures(pictures)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cast needs the view's model to be a RecordRows<OrderLineItem> itself. A proxy model
        // put in between would make it invalid.
        const auto *rows = static_cast<const RecordRows<OrderLineItem> *>(index.model());
        const OrderLineItem &item = rows->recordAt(index.row());
        const AppCurrency &currency = m_session.team()->team().preference.CurrencySymbol;
        painter->save();
        // A row 60 high keeps about 50 after the margins, and the 40-pixel picture sits in its
        // middle, from 20 above the centre to 20 below.
        const QRectF rect = QRectF(option.rect).adjusted(6, 5, -6, -5);
        ui::RowPictures::paint(*painter, QRectF(rect.left(), rect.center().y() - 20, 40, 40),
            m_pictures->picture(item.image, ui::thumbnailTarget(QSizeF(40, 40))), 5);
        const QFont font = ui::textFont(ui::TextStyle::footnote);
        const QFontMetricsF metrics(font);
        painter->setFont(font);
        painter->setPen(ui::namedColor(u"black"));
        const QRectF text(rect.left() + 48, rect.top(), rect.width() - 48, rect.height());
        const QStringList lines = products::relatedSaleLines(item, currency);
        // Centres the block of lines: three lines start one and a half line heights above the
        // middle, and another number of lines would centre just as well.
        qreal y = text.center().y() - metrics.height() * lines.size() / 2;
        for (const QString &line : lines) {
            painter->drawText(QRectF(text.left(), y, text.width(), metrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(line, Qt::ElideRight, text.width()));
            y += metrics.height();
        }
        // QRect::bottom() is top + height - 1, so the separator fills the last pixel row of the
        // item: y 59 for a row from 0 with height 60.
        painter->fillRect(
            QRectF(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), ui::namedColor(u"bg2"));
        painter->restore();
    }
    // Only the height matters: a list view in its top-to-bottom flow widens the rows to its
    // viewport, and width 0 never calls for sideways scrolling.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(0, 60); }

private:
    Session &m_session;
    ui::RowPictures *m_pictures;
};

// The panel head: a title, an optional symbol button and the close mark.
QHBoxLayout *panelHeader(QDialog *panel, const QString &title, const QString &symbol, ui::SymbolView **action)
{
    // The layout has no parent yet; its widgets become children of the panel once the caller adds
    // it to the panel's column. The action mark is handed back through the pointer, which must not
    // be null, for the caller to connect.
    auto *header = new QHBoxLayout;
    header->addWidget(new ui::SubheaderTitleView(title, ui::textFont(ui::TextStyle::title3)));
    header->addStretch();
    *action = new ui::SymbolView(symbol, 22);
    (*action)->setColor(ui::ColorRef::named(QStringLiteral("black")));
    (*action)->setCursor(Qt::PointingHandCursor);
    header->addWidget(*action);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("closePanel"));
    close->setFixedWidth(22);
    QObject::connect(close, &ui::Tappable::clicked, panel, &QDialog::reject);
    header->addWidget(close);
    return header;
}

// Wraps a page in a sheet with a close mark and shows it. The layout makes the page a child of the
// sheet, and the sheet deletes itself on closing, so the page goes with it and the returned
// pointer is good only until then. open() does not wait for the user, unlike exec().
QDialog *pageSheet(QWidget *parent, QWidget *page, int width, int height)
{
    auto *sheet = new products::Sheet(parent, width, height);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(sheet);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    QObject::connect(close, &ui::Tappable::clicked, sheet, &QDialog::reject);
    column->addWidget(close);
    column->addWidget(page, 1);
    sheet->open();
    return sheet;
}

} // namespace

// ---- size stock editor -------------------------------------------------------------------------

ProductDetailStockView::ProductDetailStockView(Session &session, const ProductSize &size, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_size(size)
    , m_caption(new QLabel)
    , m_price(new ui::currencyTextFieldView(QString(), Decimal()))
    , m_refPrice(new ui::currencyTextFieldView(QString(), Decimal()))
    , m_sku(new ui::RealTimeTextField(QStringLiteral("规格sku"), QString(),
          ui::RealTimeTextField::Options {true, QString(), QString(), QString()}))
{
    setObjectName(QStringLiteral("ProductDetailStockView"));
    setFixedHeight(160);
    m_caption->setObjectName(QStringLiteral("stockCaption"));
    m_caption->setFont(ui::textFont(ui::TextStyle::subheadline));
    auto *captionBox = new ui::PickerModifier1(m_caption, 6, ui::ColorRef::named(QStringLiteral("bg")),
        ui::ColorRef::named(QStringLiteral("bg")), ui::ColorRef::named(QStringLiteral("bg2title")), 0);
    m_caption->setContentsMargins(12, 8, 12, 8);
    m_price->setObjectName(QStringLiteral("salePrice"));
    m_refPrice->setObjectName(QStringLiteral("refPrice"));
    m_sku->setObjectName(QStringLiteral("sizeSku"));
    // The one way a field changes the size. The change is made on a copy, and a copy equal to
    // m_size ends here, so a field that reports its old value emits nothing. m_size is stored
    // before the signal goes out: when the page answers by handing the same size back, setSize
    // finds it equal and the circle ends.
    const auto edit = [this](const std::function<void(ProductSize &)> &change) {
        if (m_updating) return;
        ProductSize edited = m_size;
        change(edited);
        if (edited == m_size) return;
        m_size = edited;
        refresh();
        Q_EMIT sizeEdited(m_size);
    };
    // Each connection keeps its own copy of edit, which holds nothing but this, so it goes on
    // working after the constructor has returned.
    connect(m_price, &ui::currencyTextFieldView::valueChanged, this,
        [edit](const Decimal &value) { edit([&](ProductSize &size) { size.price = value; }); });
    connect(m_refPrice, &ui::currencyTextFieldView::valueChanged, this,
        [edit](const Decimal &value) { edit([&](ProductSize &size) { size.refPrice = value; }); });
    connect(m_sku, &ui::CaptionedLineField::textChanged, this,
        [edit](const QString &text) { edit([&](ProductSize &size) { size.sku = text; }); });

    auto *fields = new QVBoxLayout;
    fields->addWidget(m_price);
    fields->addWidget(m_refPrice);
    fields->addWidget(m_sku);
    // The row is 160 high: all of it goes to the fields, two money fields and the SKU.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(captionBox, 0, Qt::AlignVCenter);
    row->addLayout(fields, 1);
    refresh();
}

// Takes a size from outside without emitting sizeEdited, since refresh makes edit ignore the
// fields' signals while it fills them.
void ProductDetailStockView::setSize(const ProductSize &size)
{
    if (m_size == size) return;
    m_size = size;
    refresh();
}

QString ProductDetailStockView::captionText() const
{
    return m_caption->text();
}

// Writes m_size into the caption and the fields. m_updating has to stay set until the last field
// is filled: setting the price could otherwise come back through edit as if the user had typed it.
// An early return in between would leave the fields deaf to typing.
void ProductDetailStockView::refresh()
{
    m_updating = true;
    const AppCurrency &currency = m_session.team()->team().preference.CurrencySymbol;
    m_pricedata = ProductModel::sizeStockTexts(m_size, currency.balance, int(currency.percition));
    // The last two values go in through one arg call, so text in the stock value that looks like a
    // place marker is not replaced by the cost.
    m_caption->setText(QStringLiteral("库存：%1 \n已售：%2\n库值：%3\n单成本：%4")
                           .arg(m_pricedata.value(QStringLiteral("stock")))
                           .arg(m_size.sold)
                           .arg(m_pricedata.value(QStringLiteral("stockValue")),
                               m_pricedata.value(QStringLiteral("singleCost"))));
    // The caption is reached as the first QLabel found inside the money field, so the field must
    // contain one. The two captions carry different symbols: the sale price the bookkeeping one,
    // the reference price the purchasing one.
    m_price->findChild<QLabel *>()->setText(QStringLiteral("售价") + currency.balance);
    m_refPrice->findChild<QLabel *>()->setText(QStringLiteral("原产地参考价") + currency.purchase);
    m_price->setValue(m_size.price);
    m_refPrice->setValue(m_size.refPrice);
    m_sku->setText(m_size.sku);
    m_updating = false;
}

// ---- related sales -----------------------------------------------------------------------------

relateLineItemList::relateLineItemList(Session &session, ProductsData &data, Navigator &navigator,
    const QString &sizeId, const Product &product, QWidget *parent)
    : QDialog(parent)
    , m_data(data)
    , m_navigator(navigator)
    , m_sizeId(sizeId)
    , m_product(product)
    , m_view(new QListView)
    , m_area(new QStackedWidget)
{
    setObjectName(QStringLiteral("relateLineItemList"));
    resize(400, 600);
    auto *pictures = new ui::RowPictures(session.imageCache(), this);
    auto *rows = new RecordRows<OrderLineItem>(this);
    m_view->setModel(rows);
    m_view->setItemDelegate(new LineItemRecordDelegate(session, pictures, m_view));
    m_view->setFrameShape(QFrame::NoFrame);
    connect(
        m_view, &QListView::clicked, this, [this](const QModelIndex &index) { openLineItem(index.row()); });
    // Repaints the whole list when a picture is ready, and the delegate then asks m_pictures for
    // it again. qOverload<> picks the update() without arguments.
    connect(pictures, &ui::RowPictures::pictureReady, m_view->viewport(), qOverload<>(&QWidget::update));
    ui::SymbolView *newOrder = nullptr;
    auto *header = panelHeader(
        this, QStringLiteral("关联销售单"), QStringLiteral("rectangle.stack.badge.plus"), &newOrder);
    newOrder->setObjectName(QStringLiteral("newOrder"));
    // The new order starts with the product as it was when the panel opened, because m_product is
    // a copy that later edits do not reach.
    connect(newOrder, &ui::Tappable::clicked, this,
        [this] { m_navigator.openNewOrder(std::nullopt, {m_product}, this); });
    // The order of these two pages counts: load shows index 0 for the list and index 1 for the
    // empty notice.
    m_area->addWidget(m_view);
    m_area->addWidget(new ui::EmptyListView(QStringLiteral("销售订单"), true, session.teamId()));
    auto *column = new QVBoxLayout(this);
    column->addLayout(header);
    column->addWidget(m_area, 1);
    load();
    // A sale made from here or anywhere else, or an edited one, shows while the panel is open.
    m_watch = m_data.product()->watchLineItemsOfSize(m_sizeId, this, [this] { load(); });
}

// Lets go of the watch before the members and child widgets are destroyed, so its callback cannot
// run load on a panel that is half gone.
relateLineItemList::~relateLineItemList()
{
    m_watch.reset();
}

void relateLineItemList::load()
{
    // A product without a chosen size gives an empty id. Nothing is fetched then, m_list stays
    // empty and the panel shows its notice.
    if (!m_sizeId.isEmpty()) m_list = m_data.product()->getLineItemsByProductSizeId(m_sizeId);
    static_cast<RecordRows<OrderLineItem> *>(m_view->model())->setRecords(m_list);
    m_area->setCurrentIndex(m_list.isEmpty() ? 1 : 0);
}

// Opens the order that the clicked line item belongs to, not the item alone. Rows and m_list share
// one order, because load fills the model from that list; a row outside it, such as -1 from an
// invalid index, is ignored.
void relateLineItemList::openLineItem(int row)
{
    if (row < 0 || row >= m_list.size()) return;
    pageSheet(this, m_navigator.orderPage(m_list.at(row).bindOrder, nullptr), 1050, 600);
}

// ---- related purchase orders -------------------------------------------------------------------

RelatePurchaseList::RelatePurchaseList(
    Session &session, ProductsData &data, Navigator &navigator, const Product &product, QWidget *parent)
    : QDialog(parent)
    , m_data(data)
    , m_navigator(navigator)
    , m_product(product)
    , m_cards(navigator.purchaseRows(nullptr))
    , m_area(new QStackedWidget)
{
    setObjectName(QStringLiteral("RelatePurchaseList"));
    resize(400, 600);
    setFont(ui::textFont(ui::TextStyle::footnote));
    list()->setFrameShape(QFrame::NoFrame);
    connect(
        list(), &QListView::clicked, this, [this](const QModelIndex &index) { openPurchase(index.row()); });
    ui::SymbolView *create = nullptr;
    auto *header
        = panelHeader(this, QStringLiteral("关联采购单"), QStringLiteral("cart.badge.plus"), &create);
    create->setObjectName(QStringLiteral("newPurchase"));
    connect(create, &ui::Tappable::clicked, this,
        [this] { m_navigator.openNewPurchase({m_product}, QSize(1000, 600), this); });
    m_area->addWidget(m_cards);
    m_area->addWidget(new ui::EmptyListView(QStringLiteral("关联采购单"), true, session.teamId()));
    auto *column = new QVBoxLayout(this);
    column->addLayout(header);
    column->addWidget(m_area, 1);
    load();
    // Follows the product as a whole, while the sales panel follows a single size. The first load
    // has already run, so the watch is needed only for later changes.
    m_watch = m_data.product()->watchPurchasesForProduct(m_product.id, this, [this] { load(); });
}

RelatePurchaseList::~RelatePurchaseList()
{
    m_watch.reset();
}

QListView *RelatePurchaseList::list() const
{
    return m_cards->list();
}

// Keeps the list beside the cards because openPurchase turns a row number back into a record. Both
// must be replaced together, or a click would open another purchase order than the one shown.
void RelatePurchaseList::load()
{
    m_purchaseList = m_data.product()->fetchPurchasesForProduct(m_product.id);
    m_cards->setPurchases(m_purchaseList);
    m_area->setCurrentIndex(m_purchaseList.isEmpty() ? 1 : 0);
}

void RelatePurchaseList::openPurchase(int row)
{
    // A click can only be answered while its row still exists in the list that the last load
    // fetched.
    if (row < 0 || row >= m_purchaseList.size()) return;
    pageSheet(this, m_navigator.purchasePage(m_purchaseList.at(row), {}, false, nullptr), 1100, 700);
}

// ---- product page ------------------------------------------------------------------------------

ProductDetailView::ProductDetailView(Session &session, ProductsData &data, Navigator &navigator,
    const QString &productId, bool preview, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_model(new ProductDetailModel(data, this))
    , m_preview(preview)
    , m_picker([&session](QWidget *parent, std::function<void(std::optional<QImage>)> done) {
        // The default picker calls done before it returns. It holds the session by reference, so
        // the session has to outlive the page.
        done(session.panels().pickPicture(parent));
    })
    , m_stack(new QStackedWidget)
    , m_loading(new QWidget)
    , m_page(new QWidget)
    , m_active(new QCheckBox(QStringLiteral("活跃")))
    , m_meta(new ProductMetaPartView(session, data, false))
    , m_exceedTile(new products::StockTile(QStringLiteral("超售")))
    , m_relatedSales(new ui::Button3(QStringLiteral("关联订单"),
          ui::ColorRef::fixed(multiplied(ui::namedColor(u"bg"), ui::namedColor(u"green")))))
    , m_sizes(new products::SegmentedPicker)
    , m_noStock(new QLabel(QStringLiteral("没有任何库存，请使用采购单来添加库存")))
    , m_stock(new ProductDetailStockView(session, ProductSize {}))
{
    setObjectName(QStringLiteral("ProductDetailView"));
    setFont(ui::textFont(ui::TextStyle::subheadline));
    m_loading->setObjectName(QStringLiteral("productLoading"));
    auto *waiting = new QVBoxLayout(m_loading);
    waiting->addStretch();
    waiting->addWidget(new ui::ActivityIndicator, 0, Qt::AlignCenter);
    auto *waitingText = new QLabel(QStringLiteral("获取最新数据.."));
    waitingText->setObjectName(QStringLiteral("productLoadingText"));
    waitingText->setFont(ui::textFont(ui::TextStyle::footnote));
    waiting->addWidget(waitingText, 0, Qt::AlignCenter);
    waiting->addStretch();

    m_active->setObjectName(QStringLiteral("activeSwitch"));
    // The switch changes a fresh copy of the model's product, so edits made elsewhere on the page
    // since the last toggle are kept. Filling by refresh does not get here, as it blocks the
    // signal.
    connect(m_active, &QCheckBox::toggled, this, [this](bool on) {
        Product product = m_model->product();
        product.isActive = on;
        m_model->setProduct(product);
    });
    auto *propertyHeader = new QHBoxLayout;
    propertyHeader->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("属性"), ui::textFont(ui::TextStyle::title3)));
    propertyHeader->addStretch();
    propertyHeader->addWidget(m_active);
    m_meta->setFixedHeight(240);
    connect(m_meta, &ProductMetaPartView::productEdited, this, [this](const Product &edited) {
        // Only meta is taken from the edited product. The rest comes from the model, so an older
        // copy inside the property part cannot undo a change to the sizes or the active switch.
        Product product = m_model->product();
        product.meta = edited.meta;
        m_model->setProduct(product);
    });
    connect(m_meta, &ProductMetaPartView::pictureRequested, this, &ProductDetailView::pickPicture);
    auto *left = new QVBoxLayout;
    left->addLayout(propertyHeader);
    left->addWidget(m_meta);

    auto *tiles = new QHBoxLayout;
    // The position in this list is the tile's index in m_tiles. refresh fills the tiles by the
    // numbers 0 to 3 and tileValue looks the same titles up, so a new or moved title has to change
    // in all these places.
    for (const QString &title :
        {QStringLiteral("库存"), QStringLiteral("库值"), QStringLiteral("货值"), QStringLiteral("已售")}) {
        auto *tile = new products::StockTile(title);
        m_tiles.append(tile);
        tiles->addWidget(tile);
    }
    tiles->addWidget(m_exceedTile);
    auto *purchases = new ui::Button3(QStringLiteral("关联采购单"),
        ui::ColorRef::fixed(multiplied(ui::namedColor(u"bg"), ui::namedColor(u"yellow"))));
    purchases->setObjectName(QStringLiteral("relatedPurchases"));
    connect(purchases, &ui::Tappable::clicked, this, [this] { openRelatedPurchases(); });
    auto *remove = new ui::Button3(QStringLiteral("删除商品"), ui::ColorRef::named(QStringLiteral("bg")));
    remove->setObjectName(QStringLiteral("deleteProduct"));
    connect(remove, &ui::Tappable::clicked, this, [this] { confirmDeletion()->open(); });
    m_relatedSales->setObjectName(QStringLiteral("relatedSales"));
    connect(m_relatedSales, &ui::Tappable::clicked, this, [this] { openRelatedSales(); });
    for (ui::Button3 *button : {purchases, remove, m_relatedSales}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(44);
    }
    auto *actions = new QHBoxLayout;
    actions->addWidget(purchases);
    actions->addWidget(remove);
    actions->addStretch();
    auto *right = new QWidget;
    right->setObjectName(QStringLiteral("statistics"));
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("统计"), ui::textFont(ui::TextStyle::title3)));
    rightColumn->addLayout(tiles);
    rightColumn->addStretch();
    rightColumn->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("管理"), ui::textFont(ui::TextStyle::title3)));
    rightColumn->addLayout(actions);
    rightColumn->addWidget(m_relatedSales, 0, Qt::AlignLeft);
    // A preview hides the statistics and buttons but still builds them, so refresh can fill the
    // tiles without asking which kind of page it is.
    right->setVisible(!preview);

    auto *top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addWidget(right, 1);

    auto *stockTitle
        = new ui::SubheaderTitleView(QStringLiteral("库存"), ui::textFont(ui::TextStyle::title3));
    stockTitle->setFixedWidth(60);
    m_sizes->setObjectName(QStringLiteral("sizePicker"));
    // The choice goes to the model first; its showingSizeIdChanged then runs refresh, which
    // changes the editor and the title of the sales button.
    connect(m_sizes, &products::SegmentedPicker::valueChosen, this,
        [this](const QVariant &value) { m_model->setShowingSizeId(value.toString()); });
    m_noStock->setObjectName(QStringLiteral("noStock"));
    m_noStock->setFont(ui::textFont(ui::TextStyle::footnote));
    m_noStock->setStyleSheet(QStringLiteral("color: %1").arg(ui::namedColor(u"bg1").name()));
    connect(m_stock, &ProductDetailStockView::sizeEdited, m_model, &ProductDetailModel::setSize);
    auto *stockArea = new QWidget;
    // The height is fixed around the editor, which is 160 high, so the page does not jump when
    // refresh hides the editor for a product without a showing size.
    stockArea->setFixedHeight(170);
    auto *stockLayout = new QVBoxLayout(stockArea);
    stockLayout->setContentsMargins(0, 0, 0, 0);
    stockLayout->addWidget(m_stock);

    auto *pageColumn = new QVBoxLayout(m_page);
    pageColumn->setContentsMargins(3, 0, 3, 0);
    pageColumn->addLayout(top);
    pageColumn->addWidget(stockTitle);
    pageColumn->addWidget(m_sizes);
    pageColumn->addWidget(m_noStock);
    pageColumn->addWidget(stockArea);
    pageColumn->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_page);
    m_stack->setObjectName(QStringLiteral("pageStack"));
    // The scrolled page becomes index 0 and the waiting page index 1, the numbers refresh chooses
    // between.
    m_stack->addWidget(scroll);
    m_stack->addWidget(m_loading);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(m_stack);

    // Connected before the id is set, so a product that is there at once is already shown through
    // the signal. The team counts as well, since its currency symbol and precision are part of the
    // figures.
    connect(m_model, &ProductDetailModel::productChanged, this, &ProductDetailView::refresh);
    connect(m_model, &ProductDetailModel::showingSizeIdChanged, this, &ProductDetailView::refresh);
    connect(session.team(), &TeamModel::teamChanged, this, &ProductDetailView::refresh);
    connect(&data.finance(), &FinanceModel::changed, this, &ProductDetailView::refresh);
    m_model->setProductId(productId);
    // Fills the page once in any case, also when setting the id has emitted nothing.
    refresh();
}

void ProductDetailView::setProductId(const QString &id)
{
    m_model->setProductId(id);
}

QStringList ProductDetailView::tileTitles() const
{
    QStringList titles {
        QStringLiteral("库存"), QStringLiteral("库值"), QStringLiteral("货值"), QStringLiteral("已售")};
    // isHidden tells what was last set on the tile itself. isVisible would also be false while the
    // page is not on screen or the statistics are hidden in a preview, and the title would be
    // missing.
    if (!m_exceedTile->isHidden()) titles.append(QStringLiteral("超售"));
    return titles;
}

// Looks a tile up by its title: \"库值\" is at position 1 and so reads the second tile. A title not
// in the list gives an empty text. The text for \"超售\" comes back even while its tile is hidden.
QString ProductDetailView::tileValue(const QString &title) const
{
    if (title == u"超售") return m_exceedTile->valueText();
    const QStringList titles {
        QStringLiteral("库存"), QStringLiteral("库值"), QStringLiteral("货值"), QStringLiteral("已售")};
    const qsizetype at = titles.indexOf(title);
    return at < 0 ? QString() : m_tiles.at(at)->valueText();
}

QString ProductDetailView::relatedSalesTitle() const
{
    return m_relatedSales->title();
}

// Builds the question and returns it without opening it, which is left to the caller. Only the
// destructive button deletes the product; cancelling or closing changes nothing. Once closed, the
// dialog deletes itself, so the pointer must not be kept.
QMessageBox *ProductDetailView::confirmDeletion()
{
    auto *dialog = new QMessageBox(this);
    dialog->setObjectName(QStringLiteral("deleteConfirmation"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("删除商品"));
    dialog->setText(QStringLiteral("删除商品"));
    dialog->setInformativeText(
        QStringLiteral("提醒：删除商品不可撤销，将清除未售的库存，相关采购与销售金额不会清空。"
                       "建议将商品改为不活跃，保持账务关联灵活性"));
    // It deletes the product alone: its purchase orders and sales stay.
    QPushButton *destroy = dialog->addButton(QStringLiteral("删除商品"), QMessageBox::DestructiveRole);
    destroy->setObjectName(QStringLiteral("confirmDelete"));
    dialog->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // The pointer turns null if the model is gone by the time of the click, and the deletion is
    // then skipped.
    QPointer<ProductDetailModel> model(m_model);
    connect(destroy, &QPushButton::clicked, this, [model] {
        if (model) model->deleteProduct();
    });
    return dialog;
}

// Opens the sales of the size showing at this moment. The panel keeps that size id and a copy of
// the product, so a later choice on the page does not move it to another size. It deletes itself
// on closing, and the returned pointer ends with it.
relateLineItemList *ProductDetailView::openRelatedSales()
{
    auto *panel = new relateLineItemList(
        m_session, m_data, m_navigator, m_model->showingSizeId(), m_model->product(), this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->open();
    return panel;
}

RelatePurchaseList *ProductDetailView::openRelatedPurchases()
{
    auto *panel = new RelatePurchaseList(m_session, m_data, m_navigator, m_model->product(), this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->open();
    return panel;
}

void ProductDetailView::pickPicture()
{
    // A picker may answer after the page has closed, so the callback holds the model weakly and
    // not the page. An answer without an image uploads nothing.
    QPointer<ProductDetailModel> model(m_model);
    m_picker(this, [model](std::optional<QImage> image) {
        if (!model || !image) return;
        model->uploadFeatureImage(*image);
    });
}

// Brings the whole page in line with the model and is written to run as often as any signal asks.
// It works on a reference to the model's own product, so nothing in here may change the model
// before the end.
void ProductDetailView::refresh()
{
    const Product &product = m_model->product();
    // An empty id means that the product is not loaded. The rest still runs and fills the hidden
    // page from the empty record.
    m_stack->setCurrentIndex(product.id.isEmpty() ? 1 : 0);
    const AppCurrency &currency = m_session.team()->team().preference.CurrencySymbol;
    const int places = int(currency.percition);

    // Blocks the switch until the end of the method. Otherwise setChecked would emit toggled, and
    // the handler would write the product back to the model in the middle of this refresh.
    const QSignalBlocker blockActive(m_active);
    m_active->setChecked(product.isActive);
    m_meta->setProduct(product);

    const ProductSummary &summary = product.summary;
    const QColor green = ui::namedColor(u"green");
    const QColor red = ui::namedColor(u"red");
    // Text and fill both go by the amount as shown, so the colour cannot contradict the figure on
    // the tile.
    const Decimal stockValue = shownAmount(summary.stockValue, places);
    m_tiles.at(0)->setValue(QString::number(summary.totalQty), summary.totalQty < 0 ? red : green);
    m_tiles.at(1)->setValue(balanceText(currency, stockValue), stockValue.isNegative() ? red : green);
    m_tiles.at(2)->setValue(
        balanceText(currency, summary.retailValue), summary.retailValue.isNegative() ? red : green);
    m_tiles.at(3)->setValue(plainAmountText(summary.sold, places), summary.sold.isNegative() ? red : green);
    m_exceedTile->setValue(plainAmountText(summary.exceedSold, places), red);
    // The tile appears only above zero: 2 oversold pieces show it, 0 hides it.
    m_exceedTile->setVisible(summary.exceedSold > Decimal());

    QList<products::SegmentedPicker::Segment> segments;
    // The label holds the pieces left and the value is the size id. When a sale turns \"M(3)\"
    // into \"M(2)\", the picker rebuilds its buttons, yet the same size stays chosen because its
    // id has not changed.
    for (const ProductSize &size : product.size)
        segments.append({products::sizeSegmentLabel(size), size.id});
    m_sizes->setSegments(segments);
    // Comes after the segments, so that a size just added already has a button to check.
    m_sizes->setCurrentValue(m_model->showingSizeId());
    m_noStock->setVisible(product.size.isEmpty());
    // Without a showing size the editor is hidden and keeps its last content, which setSize
    // replaces as soon as there is a size again.
    const std::optional<ProductSize> size = m_model->showingSize();
    m_stock->setVisible(size.has_value());
    if (size) m_stock->setSize(*size);
    // The title names the size because the panel behind the button lists the sales of that size
    // alone; for M the second line reads \"M\".
    m_relatedSales->setTitle(
        size ? QStringLiteral("关联订单 \n") + size->sizeName : QStringLiteral("关联订单"));
}

#include "moc_productdetailview.cpp"
