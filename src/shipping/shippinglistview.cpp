/*
 * Shows the shipments of one status as a list of painted cards beside the page of the chosen
 * shipment. Rows come from ShippingListPages and pass through a filter proxy; the proxy and the
 * card delegate look the shipment up in the pages by row number instead of reading model roles.
 * The chosen status and the chosen shipment live in ShippingData: a click writes there, and the
 * view follows the change signal that comes back. The picker choices live in the view and are
 * pushed to the proxy. After a reload the picker options are recomputed, the pickers rebuilt, and
 * a first shipment chosen if none is.
 */
#include "shipping/shippinglistview.h"

#include "model/appset.h"
#include "platform/imagecache/imagecache.h"
#include "shipping/createshippingview.h"
#include "shipping/data/shippingdata.h"
#include "shipping/data/shippinglistpages.h"
#include "shipping/data/shippingrules.h"
#include "shipping/shippingdetailview.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/colors.h"
#include "ui/pagefiller.h"
#include "ui/pickers.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/thumbnailview.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The view and the proxy both start from this value and refreshList returns both to it, which
// keeps the two copies of the choice in step.
const QString kAll = QStringLiteral("全部");
// cardHeight and paint both build on these sizes, so a card is as tall as what is drawn in it.
constexpr int kMargin = 10;
constexpr int kListItemHeight = 44;
constexpr int kItemSpacing = 6;
constexpr QSize kListPicture(36, 36);

// Follows the footnote font, so the first and last line of a card grow with it; the 12 is the room
// above and below the text together.
int lineHeight()
{
    return QFontMetrics(ui::textFont(ui::TextStyle::footnote)).height() + 12;
}

// Cuts text that is too wide for the rectangle with an ellipsis at its end. The font and pen stay
// set on the painter afterwards, so the caller has to restore them.
void drawText(QPainter &painter, const QRect &rect, int flags, const QString &text, const QFont &font,
    const QColor &color)
{
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, flags, QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
}

// Makes one button that can stay pressed. That a press releases its neighbours comes from the
// button group in fillPicker, not from here.
QPushButton *segment(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setCheckable(true);
    button->setFont(ui::textFont(ui::TextStyle::footnote));
    button->setMinimumHeight(22);
    // The chosen segment stands out as a segmented control's does.
    button->setStyleSheet(
        QStringLiteral("QPushButton { padding: 1px 6px; } QPushButton:checked { background-color: %1; "
                       "color: %2; font-weight: bold; }")
            .arg(ui::namedColor(u"black").name(), ui::namedColor(u"bg").name()));
    return button;
}

} // namespace

// ---- ShippingFilterProxy ---------------------------------------------------------------------------

ShippingFilterProxy::ShippingFilterProxy(ShippingListPages &pages, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_pages(pages)
    , m_courier(kAll)
    , m_brandInitial(kAll)
{
    // The picker values are set before the source is attached, because filterAcceptsRow compares
    // rows against them.
    setSourceModel(pages.rows());
}

void ShippingFilterProxy::setPickers(const QString &courier, const QString &brandInitial)
{
    // Setting the same pair again costs no new filtering, as when a refresh finds both pickers
    // untouched.
    if (courier == m_courier && brandInitial == m_brandInitial) return;
    m_courier = courier;
    m_brandInitial = brandInitial;
    // The proxy can't see that its own members changed, so it has to be told to run
    // filterAcceptsRow over the rows again.
    invalidateFilter();
}

// Answers from the pages object instead of passing the question to the source model. The list is
// flat, so a valid parent has nothing to load.
bool ShippingFilterProxy::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_pages.canLoadMore();
}

void ShippingFilterProxy::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid()) m_pages.loadMoreShippingList();
}

// Uses the source row directly as an index into the pages, so rows() must keep its rows in the
// order that shippingAt counts them.
bool ShippingFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const Shipping &shipping = m_pages.shippingAt(sourceRow);
    return shipmentPassesFilters(shipping, m_pages.lineItemsOf(shipping.id), m_courier, m_brandInitial);
}

// ---- ShippingCardDelegate --------------------------------------------------------------------------

ShippingCardDelegate::ShippingCardDelegate(ShippingListPages &pages, ShippingFilterProxy &rows,
    Session &session, imagecache::ImageCache *images, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_pages(pages)
    , m_rows(rows)
    , m_session(session)
    , m_images(images)
{
    // The cache may be null, and cards are then drawn without pictures. A failed picture asks for
    // a repaint just as a loaded one does.
    if (images) {
        connect(images, &imagecache::ImageCache::imageReady, this, &ShippingCardDelegate::pictureArrived);
        connect(images, &imagecache::ImageCache::imageFailed, this, &ShippingCardDelegate::pictureArrived);
    }
}

// Adds up two text lines and the item grid, rounding an odd item count up to a full grid row.
// Three items give (3 + 1) / 2 = 2 rows and a grid of 20 + 2 * 44 + 6 = 114 pixels; no items leave
// a strip of 10. paint places the grid and the bottom line by this sum, so a change to the cell
// layout there has to be made here too.
int ShippingCardDelegate::cardHeight(qsizetype itemCount)
{
    const int gridRows = int((itemCount + 1) / 2);
    const int grid
        = gridRows == 0 ? kMargin : 2 * kMargin + gridRows * kListItemHeight + (gridRows - 1) * kItemSpacing;
    return 2 * lineHeight() + grid;
}

// Gives a height alone: in list mode the view stretches its rows to the width of the viewport, so
// a width of 0 does no harm.
QSize ShippingCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const Shipping &shipping = m_pages.shippingAt(m_rows.pagesRow(index.row()));
    return QSize(0, cardHeight(m_pages.lineItemsOf(shipping.id).size()));
}

void ShippingCardDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // index.row() counts filtered rows, so it has to be mapped back before the pages are asked;
    // with a picker set, the two numbers differ.
    const Shipping &shipping = m_pages.shippingAt(m_rows.pagesRow(index.row()));
    const QList<OrderLineItem> items = m_pages.lineItemsOf(shipping.id);
    const ShipmentCardTexts texts
        = shipmentCardTexts(shipping, m_session.team()->team().preference.CurrencySymbol);
    const QFont footnote = ui::textFont(ui::TextStyle::footnote);
    const QFont caption = ui::textFont(ui::TextStyle::caption);
    const QFont brandFont = ui::textFont(ui::TextStyle::caption, true);
    const QColor text = ui::namedColor(u"black");
    const QColor border(0, 0, 0, 30);
    const int line = lineHeight();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(card, selected ? ui::namedColor(u"bg") : option.palette.base().color());
    const QRect top(card.left() + kMargin, card.top(), card.width() - 2 * kMargin, line);
    const int half = top.width() / 2;
    drawText(*painter, top.adjusted(0, 0, -half, 0), Qt::AlignLeft | Qt::AlignVCenter, texts.topLeft,
        footnote, text);
    drawText(*painter, top.adjusted(top.width() - half - 40, 0, 0, 0), Qt::AlignRight | Qt::AlignVCenter,
        texts.topRight, footnote, text);

    // The grid takes what cardHeight leaves after the two text lines, so the bottom line starts
    // right below it.
    const QRect grid(card.left(), card.top() + line, card.width(), cardHeight(items.size()) - 2 * line);
    QColor background = ui::namedColor(u"bg1");
    // A translucent grid lets the selection colour painted beneath it show through.
    if (selected) background.setAlphaF(0.6);
    painter->fillRect(grid, background);
    // Items fill the grid left to right, then down. Item 3 lands in column 1 of row 1, and its top
    // is 10 + 44 + 6 = 60 pixels below the top of the grid. The cell is 4 pixels narrower than its
    // column, which keeps the text of the left cell off the picture of the right one.
    const int columnWidth = (card.width() - 2 * kMargin) / 2;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const OrderLineItem &item = items.at(i);
        const int column = int(i % 2);
        const int row = int(i / 2);
        const QRect cell(card.left() + kMargin + column * columnWidth,
            grid.top() + kMargin + row * (kListItemHeight + kItemSpacing), columnWidth - 4, kListItemHeight);
        // Centres the picture in the cell height: (44 - 36) / 2 leaves 4 pixels above and below.
        const QRect picture(cell.left(), cell.top() + (kListItemHeight - kListPicture.height()) / 2,
            kListPicture.width(), kListPicture.height());
        QImage image;
        // m_images turns null if the cache is destroyed first. Without a cache or an image name,
        // the thumbnail is painted from a null image.
        if (m_images && !item.image.isEmpty())
            image = m_images->image(item.image, ui::thumbnailTarget(picture.size()));
        ui::paintThumbnail(*painter, picture, image, true, 5);
        const int textLeft = picture.right() + 6;
        const QRect textRect(textLeft, cell.top(), cell.right() - textLeft, kListItemHeight);
        // Brand, description and, when the book knows the client, whose it is.
        const int third = kListItemHeight / 3;
        // Three lines share the cell: 44 / 3 gives 14 pixels for each, with 2 left over at the
        // bottom.
        drawText(*painter, QRect(textRect.left(), textRect.top(), textRect.width(), third),
            Qt::AlignLeft | Qt::AlignVCenter, item.brand, brandFont, text);
        // The description changes font by its length: 19 characters are still drawn in footnote,
        // 20 in caption.
        drawText(*painter, QRect(textRect.left(), textRect.top() + third, textRect.width(), third),
            Qt::AlignLeft | Qt::AlignVCenter, item.description,
            item.description.size() < 20 ? footnote : caption, text);
        const QString client = m_pages.data().cardClientLine(item.bindContact);
        if (!client.isEmpty())
            drawText(*painter, QRect(textRect.left(), textRect.top() + 2 * third, textRect.width(), third),
                Qt::AlignLeft | Qt::AlignVCenter, client, caption, text);
    }

    // QRect::bottom() is the last pixel row inside the rectangle, so the 1 steps to the first row
    // below the grid.
    const QRect bottom(card.left() + kMargin, grid.bottom() + 1, card.width() - 2 * kMargin, line);
    drawText(*painter, bottom, Qt::AlignLeft | Qt::AlignVCenter, texts.bottomLeft, footnote, text);
    // The left text is measured first and the right one gets the rest, less a gap of 8 pixels, so
    // it is the right text that is cut when space runs short.
    const int leftWidth = QFontMetrics(footnote).horizontalAdvance(texts.bottomLeft) + 8;
    drawText(*painter, bottom.adjusted(leftWidth, 0, 0, 0), Qt::AlignRight | Qt::AlignVCenter,
        texts.bottomRight, footnote, text);
    // Drawn last, on the card's lowest pixel row, so that no fill covers the line between two
    // cards.
    painter->fillRect(QRect(card.left(), card.bottom(), card.width(), 1), border);
    painter->restore();
}

// ---- ShippingListView ------------------------------------------------------------------------------

ShippingListView::ShippingListView(Session &session, ShippingData &data, Navigator &navigator,
    imagecache::ImageCache *images, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_images(images)
    , m_pages(new ShippingListPages(data, this))
    , m_rows(new ShippingFilterProxy(*m_pages, this))
    , m_courierPicker(kAll)
    , m_brandPicker(kAll)
{
    setObjectName(QStringLiteral("ShippingListView"));
    setWindowTitle(QStringLiteral("运单 "));
    setFont(ui::textFont(ui::TextStyle::footnote));

    m_statusColumn = new ui::VerticalFilterView(
        data.shippingListFilter(), sortedShippingStatuses(AppSet::shippingStatus()));
    m_statusColumn->setObjectName(QStringLiteral("statusFilter"));
    // Choosing a status just stores it. The reload comes from shippingListFilterChanged below, so
    // a filter set elsewhere takes the same path.
    connect(m_statusColumn, &ui::VerticalFilterView::selectionChanged, this,
        [this](const QString &status) { m_data.setShippingListFilter(status); });

    m_header = new QWidget;
    auto *headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(4, 10, 4, 4);
    headerColumn->setSpacing(4);
    m_courierRow = new QHBoxLayout;
    m_courierRow->setSpacing(0);
    m_brandRow = new QHBoxLayout;
    m_brandRow->setSpacing(0);
    headerColumn->addLayout(m_courierRow);
    headerColumn->addLayout(m_brandRow);

    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("shippingList"));
    m_list->setModel(m_rows);
    ui::PageFiller::attach(m_list);
    // setItemDelegate takes no ownership, so the list is made the delegate's parent as well.
    auto *cards = new ShippingCardDelegate(*m_pages, *m_rows, session, images, m_list);
    // The signal doesn't say which card the picture belongs to, so the whole viewport is
    // repainted.
    connect(cards, &ShippingCardDelegate::pictureArrived, m_list->viewport(), qOverload<>(&QWidget::update));
    m_list->setItemDelegate(cards);
    m_list->setFrameShape(QFrame::NoFrame);
    // Cards differ in height with their number of items, so the view has to ask for the size of
    // each row.
    m_list->setUniformItemSizes(false);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *refresh = new QAction(QStringLiteral("刷新"), m_list);
    connect(refresh, &QAction::triggered, this, &ShippingListView::refreshList);
    m_list->addAction(refresh);
    // The click stores the id, and showNavigated then opens the page when the change is signalled.
    // The row is a filtered one and is mapped back first.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        m_data.setShippingNavigator(m_pages->shippingAt(m_rows->pagesRow(index.row())).id);
    });

    auto *listPage = new QWidget;
    auto *listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addWidget(m_header);
    listColumn->addWidget(m_list, 1);
    auto *emptyPage = new QWidget;
    m_emptySlot = new QVBoxLayout(emptyPage);
    m_emptySlot->setContentsMargins(0, 0, 0, 0);
    m_listStack = new QStackedLayout;
    // The order of the two pages matters: rowsChanged and showsEmptyNotice use 0 for the empty
    // page and 1 for the list.
    m_listStack->addWidget(emptyPage);
    m_listStack->addWidget(listPage);

    auto *column = new QWidget;
    column->setFixedWidth(340);
    auto *columnRow = new QHBoxLayout(column);
    columnRow->setContentsMargins(0, 0, 0, 0);
    columnRow->setSpacing(0);
    columnRow->addWidget(m_statusColumn, 0, Qt::AlignTop);
    columnRow->addLayout(m_listStack, 1);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(0,0,0,30);"));
    // Takes the space right of the divider while no shipment is open, so the fixed-width column
    // stays at the left.
    m_placeholder = new QWidget;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(column);
    layout->addWidget(divider);
    layout->addWidget(m_placeholder, 1);

    // Connected before the first load below, so the signals of that load already reach the view.
    connect(m_pages, &ShippingListPages::rowsChanged, this, &ShippingListView::rowsChanged);
    // The column is set from the stored filter first, which brings it in line when the filter was
    // changed from outside the column.
    connect(&data, &ShippingData::shippingListFilterChanged, this, [this] {
        m_statusColumn->setSelection(m_data.shippingListFilter());
        refreshList();
    });
    connect(&data, &ShippingData::shippingNavigatorChanged, this, &ShippingListView::showNavigated);

    // The first load: no toast, the pickers stay as they are.
    m_pages->reload();
    // The options are drawn from the loaded list, so they can't be computed before the reload.
    computePickerOptions();
    rebuildPickers();
    selectFirstShipmentIfNone();
    rowsChanged();
    // Opens a shipment that was already chosen before this view existed, for which no change
    // signal comes.
    showNavigated();
}

// Returns both pickers to their starting value before the reload, so the new rows aren't measured
// against a courier or brand of the old list. The first shipment is chosen last, from the rows as
// they then stand.
void ShippingListView::refreshList()
{
    m_session.presentToast(ToastState::loading, QStringLiteral("加载中"), QStringLiteral("请稍等"));
    m_courierPicker = kAll;
    m_brandPicker = kAll;
    m_rows->setPickers(m_courierPicker, m_brandPicker);
    m_pages->reload();
    computePickerOptions();
    rebuildPickers();
    m_session.hideToast();
    selectFirstShipmentIfNone();
}

void ShippingListView::computePickerOptions()
{
    // Taken from the loaded list, not from the filtered rows, so choosing a courier doesn't remove
    // the other couriers from the picker. The options then stay as they are until the next
    // refresh.
    m_courierPickerData = courierOptions(m_data.shippingList());
    m_brandPickerData = brandInitialOptions(m_data.shippingList());
}

void ShippingListView::setCourierPicker(const QString &courier)
{
    if (courier == m_courierPicker) return;
    m_courierPicker = courier;
    // Narrows the rows already loaded; nothing is fetched again.
    m_rows->setPickers(m_courierPicker, m_brandPicker);
    rebuildPickers();
}

void ShippingListView::setBrandPicker(const QString &brandInitial)
{
    if (brandInitial == m_brandPicker) return;
    m_brandPicker = brandInitial;
    m_rows->setPickers(m_courierPicker, m_brandPicker);
    rebuildPickers();
}

bool ShippingListView::showsEmptyNotice() const
{
    return m_listStack->currentIndex() == 0;
}

// Empties the row and fills it anew: a drop-down menu from menuFrom options on, buttons below
// that. With menuFrom at 5, four options become four buttons and five become a menu. An empty
// option list leaves the row empty. A choice is reported through the given setter.
void ShippingListView::fillPicker(QHBoxLayout *layout, const QStringList &options, const QString &chosen,
    int menuFrom, void (ShippingListView::*set)(const QString &))
{
    // takeAt hands over the layout item but not the widget in it, so both are deleted; it returns
    // null once the row is empty.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (options.size() >= menuFrom) {
        auto *menu = new QComboBox;
        menu->addItems(options);
        // The current choice is set before the signal is connected, so that filling the menu
        // doesn't count as choosing.
        menu->setCurrentText(chosen);
        connect(menu, &QComboBox::currentTextChanged, this, set);
        layout->addWidget(menu, 1);
        return;
    }
    // A button group is exclusive by default, which makes the checkable buttons behave as one
    // choice.
    auto *group = new QButtonGroup(layout);
    for (const QString &option : options) {
        QPushButton *button = segment(option);
        button->setChecked(option == chosen);
        group->addButton(button);
        connect(button, &QPushButton::clicked, this, [this, set, option] { (this->*set)(option); });
        layout->addWidget(button, 1);
    }
}

void ShippingListView::rebuildPickers()
{
    // A row with too little to choose from is filled with no options. Two courier options and two
    // brand options give a courier row of two buttons and an empty brand row.
    const bool courier = m_courierPickerData.size() >= 2;
    const bool brand = m_brandPickerData.size() >= 3;
    fillPicker(m_courierRow, courier ? m_courierPickerData : QStringList(), m_courierPicker, 5,
        &ShippingListView::setCourierPicker);
    fillPicker(m_brandRow, brand ? m_brandPickerData : QStringList(), m_brandPicker, 10,
        &ShippingListView::setBrandPicker);
    // The completed status hides both rows whatever options there are.
    m_header->setVisible(m_data.shippingListFilter() != kShippingCompleted && (courier || brand));
}

// Brings the stack, the card heights and the selection in line with the pages. It runs when the
// pages report a change and again from showNavigated, so it has to be cheap to repeat.
void ShippingListView::rowsChanged()
{
    // Counts the loaded shipments, not the filtered ones. If the pickers hide all the cards, the
    // list page stays in front, and with it the pickers needed to undo that.
    if (m_pages->count() > 0) {
        m_listStack->setCurrentIndex(1);
    } else {
        const QString label = m_data.shippingListFilter() + QStringLiteral("运单");
        // The notice is built again just when its text changes or the slot is still empty;
        // otherwise the present one is kept.
        if (label != m_emptyLabel || m_emptySlot->count() == 0) {
            m_emptyLabel = label;
            while (QLayoutItem *item = m_emptySlot->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            auto *notice = new ui::EmptyListView(label, true, m_session.team()->team().id);
            notice->setObjectName(QStringLiteral("emptyList"));
            m_emptySlot->addWidget(notice);
        }
        m_listStack->setCurrentIndex(0);
    }
    // Card heights follow their line items.
    m_list->doItemsLayout();
    const QString id = m_data.shippingNavigator().value_or(QString());
    // Looks among the filtered rows, so a shipment hidden by a picker gets no highlight.
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        if (m_pages->shippingAt(m_rows->pagesRow(row)).id == id) {
            // Selecting through the selection model doesn't emit clicked, so this can't set the
            // chosen shipment again and loop.
            m_list->selectionModel()->select(m_rows->index(row, 0), QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
}

void ShippingListView::selectFirstShipmentIfNone()
{
    // Tests whether an id is stored, not whether it is empty: a stored empty id counts as a choice
    // here, while showNavigated shows the placeholder for it.
    if (m_data.shippingNavigator() || m_rows->rowCount() == 0) return;
    m_data.setShippingNavigator(m_pages->shippingAt(m_rows->pagesRow(0)).id);
}

// Moves the highlight, then closes, creates or redirects the page. One page is kept and given new
// ids, so going from card to card doesn't build it anew.
void ShippingListView::showNavigated()
{
    const std::optional<QString> id = m_data.shippingNavigator();
    rowsChanged();
    // The cast holds because the constructor installs a QHBoxLayout on this widget.
    auto *row = static_cast<QHBoxLayout *>(layout());
    if (!id || id->isEmpty()) {
        // The change may come from an action of the page itself, such as deleting its shipment, so
        // the page must outlive the running call. The pointer is cleared at once, so that the next
        // id gets a new page.
        if (m_detail) m_detail->deleteLater();
        m_detail.clear();
        m_placeholder->show();
        return;
    }
    if (!m_detail) {
        m_detail = new ShippingDetailView(m_session, m_data, m_navigator, *id, m_images);
        row->addWidget(m_detail, 1);
        m_placeholder->hide();
        return;
    }
    m_detail->setCurrentShippingId(*id);
}

void ShippingListView::toggleAddButton()
{
    // One sheet at a time: the pointer clears itself when the closed sheet is deleted, and the
    // button works again.
    if (m_addSheet) return;
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("createShippingSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(ui::namedColor(u"bg").name()));
    auto *layout = new QVBoxLayout(sheet);
    auto *content = new CreateShippingView(m_data, std::nullopt, std::nullopt, m_images);
    layout->addWidget(content);
    connect(content, &CreateShippingView::finished, sheet, &QDialog::accept);
    sheet->setFixedSize(400, 600);
    m_addSheet = sheet;
    // open() returns at once and leaves the sheet running, which is why the dialog is on the heap
    // and deletes itself on close.
    sheet->open();
}

#include "moc_shippinglistview.cpp"
