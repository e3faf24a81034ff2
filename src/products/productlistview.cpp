/*
 * Shows a filterable product list beside the page of the selected product, and paints the list's
 * rows. A change of filter ends in reload(), which asks the product model for a fresh first page,
 * clears the open product and lets refresh() copy state back into the controls. The model's rows
 * then arrive by signal, and refresh() picks the list, empty or loading page. Selection goes
 * through the model as well: a clicked row writes the product id there, and showDetail() answers
 * the model's change signal. While m_updating is set, a moving selection is not written back.
 */
#include "products/productlistview.h"

#include "finance/data/financemodel.h"
#include "products/brandpicker.h"
#include "products/createproductview.h"
#include "products/data/productmodel.h"
#include "products/data/productoperations.h"
#include "products/data/productrules.h"
#include "products/data/productsdata.h"
#include "products/productcontrols.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/activityindicator.h"
#include "ui/inputfields.h"
#include "ui/pagefiller.h"
#include "ui/pickers.h"
#include "ui/rowpictures.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/textfit.h"
#include "ui/thumbnailview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Width of the filter and list column together. It is fixed, so the product page gets whatever the
// window has beyond it.
constexpr int kListColumnWidth = 300;
constexpr qreal kThumb = 45;

// The cast is unchecked: the index must come straight from a RecordListModel<Product>. A proxy
// model set on the view would break it.
const RecordListModel<Product> *productRows(const QModelIndex &index)
{
    return static_cast<const RecordListModel<Product> *>(index.model());
}

// A symbol and a text on one line, within \a frame: a figure set smaller to fit, other text cut.
void drawLabel(
    QPainter &painter, const QRectF &frame, const QString &symbol, const QString &text, const QFont &font)
{
    // The symbol takes 85% of the height and the text starts 3 after it. labelWidth() repeats this
    // arithmetic, so a change here has to be made there too, or labels are measured at another
    // width than they are drawn.
    const qreal height = frame.height();
    const int icon = int(height * 0.85);
    painter.drawPixmap(QPointF(frame.x(), frame.y() + (height - icon) / 2),
        ui::symbolPixmap(symbol, icon, painter.pen().color()));
    const qreal room = std::max<qreal>(0, frame.width() - icon - 3);
    ui::drawTextLine(painter, QRectF(frame.x() + icon + 3, frame.y(), room, height),
        Qt::AlignLeft | Qt::AlignVCenter, text, font);
}

// The width drawLabel() needs to show the text at full size. At a height of 16 that is 13 for the
// symbol, 3 for the gap, and the text's advance.
qreal labelWidth(qreal height, const QString &text, const QFont &font)
{
    return int(height * 0.85) + 3 + QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace

ProductListRowDelegate::ProductListRowDelegate(
    Session &session, ProductsData &data, ui::RowPictures *pictures, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_session(session)
    , m_data(data)
    , m_pictures(pictures)
{
}

// The row's content as three plain strings, without symbols or cutting. paint() does not use it;
// the fallback texts for a missing SKU and for no sizes are spelled out again here and have to
// match skuText() and sizesText().
QStringList ProductListRowDelegate::lines(const Product &product) const
{
    const QString sizes = products::availableSizesText(product.size);
    const int places = int(m_data.finance().team().preference.CurrencySymbol.percition);
    const QString balance = m_session.team()->team().preference.CurrencySymbol.balance;
    return {
        product.meta.brandName + u' ' + product.meta.season + u' '
            + (product.meta.sku.isEmpty() ? QStringLiteral("未设置SKU") : product.meta.sku),
        product.meta.name + u' ' + product.meta.category,
        QString::number(product.summary.totalQty) + u' '
            + products::stockValueText(product.summary, balance, places) + u' '
            + (sizes.isEmpty() ? QStringLiteral("无可用") : sizes),
    };
}

// Computes the frames that paint() fills. A row 240 wide and 62 high at the origin leaves 226 by
// 49 after the margins; the thumbnail spans x 6 to 51, and the text block starts at 59 with a
// width of 173. The three lines are centred as one block on the row's middle.
ProductListRowDelegate::Layout ProductListRowDelegate::layout(const Product &product, const QRect &row) const
{
    Layout at;
    const QRectF rect = QRectF(row).adjusted(6, 6, -8, -7);
    at.thumb = QRectF(rect.left(), rect.center().y() - kThumb / 2, kThumb, kThumb);
    const QFont font = ui::textFont(ui::TextStyle::footnote);
    const QFont bold = ui::textFont(ui::TextStyle::footnote, true);
    const qreal line = QFontMetricsF(font).height();
    const QRectF text(
        at.thumb.right() + 8, rect.center().y() - line * 1.5, rect.right() - at.thumb.right() - 8, line * 3);
    // 1: brand and season, the SKU at the end; a long SKU takes at most 60% and is cut, never drawn
    // over the brand.
    const qreal skuWidth = std::min(labelWidth(line, skuText(product), font), text.width() * 0.6);
    // The SKU is placed against the right edge and the brand gets the rest less a gap of 6. With
    // 173 of text width, a long SKU stops at 103.8 and leaves the brand 63.2.
    at.sku = QRectF(text.right() - skuWidth, text.top(), skuWidth, line);
    at.brand = QRectF(text.left(), text.top(), std::max<qreal>(0, text.width() - skuWidth - 6), line);
    // 2: name and category.
    at.name = QRectF(text.left(), text.top() + line, text.width(), line);
    // 3: pieces and stock value, which are read whole (in smaller type when the row is short of room),
    // and the sizes in stock at the end, cut to the room left, which keeps at least their symbol and a
    // few letters.
    const qreal y = text.top() + 2 * line;
    qreal piecesWidth = labelWidth(line, QString::number(product.summary.totalQty), font);
    qreal valueWidth = labelWidth(line, valueText(product), font);
    // The 16 stands for the two gaps of 8 between the three labels; the short sample text reserves
    // the least width for the sizes. It is measured in bold because the sizes are drawn in bold.
    const qreal figuresRoom
        = std::max<qreal>(0, text.width() - 16 - labelWidth(line, QStringLiteral("XS…"), bold));
    if (piecesWidth + valueWidth > figuresRoom) {
        // Both figures shrink by the same factor. With 173 of text width and a sample label 41
        // wide, the room is 116; widths of 40 and 105 need 145, so the share is 0.8 and they
        // become 32 and 84. The sum is above zero here, since it exceeds a room that is at least
        // zero.
        const qreal share = figuresRoom / (piecesWidth + valueWidth);
        piecesWidth *= share;
        valueWidth *= share;
    }
    at.pieces = QRectF(text.left(), y, piecesWidth, line);
    at.value = QRectF(at.pieces.right() + 8, y, valueWidth, line);
    // What the figures left over. In the example above that is 173 - 116 - 16 = 41, just the
    // reserved sample label. Short sizes take less than the room and still end at the right edge.
    const qreal room = std::max<qreal>(0, text.right() - at.value.right() - 8);
    const qreal sizesWidth = std::min(labelWidth(line, sizesText(product), bold), room);
    at.sizes = QRectF(text.right() - sizesWidth, y, sizesWidth, line);
    return at;
}

// Shared by layout() and paint(), so that the text measured is the text drawn. sizesText() and
// valueText() serve the same purpose.
QString ProductListRowDelegate::skuText(const Product &product)
{
    return product.meta.sku.isEmpty() ? QStringLiteral("未设置SKU") : product.meta.sku;
}

QString ProductListRowDelegate::sizesText(const Product &product)
{
    const QString sizes = products::availableSizesText(product.size);
    return sizes.isEmpty() ? QStringLiteral("无可用") : sizes;
}

QString ProductListRowDelegate::valueText(const Product &product) const
{
    // The decimal places are read from the finance data's team, the currency text from the
    // session's team. Both are read on each call, so a repaint picks up changed preferences.
    const int places = int(m_data.finance().team().preference.CurrencySymbol.percition);
    const QString balance = m_session.team()->team().preference.CurrencySymbol.balance;
    return products::stockValueText(product.summary, balance, places);
}

// Draws the whole row itself and does not call the base class, so the selected background has to
// be filled here too. The painter is shared with the view's other rows, hence the save and restore
// around everything.
void ProductListRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Product &product = productRows(index)->recordAt(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, ui::namedColor(u"bg1"));
    const Layout at = layout(product, option.rect);
    // The picture is asked for at the size the thumbnail is drawn. One that becomes available
    // later reaches the row through the pictureReady connection, which repaints the viewport.
    ui::RowPictures::paint(
        *painter, at.thumb, m_pictures->picture(product.meta.image, ui::thumbnailTarget(at.thumb.size())), 5);

    const QFont font = ui::textFont(ui::TextStyle::footnote);
    const QFont bold = ui::textFont(ui::TextStyle::footnote, true);
    const QFontMetricsF metrics(font);
    // Has to come before the first drawLabel(), which colours its symbol with the painter's pen.
    painter->setPen(ui::namedColor(u"black"));
    drawLabel(*painter, at.sku, QStringLiteral("number"), skuText(product), font);
    // drawLabel() is handed its font, but drawText() below uses the painter's own, which must be
    // the one that metrics cuts the text with.
    painter->setFont(font);
    painter->drawText(at.brand, Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(
            product.meta.brandName + u' ' + product.meta.season, Qt::ElideRight, at.brand.width()));
    painter->drawText(at.name, Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(
            product.meta.name + u' ' + product.meta.category, Qt::ElideRight, at.name.width()));
    drawLabel(
        *painter, at.pieces, QStringLiteral("tray.full"), QString::number(product.summary.totalQty), font);
    drawLabel(*painter, at.value, QStringLiteral("banknote"), valueText(product), font);
    drawLabel(*painter, at.sizes, QStringLiteral("s.circle"), sizesText(product), bold);

    // QRect::bottom() is the last pixel row inside the rectangle, so this line stays within the
    // row. It is why layout() keeps a bottom margin of 7 against 6 at the top.
    painter->fillRect(
        QRectF(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), ui::namedColor(u"bg2"));
    painter->restore();
}

// The same height for each row, which setUniformItemSizes() in the view relies on. Less the
// margins of layout(), 62 leaves 49, enough for the thumbnail of 45.
QSize ProductListRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The list gives each row its own width; asking for the view's (the option's rectangle here) made
    // rows wider than a list with a scroll bar, cut at its edge.
    return QSize(0, 62);
}

// Builds the controls first, then the list with its model, then the pages and layouts, and
// connects the model's signals last. Widgets created without a parent get one when their layout is
// installed.
ProductListView::ProductListView(Session &session, ProductsData &data, Navigator &navigator, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_categories(new ui::VerticalFilterView(QString(), {}))
    , m_kind(new products::SegmentedPicker)
    , m_brand(new BrandPickerView(data))
    , m_sku(new ui::RealTimeTextField(QStringLiteral("款式SKU"), QString(),
          ui::RealTimeTextField::Options {true, QString(), QString(), QString()}))
    , m_season(new ui::pickerMac(QStringLiteral("季节"), QString(), {}, false))
    , m_content(new QStackedWidget)
    , m_list(new QListView)
    , m_empty(new ui::EmptyListView(QStringLiteral("商品"), true, session.teamId()))
    , m_pictures(new ui::RowPictures(session.imageCache(), this))
{
    setObjectName(QStringLiteral("ProductListView"));
    setFont(ui::textFont(ui::TextStyle::footnote));

    m_categories->setObjectName(QStringLiteral("categoryFilter"));
    connect(m_categories, &ui::VerticalFilterView::selectionChanged, this, [this](const QString &category) {
        // The filter handlers change a copy. setFilter() compares it with m_filter, so editing
        // m_filter in place would make the two equal and no reload would follow.
        Product filter = m_filter;
        filter.meta.category = category;
        setFilter(filter);
    });
    m_kind->setObjectName(QStringLiteral("activeKind"));
    m_kind->setSegments({{QStringLiteral("活跃"), int(IsActive::active)},
        {QStringLiteral("不活跃"), int(IsActive::inActive)}});
    m_kind->setCurrentValue(int(IsActive::active));
    m_kind->setContentsMargins(-6, 0, 0, 0);
    connect(m_kind, &products::SegmentedPicker::valueChosen, this,
        [this](const QVariant &value) { setForActive(IsActive(value.toInt())); });
    m_brand->setObjectName(QStringLiteral("brandFilter"));
    connect(m_brand, &BrandPickerView::selecteIdChanged, this, [this](const QString &id) {
        Product filter = m_filter;
        filter.meta.bindBrand = id;
        setFilter(filter);
    });
    m_sku->setObjectName(QStringLiteral("skuFilter"));
    m_sku->setFixedHeight(35);
    connect(m_sku, &ui::CaptionedLineField::textChanged, this, [this](const QString &text) {
        Product filter = m_filter;
        filter.meta.sku = text;
        setFilter(filter);
    });
    m_season->setObjectName(QStringLiteral("seasonFilter"));
    m_season->setFixedHeight(35);
    connect(m_season, &ui::pickerMac::selectionChanged, this, [this](const QString &season) {
        Product filter = m_filter;
        filter.meta.season = season;
        setFilter(filter);
    });

    ProductModel *model = data.product();
    m_list->setObjectName(QStringLiteral("productList"));
    m_list->setModel(model->productListModel());
    // The view does not take ownership of a delegate, so the list is passed as its parent to have
    // it deleted along with the list.
    m_list->setItemDelegate(new ProductListRowDelegate(session, data, m_pictures, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setUniformItemSizes(true);
    // Must follow setModel(), which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) {
            // showDetail() sets m_updating while it moves the selection to match the model, and
            // that move must not be written back. An invalid index has no id and leaves the open
            // product as it is.
            if (m_updating || !current.isValid()) return;
            m_data.product()->setProductListNav(current.data(LiveListModel::IdRole).toString());
        });
    // The first function tells whether another page can be fetched, and says no while a load is
    // running so that requests don't pile up. The second asks for it with false as the last
    // argument, where reload() passes true to start over.
    ui::PageFiller::attach(m_list,
        {[model] { return model->productListHasMore() && !model->productListModel()->loading(); },
            [this] {
                // Set before the request, so that a reset which follows at once already finds it.
                m_growing = true;
                m_data.product()->getProductList(m_forActive, m_filter, false);
            }});
    // A larger page set comes as a new first snapshot: the rows reset, the place in the list stays.
    connect(model->productListModel(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Read before the reset, because the view loses its scroll position with the rows. A
        // reload with new filters leaves m_growing unset, so its list starts at the top.
        if (m_growing) m_keptScroll = m_list->verticalScrollBar()->value();
    });
    connect(model->productListModel(), &LiveListModel::rowsUpdated, this, [this] {
        m_growing = false;
        if (m_keptScroll >= 0) {
            // A value below zero means that no position is kept, and the exchange uses each one
            // once. The timer delays the scroll until the event loop runs again, when the view can
            // have laid out the new rows; before that, the bar's range could cut the value short.
            // With m_list as context, the call is dropped if the list is gone.
            const int kept = std::exchange(m_keptScroll, -1);
            QTimer::singleShot(0, m_list, [this, kept] { m_list->verticalScrollBar()->setValue(kept); });
        }
        refresh();
    });
    // Item views draw on their viewport, so the update goes there and not to the list widget.
    connect(m_pictures, &ui::RowPictures::pictureReady, m_list->viewport(), qOverload<>(&QWidget::update));

    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch();
    loadingColumn->addWidget(new ui::ActivityIndicator(20), 0, Qt::AlignHCenter);
    auto *loadingText = new QLabel(QStringLiteral("验证客户端并获取商品列表中.."));
    loadingText->setStyleSheet(QStringLiteral("color: gray"));
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    auto *empty = new QWidget;
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    emptyColumn->addWidget(m_empty);
    emptyColumn->addStretch();
    // The order fixes the page numbers used by refresh() and contentState(): 0 for the list, 1 for
    // empty, 2 for loading.
    m_content->addWidget(m_list);
    m_content->addWidget(empty);
    m_content->addWidget(loading);

    auto *filters = new QVBoxLayout;
    filters->setContentsMargins(5, 0, 5, 0);
    filters->addWidget(m_brand);
    filters->addWidget(m_sku);
    filters->addWidget(m_season);
    auto *stack = new QVBoxLayout;
    stack->setContentsMargins(0, 10, 0, 0);
    stack->addWidget(m_kind);
    stack->addLayout(filters);
    stack->addWidget(m_content, 1);
    auto *listColumn = new QWidget;
    listColumn->setObjectName(QStringLiteral("listColumn"));
    listColumn->setFixedWidth(kListColumnWidth);
    auto *columnLayout = new QHBoxLayout(listColumn);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(m_categories, 0, Qt::AlignTop);
    columnLayout->addLayout(stack, 1);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(listColumn);
    // Starts without a product and hidden; showDetail() gives it an id before showing it.
    m_detail = new ProductDetailView(session, data, navigator, QString());
    m_detail->hide();
    row->addWidget(m_detail, 1);
    // Takes up the free width while the product page is hidden and keeps the list column at the
    // left. Once the page is shown, its stretch factor of 1 wins over this 0.
    row->addStretch(0);

    connect(model, &ProductModel::productListNavChanged, this, &ProductListView::showDetail);
    // reload() does nothing as long as the product model has no team, so a load asked for by an
    // early showEvent() is made up for here.
    connect(model, &ProductModel::teamChanged, this, [this] {
        if (!m_data.product()->team().id.isEmpty()) reload();
    });
    // Categories and seasons come from the session's team, so its changes need just the controls
    // refilled, not a new product query.
    connect(session.team(), &TeamModel::teamChanged, this, &ProductListView::refresh);
    refresh();
}

void ProductListView::setForActive(IsActive kind)
{
    // Also ends the round trip if setting the control's value below makes it report that value
    // again.
    if (m_forActive == kind) return;
    m_forActive = kind;
    m_kind->setCurrentValue(int(kind));
    reload();
}

void ProductListView::setFilter(const Product &filter)
{
    // A value that refresh() writes into a control, and that returns through the control's signal,
    // equals the stored filter and stops here instead of starting another load.
    if (m_filter == filter) return;
    m_filter = filter;
    reload();
}

void ProductListView::toggleAddproduct()
{
    // While a form is open, a further call does nothing; despite the name it does not close the
    // form.
    if (m_createForm) return;
    m_createForm = new CreateProductView(m_session, m_data, this);
    // The form deletes itself on closing, and the test above needs m_createForm to read null after
    // that for the next form to open.
    m_createForm->setAttribute(Qt::WA_DeleteOnClose);
    // Closed either way, with or without a new product: the list starts over.
    connect(m_createForm, &QDialog::finished, this, &ProductListView::reload);
    // open() returns at once, so the result is handled through the finished signal.
    m_createForm->open();
}

CreateProductView *ProductListView::createForm() const
{
    return m_createForm;
}

// Starts the list over for the current kind and filter and closes the open product, since the new
// rows need not contain it. Without a team there is nothing to query, and the loading page stays.
void ProductListView::reload()
{
    if (m_data.product()->team().id.isEmpty()) return;
    m_data.product()->getProductList(m_forActive, m_filter, true);
    m_data.product()->setProductListNav(std::nullopt);
    refresh();
}

// Names the page that refresh() last chose, by its position in m_content.
QString ProductListView::contentState() const
{
    switch (m_content->currentIndex()) {
    case 0:
        return QStringLiteral("list");
    case 1:
        return QStringLiteral("empty");
    default:
        return QStringLiteral("loading");
    }
}

// Looks among the rows loaded so far; an id not found there leaves the selection unchanged. Called
// from outside showDetail(), the move of the current row also sets the product in the model.
void ProductListView::selectProduct(const QString &id)
{
    const int row = m_data.product()->productListModel()->rowOf(id);
    if (row >= 0) m_list->setCurrentIndex(m_list->model()->index(row, 0));
}

// Runs whenever the widget is shown, so coming back to the page loads the list anew and closes the
// product that was open.
void ProductListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reload();
}

// Copies the filter, the team's preferences and the list's state into the widgets. It starts no
// query itself, so signal handlers can call it freely after a change.
void ProductListView::refresh()
{
    m_updating = true;
    const TeamPreference &preference = m_session.team()->team().preference;
    m_categories->setOption(products::sortedCategoryNames(preference.sizeType));
    m_categories->setSelection(m_filter.meta.category);
    m_season->setOptions(preference.fashionSeason);
    m_season->setSelection(m_filter.meta.season);
    m_brand->setSelecteId(m_filter.meta.bindBrand);
    m_sku->setText(m_filter.meta.sku);
    m_empty->setTeamId(m_session.team()->team().id);
    const bool bound = !m_data.product()->team().id.isEmpty();
    // Rows decide first: if there are some, the list is shown. Without rows, a known team means
    // the empty page, and no team yet means the loading page.
    m_content->setCurrentIndex(m_data.product()->productList().isEmpty() ? (bound ? 1 : 2) : 0);
    m_updating = false;
}

// Brings the selection and the product page in line with the id held by the model. An id whose row
// isn't loaded still opens its page, because selectProduct() then just leaves the list alone.
void ProductListView::showDetail()
{
    const std::optional<QString> &id = m_data.product()->productListNav();
    // Covers both branches, as clearing the selection and setting it each change the current row.
    m_updating = true;
    if (!id) {
        m_list->selectionModel()->clear();
        m_detail->hide();
        m_detail->model()->clear();
    } else {
        selectProduct(*id);
        m_detail->setProductId(*id);
        m_detail->show();
    }
    m_updating = false;
}

#include "moc_productlistview.cpp"
