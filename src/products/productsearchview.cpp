/*
 * Lets the user gather products by searching. The typed text goes to the search controller held by
 * the products data, and its hits model feeds the result list. A click on a hit reaches toggle()
 * and a click in the strip reaches remove(); both end in setSelectedProduct(), which replaces the
 * selection, redraws and emits. refresh() brings the counter, strip and result area into line with
 * the selection and the hits. ProductSearchSheet wraps the view in a modal dialog, and
 * SearchProductRow draws a single product with the same paint function as the hits.
 */
#include "products/productsearchview.h"

#include "products/data/productmodel.h"
#include "products/data/productrules.h"
#include "products/data/productsdata.h"
#include "store/session.h"
#include "ui/buttons.h"
#include "ui/pagefiller.h"
#include "ui/rowpictures.h"
#include "ui/searchfield.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/thumbnailview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr qreal kSearchThumb = 40;
// Matches kSearchThumb, so one row of pictures fits. The scroll bar's height is added where the
// strip is built.
constexpr int kStripHeight = 40;

// Strip, hits and single rows all ask for this one size, so a given address is requested the same
// way everywhere here.
QSize pictureTarget()
{
    return ui::searchProductRowPictureTarget();
}

// The picked products as pictures in a strip.
class SelectedProductsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The whole list is replaced inside a model reset, which makes the attached view drop its old
    // indexes.
    void setProducts(const QList<Product> &products)
    {
        beginResetModel();
        m_products = products;
        endResetModel();
    }
    const Product &productAt(int row) const { return m_products.at(row); }
    // A flat list: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_products.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Turns away indexes that are invalid, out of range or from another model, so the at()
        // calls below stay within the list.
        if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
        if (role == Qt::DisplayRole) return m_products.at(index.row()).meta.name;
        if (role == Qt::UserRole) return m_products.at(index.row()).id;
        return {};
    }

private:
    QList<Product> m_products;
};

class StripDelegate : public QStyledItemDelegate {
public:
    StripDelegate(ui::RowPictures *pictures, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_pictures(pictures)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cast holds as long as the strip shows SelectedProductsModel directly; a proxy model
        // in between would break it.
        const auto *model = static_cast<const SelectedProductsModel *>(index.model());
        const QString address = model->productAt(index.row()).meta.image;
        const QRectF frame(option.rect.x() + 2, option.rect.y(), kSearchThumb, kSearchThumb);
        ui::RowPictures::paint(*painter, frame, m_pictures->picture(address, pictureTarget()), 5);
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // 44 x 40: the picture plus 2 pixels on either side, matching the offset in paint().
        // Pictures thus start at x = 2, 46, 90 and stand 4 pixels apart.
        return QSize(int(kSearchThumb) + 4, int(kSearchThumb));
    }

private:
    ui::RowPictures *m_pictures;
};

// A hit of the search as a SearchProductRow with a divider, tinted green while it is picked.
class HitDelegate : public QStyledItemDelegate {
public:
    // The picker is kept so that paint() can ask it what is selected; the hits model knows nothing
    // of the selection.
    HitDelegate(ProductSearchView *picker, ui::RowPictures *pictures, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_picker(picker)
        , m_pictures(pictures)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // As in the strip, this needs the view to show ProductHitsModel without a proxy.
        const auto *model = static_cast<const ProductHitsModel *>(index.model());
        const std::optional<Product> &hit = model->hitAt(index.row());
        ui::SearchProductRowContent content;
        // A row can be without a hit; it is then painted with empty content and no tint.
        if (hit) {
            content.productMeta = hit->meta;
            content.inStock = products::availableSizesText(hit->size);
        }
        // Leaves the last pixel for the divider: a row of 54 at y = 0 has its content from 0 to 53
        // and the line from 53 to 54.
        const QRectF rect = QRectF(option.rect).adjusted(0, 0, 0, -1);
        painter->save();
        ui::paintSearchProductRow(
            *painter, rect, content, m_pictures->picture(content.productMeta.image, pictureTarget()));
        if (hit && m_picker->isSelected(hit->id)) {
            // Multiplying tints the finished row without hiding it: white turns green while black
            // text stays black.
            painter->setCompositionMode(QPainter::CompositionMode_Multiply);
            painter->fillRect(rect, ui::namedColor(u"green"));
        }
        // Back to normal painting, or the divider of a picked row would be multiplied with what
        // lies beneath it.
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->fillRect(QRectF(rect.left(), rect.bottom(), rect.width(), 1), ui::namedColor(u"bg2"));
        painter->restore();
    }
    // The width can be 0 because a top-to-bottom list without wrapping stretches its items to the
    // view.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(0, 54); }

private:
    ProductSearchView *m_picker;
    ui::RowPictures *m_pictures;
};

} // namespace

// The content, including the text of available sizes, is worked out once here. A row does not
// follow later changes to the product; it has to be built anew.
SearchProductRow::SearchProductRow(Session &session, const ProductMeta &productMeta, bool simple,
    const QString &sizeName, const QList<ProductSize> &sizes, QWidget *parent)
    : QWidget(parent)
    , m_content {productMeta, simple, sizeName, products::availableSizesText(sizes)}
    , m_pictures(new ui::RowPictures(session.imageCache(), this))
{
    // A picture can arrive after the first paint. The row repaints when the address reported is
    // its own, and paintEvent() then asks for the picture again.
    connect(m_pictures, &ui::RowPictures::pictureReady, this, [this](const QString &address) {
        if (address == m_content.productMeta.image) update();
    });
}

QSize SearchProductRow::sizeHint() const
{
    // The full row has the same height of 54 as a hit in the result list.
    return QSize(320, m_content.simple ? 46 : 54);
}

void SearchProductRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    ui::paintSearchProductRow(
        painter, rect(), m_content, m_pictures->picture(m_content.productMeta.image, pictureTarget()));
}

// The query and hits live in the shared controller, so the field starts with the text it holds at
// that moment. The field is created in the body because it needs that controller.
ProductSearchView::ProductSearchView(Session &session, ProductsData &data,
    const QList<Product> &selectedProduct, SelectMode mode, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
    , m_selected(selectedProduct)
    , m_mode(mode)
    , m_count(new QLabel)
    , m_strip(new QListView)
    , m_stripModel(new SelectedProductsModel(this))
    , m_results(new QListView)
    , m_resultArea(new QStackedWidget)
    , m_pictures(new ui::RowPictures(session.imageCache(), this))
{
    setObjectName(QStringLiteral("ProductSearchView"));
    setFont(ui::textFont(ui::TextStyle::footnote));
    AlgoliaController *search = data.product()->algolia();

    m_field = new ui::ZEKSearchFieldView(
        search->queryText(), QStringLiteral("搜索商品SKU、品牌、名称属性"), QStringLiteral("productSearch"));
    m_field->setObjectName(QStringLiteral("productSearchField"));
    // Field and controller follow each other, so a query set elsewhere shows up here too.
    connect(m_field, &ui::ZEKSearchFieldView::textChanged, search, &AlgoliaController::setQueryText);
    connect(search, &AlgoliaController::queryTextChanged, m_field, &ui::ZEKSearchFieldView::setText);
    m_count->setObjectName(QStringLiteral("selectedCount"));
    auto *done = new ui::CircleButton(QStringLiteral("checkmark"));
    done->setObjectName(QStringLiteral("donePicking"));
    done->setFixedSize(45, 45);
    done->setCursor(Qt::PointingHandCursor);
    // The view does not close anything itself; its owner decides what finishing means, and
    // ProductSearchSheet accepts the dialog.
    connect(done, &ui::Tappable::clicked, this, &ProductSearchView::dismissRequested);
    auto *searchLine = new QHBoxLayout;
    searchLine->addWidget(m_field, 1);
    searchLine->addWidget(m_count);
    searchLine->addWidget(done);

    m_strip->setObjectName(QStringLiteral("selectedStrip"));
    m_strip->setModel(m_stripModel);
    m_strip->setItemDelegate(new StripDelegate(m_pictures, m_strip));
    m_strip->setFlow(QListView::LeftToRight);
    m_strip->setWrapping(false);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With a scroll bar 15 pixels high, for example, the strip is 55 high, so the bar does not
    // cover the pictures.
    m_strip->setFixedHeight(kStripHeight + m_strip->horizontalScrollBar()->sizeHint().height());
    m_strip->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(m_strip, &QListView::clicked, this, [this](const QModelIndex &index) {
        remove(static_cast<SelectedProductsModel *>(m_stripModel)->productAt(index.row()).id);
    });

    m_results->setObjectName(QStringLiteral("searchResults"));
    m_results->setModel(search->hitsController());
    ui::PageFiller::attach(m_results);
    m_results->setItemDelegate(new HitDelegate(this, m_pictures, m_results));
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Holds because HitDelegate gives the same size for each row; a row height that varied would
    // have to drop this.
    m_results->setUniformItemSizes(true);
    m_results->setMouseTracking(false);
    m_results->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(m_results, &QListView::clicked, this, [this, search](const QModelIndex &index) {
        const std::optional<Product> &hit = search->hitsController()->hitAt(index.row());
        if (hit) toggle(*hit);
    });
    auto *noResults = new QWidget;
    auto *noResultsColumn = new QVBoxLayout(noResults);
    noResultsColumn->addStretch();
    auto *noResultsText = new QLabel(QStringLiteral("无结果"));
    noResultsText->setObjectName(QStringLiteral("noResults"));
    noResultsColumn->addWidget(noResultsText, 0, Qt::AlignHCenter);
    noResultsColumn->addStretch();
    // The order counts: refresh() shows page 0 when there are hits and page 1 when there are none.
    m_resultArea->addWidget(m_results);
    m_resultArea->addWidget(noResults);

    auto *column = new QVBoxLayout(this);
    column->addLayout(searchLine);
    column->addWidget(m_strip);
    column->addWidget(m_resultArea, 1);

    // Resets, insertions and removals can all change whether there are hits, so each of them has
    // to recheck the page shown.
    auto *hits = search->hitsController();
    connect(hits, &QAbstractItemModel::modelReset, this, &ProductSearchView::refresh);
    connect(hits, &QAbstractItemModel::rowsInserted, this, &ProductSearchView::refresh);
    connect(hits, &QAbstractItemModel::rowsRemoved, this, &ProductSearchView::refresh);
    // The viewport is updated because that is where a list view paints its rows. Both lists share
    // m_pictures, so both are repainted.
    connect(m_pictures, &ui::RowPictures::pictureReady, this, [this] {
        m_results->viewport()->update();
        m_strip->viewport()->update();
    });
    // Shows the products handed in as already picked, and any hits the controller already holds.
    refresh();
}

// An equal list ends here, with no signal. Otherwise the view is redrawn before the signal, so
// listeners find the counter and strip up to date.
void ProductSearchView::setSelectedProduct(const QList<Product> &products)
{
    if (m_selected == products) return;
    m_selected = products;
    refresh();
    Q_EMIT selectedProductChanged(m_selected);
}

// Compares ids and not whole records, since a hit and the picked copy of the same product may
// differ in stock or text.
bool ProductSearchView::isSelected(const QString &productId) const
{
    return std::any_of(
        m_selected.cbegin(), m_selected.cend(), [&](const Product &p) { return p.id == productId; });
}

// Does nothing outside multiple mode. A new pick goes to the end, so the strip keeps the order of
// picking.
void ProductSearchView::toggle(const Product &product)
{
    if (m_mode != SelectMode::multiple) return;
    if (isSelected(product.id)) {
        remove(product.id);
        return;
    }
    setSelectedProduct(m_selected + QList<Product> {product});
}

// Removing B from A, B, C leaves A, C; an id that is not there gives an equal list and no signal.
// The id may refer into the strip's model, which refresh() replaces, so it must not be used after
// setSelectedProduct().
void ProductSearchView::remove(const QString &productId)
{
    QList<Product> kept;
    for (const Product &product : m_selected) {
        if (product.id != productId) kept.append(product);
    }
    setSelectedProduct(kept);
}

// Sets both sides itself, so the search does not depend on the field reporting a change made from
// code.
void ProductSearchView::setQueryText(const QString &text)
{
    m_field->setText(text);
    m_data.product()->algolia()->setQueryText(text);
}

QString ProductSearchView::countText() const
{
    return QStringLiteral("已选%1件").arg(m_selected.size());
}

void ProductSearchView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The controller outlives this view and may hold hits from an earlier search, so the search is
    // run again on each showing.
    m_data.product()->algolia()->searchAgain();
}

void ProductSearchView::refresh()
{
    m_count->setText(countText());
    static_cast<SelectedProductsModel *>(m_stripModel)->setProducts(m_selected);
    m_resultArea->setCurrentIndex(m_data.product()->algolia()->hitsController()->rowCount() > 0 ? 0 : 1);
    // The green tint comes from the delegate, so a changed selection sends no signal from the hits
    // model and the repaint has to be asked for.
    m_results->viewport()->update();
}

// The layout makes the picker a child of the dialog. Closing through the done button counts as
// accepted.
ProductSearchSheet::ProductSearchSheet(
    Session &session, ProductsData &data, const QList<Product> &selectedProduct, QWidget *parent)
    : QDialog(parent)
    , m_picker(new ProductSearchView(session, data, selectedProduct, SelectMode::multiple))
{
    setObjectName(QStringLiteral("productSearchSheet"));
    setModal(true);
    resize(500, 650);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_picker);
    connect(m_picker, &ProductSearchView::dismissRequested, this, &QDialog::accept);
}

// Refers to the picker's own list, so copy it before the sheet is destroyed. It holds the current
// picks even when the dialog was closed without the done button.
const QList<Product> &ProductSearchSheet::selectedProduct() const
{
    return m_picker->selectedProduct();
}

#include "moc_productsearchview.cpp"
