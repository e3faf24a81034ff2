/*
 * Runs the dialog in which a new order is entered, from the first draft to the stored order.
 * NewOrderView holds the draft order, the chosen products and the item model; the summary panel,
 * the card list and the item editor report edits, and setOrder() or the model's signals carry them
 * to the other parts. ArrayLineItemView keeps the list's current row and the LineItemCard editor
 * together. submitOrder() checks the items, completes the order, has it written and then passes on
 * the pictures; the form closes only if the write was accepted.
 */
#include "orders/neworderview.h"

#include "finance/data/financemodel.h"
#include "model/moneyformat.h"
#include "orders/data/orderlistrules.h"
#include "orders/data/orderoperations.h"
#include "orders/data/orderpictures.h"
#include "orders/data/orderrules.h"
#include "orders/data/ordersdata.h"
#include "orders/lineitemdetailmetapart.h"
#include "orders/orderdelegates.h"
#include "orders/ordersummarypanel.h"
#include "store/desktoppanels.h"
#include "store/navigator.h"
#include "store/navigatorcontrols.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/modifiers.h"
#include "ui/sheet.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/toastoverlay.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The list picture begins 36 below the top of its card, so it takes up 36 + 56 = 92 of cardHeight.
constexpr QSizeF kCardPicture {44, 56};
// Used for the picture frame, the local image, the crop and the remote thumbnail, so that the
// layers cover each other exactly.
constexpr QSize kEditorPicture {190, 240};

// One card of the add panel: a rounded "bg1" face.
class AddCard : public ui::Tappable {
public:
    AddCard() { setMinimumHeight(36); }

protected:
    void paintEvent(QPaintEvent *) override { ui::paintRoundedFill(this, 10, ui::namedColor(u"bg1")); }
};

// Hands Escape pressed on the sheet around the form to the form, which asks before it loses input.
class EscapeToForm : public QObject {
public:
    EscapeToForm(NewOrderView *form, QObject *parent)
        : QObject(parent)
        , m_form(form)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Returning false lets the event continue to the sheet; true, after reject(), swallows
        // Escape so that the sheet does not close itself without the question.
        if (event->type() != QEvent::KeyPress || !m_form) return false;
        if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape) return false;
        m_form->reject();
        return true;
    }

private:
    // Becomes null when the form is deleted before the sheet this filter belongs to.
    QPointer<NewOrderView> m_form;
};

QFrame *verticalDivider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    // A plain frame is drawn in the foreground colour, which is what the style sheet's color sets.
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,90)"));
    return line;
}

} // namespace

// ---- cards -----------------------------------------------------------------------------------------

LineItemCardDelegate::LineItemCardDelegate(Session &session, OrderPictureSource *pictures, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_session(session)
    , m_pictures(pictures)
{
}

QSize LineItemCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The list stretches rows to its own width, so only the height counts. It is the same for each
    // row, as setUniformItemSizes(true) requires.
    return QSize(0, cardHeight);
}

// Both paint() and editorEvent() take the mark from here, so the drawn circle and the clickable
// area stay the same. Pass the full option.rect, not the inset one: for a row spanning x 0 to 299
// the mark covers 270 to 291.
QRect LineItemCardDelegate::removeMark(const QRect &rect)
{
    return QRect(rect.right() - 7 - 22, rect.top() + 8, 22, 22);
}

void LineItemCardDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cast is unchecked, so the delegate works only on a view set directly on a
    // NewOrderItemsModel; a proxy model in between would break it.
    const auto *model = static_cast<const NewOrderItemsModel *>(index.model());
    const OrderLineItem &item = model->itemAt(index.row());
    const QColor text = ui::namedColor(u"black");
    // The painter is shared with the other rows, so pen, font and render hints are restored at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected) {
        QColor highlight = option.palette.color(QPalette::Highlight);
        highlight.setAlphaF(0.2);
        painter->fillRect(option.rect, highlight);
    }
    const QRect rect = option.rect.adjusted(8, 0, -4, 0);

    // The circled number and the kind.
    const QRectF number(rect.left(), rect.top() + 8, 22, 22);
    painter->setPen(QPen(text, 1.6));
    painter->drawEllipse(number.adjusted(1, 1, -1, -1));
    painter->setFont(ui::textFont(ui::TextStyle::footnote, true));
    // The number is the position in the list, so later cards move up by one when a card is
    // removed.
    painter->drawText(number, Qt::AlignCenter, QString::number(index.row() + 1));
    painter->setFont(ui::textFont(ui::TextStyle::title3, true));
    painter->drawText(QRect(int(number.right()) + 8, rect.top() + 4, 80, 30),
        Qt::AlignLeft | Qt::AlignVCenter,
        isStockItem(item) ? QStringLiteral("现货") : QStringLiteral("商品"));

    // The remove mark.
    const QRect mark = removeMark(option.rect);
    painter->setPen(QPen(ui::namedColor(u"red"), 1.6));
    painter->drawEllipse(mark.adjusted(2, 2, -2, -2));
    painter->drawLine(mark.center() + QPoint(-4, -4), mark.center() + QPoint(4, 4));
    painter->drawLine(mark.center() + QPoint(4, -4), mark.center() + QPoint(-4, 4));

    // The picture, under the number: the product's for a stock item, else the one picked.
    const QRectF picture(rect.left() + 30, rect.top() + 36, kCardPicture.width(), kCardPicture.height());
    QImage image = model->pictureAt(index.row());
    // The remote picture replaces the local one once it has loaded. Until then the local one is
    // drawn, and imageReady repaints the list when the remote one arrives.
    if (!item.image.isEmpty() && m_pictures) {
        const QImage remote = m_pictures->image(item.image, pictureTarget(picture.size()));
        if (!remote.isNull()) image = remote;
    }
    paintOrderPicture(*painter, picture, image, 6);

    // What the item holds, beside the picture.
    const int left = int(picture.right()) + 12;
    // For a row starting at x 0 the picture spans 38 to 82 and the text begins at 94, ending 8
    // short of the inset right edge.
    const int width = rect.right() - left - 8;
    const auto line = [&](int top) { return QRect(left, rect.top() + top, width, 18); };
    painter->setPen(text);
    painter->setFont(ui::textFont(ui::TextStyle::footnote, true));
    const QString title = item.brand.isEmpty() ? QStringLiteral("未选品牌") : item.brand;
    painter->drawText(line(38), Qt::AlignLeft | Qt::AlignVCenter,
        title + QStringLiteral("  ")
            + (item.description.isEmpty() ? QStringLiteral("未填名称") : item.description));
    painter->setFont(ui::textFont(ui::TextStyle::footnote));
    // Trimming drops the joining space when the size table or the size is empty; with neither,
    // only the quantity remains.
    painter->drawText(line(56), Qt::AlignLeft | Qt::AlignVCenter,
        (item.sizeType + u' ' + item.size).trimmed() + QStringLiteral("  ×") + QString::number(item.qty));
    const AppCurrency &currency = m_session.team()->team().preference.CurrencySymbol;
    painter->drawText(line(74), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("成本 ") + purchaseText(currency, item.unitCost) + QStringLiteral(" · 售价 ")
            + balanceText(currency, item.unitPrice));
    QColor gray(Qt::gray);
    gray.setAlphaF(0.5);
    painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), gray);
    painter->restore();
}

bool LineItemCardDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Acts on release inside the mark and only reports the row; the form does the removal. Other
    // events return false, so the view goes on to handle selection.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (removeMark(option.rect).contains(mouse->position().toPoint())) {
            Q_EMIT removeRequested(index.row());
            return true;
        }
    }
    return false;
}

// m_local is created as a child of m_picture, so m_picture has to be initialised before it. The
// part is built with true for a new order.
LineItemCard::LineItemCard(
    Session &session, OrdersData &data, Navigator &navigator, NewOrderItemsModel &items, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_items(items)
    , m_picture(new ui::Tappable)
    , m_local(new QLabel(m_picture))
    , m_part(new LineItemDetailMetaPart(session, data, navigator, true, this))
{
    setObjectName(QStringLiteral("LineItemCard"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 2, 0);
    m_picture->setObjectName(QStringLiteral("cardPicture"));
    m_picture->setFixedSize(kEditorPicture);
    m_picture->setCursor(Qt::PointingHandCursor);
    m_picture->setToolTip(QStringLiteral("选择图片"));
    // Placed by hand rather than by a layout, because the remote thumbnail is later laid over the
    // same rectangle.
    m_local->setGeometry(QRect(QPoint(), kEditorPicture));
    m_local->setAlignment(Qt::AlignCenter);
    m_local->setStyleSheet(QStringLiteral("background: rgba(0,0,0,51); border-radius: 10px;"));
    connect(m_picture, &ui::Tappable::clicked, this, &LineItemCard::pickCardPicture);
    row->addWidget(m_picture, 0, Qt::AlignTop);
    row->addSpacing(12);
    row->addWidget(m_part, 1, Qt::AlignTop);
    connect(m_part, &LineItemDetailMetaPart::lineItemEdited, this, [this](const OrderLineItem &item) {
        OrderLineItem edited = item;
        // A new size table makes the chosen size meaningless.
        if (m_row >= 0 && m_items.itemAt(m_row).sizeType != edited.sizeType) edited.size.clear();
        // The part still holds the old size, so it receives the corrected item before the model
        // does. The dataChanged handler below then finds both equal and does not set it again.
        if (edited.size != item.size) m_part->setLineItem(edited);
        m_items.setItem(m_row, edited);
    });
    connect(&m_items, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &from, const QModelIndex &to) {
            // With no row shown m_row is -1, which lies before any changed range, so this also
            // covers the empty card.
            if (m_row < from.row() || m_row > to.row()) return;
            // A change made elsewhere (the order's month) reaches the part; its own edits are there already.
            if (!(m_part->lineItem() == m_items.itemAt(m_row))) m_part->setLineItem(m_items.itemAt(m_row));
            // pickCardPicture() just stores its image in the model; the display is updated here.
            refreshPicture();
        });
    // Starts disabled and blank until the list selects a row.
    showRow(-1);
}

// A negative row means nothing is selected: the card is disabled and the part keeps its last item.
// m_row is set before the part gets its item, so an edit emitted meanwhile is written to the new
// row.
void LineItemCard::showRow(int row)
{
    m_row = row;
    setEnabled(row >= 0);
    if (row >= 0) m_part->setLineItem(m_items.itemAt(row));
    refreshPicture();
}

void LineItemCard::setRate(const QString &rate)
{
    m_part->setRate(rate);
}

// Shows up to two layers: the row's local picture or a prompt in m_local, and over it the
// thumbnail of the item's image address, if it has one.
void LineItemCard::refreshPicture()
{
    const QImage picture = m_row >= 0 ? m_items.pictureAt(m_row) : QImage();
    if (picture.isNull()) {
        m_local->setPixmap(QPixmap());
        m_local->setText(m_row >= 0 ? QStringLiteral("点击选择图片") : QString());
    } else {
        // Scales to cover the frame and cuts the overhang equally on both sides. A 400 by 400
        // picture becomes 240 by 240 and is cropped from x = (240 - 190) / 2 = 25, y = 0.
        const QImage filled
            = picture.scaled(kEditorPicture, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QRect crop((filled.width() - kEditorPicture.width()) / 2,
            (filled.height() - kEditorPicture.height()) / 2, kEditorPicture.width(), kEditorPicture.height());
        m_local->setText(QString());
        m_local->setPixmap(QPixmap::fromImage(filled.copy(crop)));
    }
    const QString url = m_row >= 0 ? m_items.itemAt(m_row).image : QString();
    // The thumbnail carries its address as a property. While that matches the item's, the widget
    // is kept, so repeated refreshes during editing do not rebuild it.
    const QString shown = m_remote ? m_remote->property("vemorUrl").toString() : QString();
    if (m_remote && shown != url) {
        delete m_remote;
        m_remote = nullptr;
    }
    if (!m_remote && !url.isEmpty()) {
        // A stock item shows its product's picture over the local one.
        m_remote = ui::makeThumbnail(url, kEditorPicture.width(), kEditorPicture.height(), true, 5);
        m_remote->setProperty("vemorUrl", url);
        m_remote->setParent(m_picture);
        m_remote->setGeometry(QRect(QPoint(), kEditorPicture));
        // Clicks must pass through to m_picture underneath, which opens the picker.
        m_remote->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_remote->show();
    }
}

void LineItemCard::pickCardPicture()
{
    if (m_row < 0) return;
    // The selection may move while the picker is open, so the row is remembered from before it;
    // the picture then goes to the row that was clicked. The card itself may be gone by then too,
    // hence the guarded pointer.
    const int row = m_row;
    QPointer<LineItemCard> self(this);
    const std::optional<QImage> picture = m_session.panels().pickPicture(this);
    if (!self || !picture) return;
    m_items.setPicture(row, *picture);
}

ArrayLineItemView::ArrayLineItemView(Session &session, OrdersData &data, Navigator &navigator,
    NewOrderItemsModel &items, OrderPictureSource *pictures, QWidget *parent)
    : QWidget(parent)
    , m_cards(new QListView)
    , m_card(new LineItemCard(session, data, navigator, items))
{
    setObjectName(QStringLiteral("ArrayLineItemView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_cards->setObjectName(QStringLiteral("lineItemCards"));
    m_cards->setModel(&items);
    // setItemDelegate() does not take ownership, so the delegate is made a child of the list.
    auto *delegate = new LineItemCardDelegate(session, pictures, m_cards);
    m_cards->setItemDelegate(delegate);
    m_cards->setUniformItemSizes(true);
    m_cards->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Leaves room for two cards and a fifth of a third; further cards are reached by scrolling.
    m_cards->setFixedHeight(int(LineItemCardDelegate::cardHeight * 2.2));
    m_cards->setStyleSheet(QStringLiteral("QListView { border-radius: 10px; }"));
    column->addWidget(m_cards);
    column->addWidget(m_card, 1);
    connect(
        delegate, &LineItemCardDelegate::removeRequested, this, &ArrayLineItemView::removeLineItemRequested);
    // setModel() creates the selection model, so this connection has to come after it.
    connect(m_cards->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) { m_card->showRow(current.isValid() ? current.row() : -1); });
    // A newly added item is selected at once and so opens in the editor. With several appended in
    // turn, the last one stays open.
    connect(&items, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &, int, int last) { select(last); });
    connect(&items, &QAbstractItemModel::rowsRemoved, this, [this, &items] {
        // Keeps the current row within the rows that remain. When the last item goes, min(max(0,
        // -1), 0 - 1) gives -1, and select() clears the card.
        select(std::min(std::max(0, m_cards->currentIndex().row()), items.rowCount() - 1));
    });
    // A null source is allowed; the cards then draw local pictures only. The viewport is updated
    // because that is the widget the rows are painted on.
    if (pictures)
        connect(
            pictures, &OrderPictureSource::imageReady, m_cards->viewport(), qOverload<>(&QWidget::update));
}

void ArrayLineItemView::setRate(const QString &rate)
{
    m_card->setRate(rate);
}

void ArrayLineItemView::select(int row)
{
    if (row < 0) {
        m_cards->setCurrentIndex(QModelIndex());
        return;
    }
    m_cards->setCurrentIndex(m_cards->model()->index(row, 0));
    // currentChanged stays silent when the row is already current, yet after a removal a different
    // item may sit in that row, so the card is told directly.
    m_card->showRow(row);
}

// ---- the form --------------------------------------------------------------------------------------

Order NewOrderView::defaultNewOrder(qint64 now)
{
    // The leading :: reaches the free function; without it the method would call itself.
    return ::defaultNewOrder(now);
}

NewOrderView::NewOrderView(Session &session, OrdersData &data, Navigator &navigator, const Order &newOrderObj,
    const QList<Product> &tmpProductList, OrderPictureSource *pictures, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_pictures(pictures)
    , m_order(newOrderObj)
    , m_products(tmpProductList)
{
    setObjectName(QStringLiteral("NewOrderView"));
    setWindowTitle(QStringLiteral("新建付款单"));
    setModal(true);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(16, 15, 16, 12);

    // Header: the receipt number, close and save.
    auto *header = new QHBoxLayout;
    auto *pos = new QLabel(QStringLiteral("POS付款单#"));
    pos->setFont(ui::textFont(ui::TextStyle::title2, true));
    m_orderNumber = new QLineEdit(m_order.orderNumber);
    m_orderNumber->setObjectName(QStringLiteral("orderNumber"));
    m_orderNumber->setPlaceholderText(QStringLiteral("付款单号"));
    m_orderNumber->setFont(ui::textFont(ui::TextStyle::title2, true));
    m_orderNumber->setFrame(false);
    connect(m_orderNumber, &QLineEdit::textEdited, this, [this](const QString &text) {
        Order changed = m_order;
        changed.orderNumber = text;
        // Goes through setOrder() so that the summary sees the new number too. The field already
        // shows this text, so setOrder() leaves it alone and the cursor stays put.
        setOrder(changed);
    });
    header->addWidget(pos);
    header->addWidget(m_orderNumber, 1);
    auto *close = new ui::CircleButton(QStringLiteral("xmark"));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFixedSize(40, 40);
    // reject() is virtual, so this connection ends in the override that asks before input is lost.
    connect(close, &ui::Tappable::clicked, this, &QDialog::reject);
    auto *save = new ui::CircleButton(QStringLiteral("checkmark"));
    save->setObjectName(QStringLiteral("saveButton"));
    save->setFixedSize(40, 40);
    connect(save, &ui::Tappable::clicked, this, [this] { submitOrder(); });
    header->addWidget(close);
    header->addWidget(save);
    root->addLayout(header);
    root->addWidget(new ui::Divider(ui::ColorRef::named(QStringLiteral("bg1"))));

    auto *body = new QHBoxLayout;
    auto *left = new QWidget;
    left->setFixedWidth(250);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 10);
    m_summary = new OrderDetailSummaryView(session, data, navigator, true);
    connect(m_summary, &OrderDetailSummaryView::orderEdited, this, &NewOrderView::setOrder);
    connect(m_summary, &OrderDetailSummaryView::clientChanged, this,
        [this](const Client &client) { m_client = client; });
    leftColumn->addWidget(m_summary, 1);
    auto *profitRow = new QHBoxLayout;
    m_profit = new QLabel;
    m_profit->setObjectName(QStringLiteral("profitLine"));
    m_profit->setFont(ui::textFont(ui::TextStyle::headline, true));
    profitRow->addWidget(m_profit);
    profitRow->addStretch(1);
    leftColumn->addLayout(profitRow);
    body->addWidget(left);
    body->addWidget(verticalDivider());

    auto *right = new QVBoxLayout;
    right->setSpacing(0);
    m_lineItems = new ArrayLineItemView(session, data, navigator, m_items, pictures);
    connect(m_lineItems, &ArrayLineItemView::removeLineItemRequested, this, &NewOrderView::removeLineItem);
    right->addWidget(m_lineItems, 1);

    m_addPanel = new QWidget;
    m_addPanel->setObjectName(QStringLiteral("addPanel"));
    auto *panelRow = new QHBoxLayout(m_addPanel);
    panelRow->setContentsMargins(0, 6, 0, 6);
    // The label is handed back by reference because refresh() changes its text later. The icon and
    // label let the mouse through, so the whole card receives the click.
    const auto makeCard = [](const QString &symbol, QLabel *&label, const QString &name) {
        auto *card = new AddCard;
        card->setObjectName(name);
        card->setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(card);
        row->setAlignment(Qt::AlignCenter);
        auto *icon = new ui::SymbolView(symbol, 20);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        label = new QLabel;
        label->setFont(ui::textFont(ui::TextStyle::subheadline));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        return card;
    };
    AddCard *stock = makeCard(QStringLiteral("tray.full"), m_stockText, QStringLiteral("addStockCard"));
    AddCard *custom = makeCard(QStringLiteral("doc.richtext"), m_customText, QStringLiteral("addCustomCard"));
    connect(stock, &ui::Tappable::clicked, this, &NewOrderView::openProductSearch);
    connect(custom, &ui::Tappable::clicked, this, &NewOrderView::addCustomLineItem);
    panelRow->addWidget(stock);
    panelRow->addWidget(verticalDivider());
    panelRow->addWidget(custom);
    right->addWidget(m_addPanel);
    body->addLayout(right, 1);
    root->addLayout(body, 1);

    auto *toasts = new ui::alertToastModifier(this);
    // A toast already present in the session is shown right away, later ones follow through the
    // signal. Dismissing one here writes an empty toast back to the session, so its state matches
    // what is on screen.
    toasts->setStoreToast(session.showToast());
    connect(&session, &Session::showToastChanged, toasts,
        [toasts, &session] { toasts->setStoreToast(session.showToast()); });
    connect(toasts, &ui::alertToastModifier::storeToastDismissed, this,
        [&session] { session.setShowToast(Toast {}); });

    // Connected before prepareOnAppear(), which may already append items for the products passed
    // in.
    connect(&m_items, &NewOrderItemsModel::itemsEdited, this, &NewOrderView::refresh);
    m_summary->setOrder(m_order);
    m_client = m_summary->client();
    prepareOnAppear();
    // Taken after the defaults are filled in, so a rate supplied by prepareOnAppear() does not
    // count as something the user entered.
    m_openedOrder = m_order;
    // Needed even if setOrder() has not run: with a rate given and no products, nothing before
    // this has set the card texts or the panel height.
    refresh();
}

bool NewOrderView::hasInput() const
{
    // An item counts as input whatever it holds, including those made from products passed in at
    // opening; the order counts when it differs from its opening state.
    return m_items.rowCount() > 0 || m_order != m_openedOrder;
}

// Closes at once when nothing was entered. Otherwise it opens a question and returns, so the form
// is still open after the call and the answer arrives later in the slot.
void NewOrderView::reject()
{
    if (!hasInput()) {
        QDialog::reject();
        return;
    }
    // A second Escape or click on close while the question is open must not stack another one.
    if (m_discardQuestion) return;
    auto *ask = new QMessageBox(QMessageBox::Question, QStringLiteral("放弃这张付款单？"),
        QStringLiteral("已填写的内容不会保存。"), QMessageBox::NoButton, this);
    ask->setObjectName(QStringLiteral("discardDialog"));
    QPushButton *discard = ask->addButton(QStringLiteral("放弃"), QMessageBox::DestructiveRole);
    QPushButton *keep = ask->addButton(QStringLiteral("继续编辑"), QMessageBox::RejectRole);
    ask->setDefaultButton(keep);
    // Escape in the question means keep editing, the choice that loses nothing.
    ask->setEscapeButton(keep);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    connect(ask, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton *button) {
        // Calls the base class on purpose: the override would find input again and not close.
        if (button == discard) QDialog::reject();
    });
    m_discardQuestion = ask;
    ask->open();
}

void NewOrderView::keyPressEvent(QKeyEvent *event)
{
    // Escape closes what it belongs to: the brands offered under the field being typed in first.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The focus sits on an inner widget, so the parents are walked up to the form to find the
        // brand field around it. If dismissSuggestions() returns true the key is used up;
        // otherwise QDialog handles Escape and calls reject().
        for (QWidget *widget = focusWidget(); widget && widget != this; widget = widget->parentWidget()) {
            auto *brand = qobject_cast<BrandChoice *>(widget);
            if (brand && brand->dismissSuggestions()) {
                event->accept();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

void NewOrderView::prepareOnAppear()
{
    if (!m_products.isEmpty()) addStockLineItems();
    if (m_order.rate.isEmpty()) {
        Order changed = m_order;
        changed.rate = defaultRate();
        // Passing the default through setOrder() gives it to the summary and the item editor, and
        // also records it as the last used rate.
        setOrder(changed);
    }
    // No rate is known between two currencies: the costs cannot be converted until one is set.
    if (m_order.rate.isEmpty())
        m_session.presentToast(ToastState::alert, QStringLiteral("未设置汇率"), QStringLiteral("请设置汇率"));
}

QString NewOrderView::defaultRate() const
{
    return ::defaultRate(m_session.team()->team().preference, m_data.finance()->ratesData());
}

void NewOrderView::setOrder(const Order &order)
{
    // This also ends the round trip: the summary reports an edit, receives the order back below,
    // and a repeated report of the same order stops here.
    if (order == m_order) return;
    const Order previous = m_order;
    m_order = order;
    applyOrderChange(order, previous);
    // Rewriting identical text would move the cursor to the end while the user types.
    if (m_orderNumber->text() != m_order.orderNumber) m_orderNumber->setText(m_order.orderNumber);
    m_summary->setOrder(m_order);
    refresh();
}

void NewOrderView::applyOrderChange(const Order &changed, const Order &previous)
{
    // The order's and its line items' month follow its date where the orders' data layer stores them.
    if (changed.rate != previous.rate && !changed.rate.isEmpty()) {
        // The local team is updated as well as the stored field, so the preference read here
        // already holds the new rate. An empty rate is not recorded, which keeps the last usable
        // one.
        AppTeam team = m_session.team()->team();
        team.preference.lastUsedRate = changed.rate;
        m_session.team()->setTeam(team);
        (void)m_session.team()->updateTeamField(QStringLiteral("preference.lastUsedRate"), changed.rate);
    }
}

// Replaces the whole choice and removes items whose product is no longer in it. It adds no items;
// openProductSearch() calls addStockLineItems() afterwards for that.
void NewOrderView::setProductList(const QList<Product> &products)
{
    m_products = products;
    dropUnselectedProductItems(products);
}

void NewOrderView::dropUnselectedProductItems(const QList<Product> &products)
{
    QStringList chosen;
    for (const Product &product : products)
        if (!product.id.isEmpty()) chosen.append(product.id);
    // Ids are collected rather than rows because each removal shifts the rows behind it. With rows
    // 0 and 2 to drop, the second sits in row 1 once the first is gone, so it is looked up afresh.
    QStringList dropped;
    for (const OrderLineItem &item : m_items.items())
        if (isStockItem(item) && !chosen.contains(item.bind.bindProductId)) dropped.append(item.id);
    for (const QString &id : std::as_const(dropped)) {
        for (int row = 0; row < m_items.rowCount(); ++row) {
            if (m_items.itemAt(row).id == id) {
                m_items.removeAt(row);
                break;
            }
        }
    }
}

void NewOrderView::addStockLineItems()
{
    // Products that already have an item are skipped, so searching again keeps the size, quantity
    // and prices entered for them.
    QStringList linked;
    for (const OrderLineItem &item : m_items.items())
        linked.append(item.bind.bindProductId);
    const QString teamId = m_session.team()->team().id;
    for (const Product &product : std::as_const(m_products)) {
        if (linked.contains(product.id)) continue;
        m_items.append(newStockLineItem(product, m_order, teamId, m_session.now()));
    }
}

void NewOrderView::addCustomLineItem()
{
    m_items.append(newCustomLineItem(m_order, m_session.team()->team().id, m_session.now()));
}

void NewOrderView::removeLineItem(int row)
{
    if (row < 0 || row >= m_items.rowCount()) return;
    // Copied before the removal, since the product id is still needed afterwards.
    const OrderLineItem item = m_items.itemAt(row);
    m_items.removeAt(row);
    if (isStockItem(item)) {
        // The product leaves the choice together with its item. Otherwise the next search would
        // start with it chosen, and addStockLineItems() would create the item again.
        m_products.removeIf([&](const Product &product) { return product.id == item.bind.bindProductId; });
        dropUnselectedProductItems(m_products);
    }
}

void NewOrderView::openProductSearch()
{
    // The form may be destroyed while the picker is open, so it is checked before members are
    // touched.
    QPointer<NewOrderView> self(this);
    // The search starts from the present choice and its result replaces that choice: a product
    // left out loses its item, one kept keeps its edited item, a new one gets a fresh item.
    const QList<Product> chosen = m_navigator.pickProducts(m_products, this);
    if (!self) return;
    setProductList(chosen);
    addStockLineItems();
}

// Returns true only when the order was written and the form accepted. On a problem or a refusal it
// returns false and the form stays open for another try.
bool NewOrderView::submitOrder()
{
    QList<OrderLineItem> items = m_items.items();
    if (const std::optional<LineItemProblem> problem = lineItemProblem(items)) {
        // The position counts from 1, and the items before the faulty one receive the order's
        // contact. A problem at position 3 updates rows 0 and 1 and leaves row 2 and those after
        // it as they are.
        for (int row = 0; row + 1 < problem->position; ++row) {
            OrderLineItem item = items.at(row);
            item.bindContact = m_order.bindContact;
            m_items.setItem(row, item);
        }
        m_session.presentToast(ToastState::faild, problem->title, problem->subtitle);
        return false;
    }
    Order order = m_order;
    assembleOrder(order, items, int(m_session.team()->team().preference.CurrencySymbol.percition));
    // The draft and the model take over the assembled values before the write, so after a refusal
    // the form holds what was sent and the next save starts from it.
    m_order = order;
    for (int row = 0; row < items.size(); ++row)
        m_items.setItem(row, items.at(row));

    // A refusal has been told by the operation; the form stays open with everything entered.
    if (!m_data.operations().writeNewOrder(order, items)) return false;
    // The pictures follow the stored order; the form need not wait for them.
    m_data.operations().uploadNewOrderPictures(items, m_items.pictures());
    // Emits finished(), which closes the surrounding sheet, so the pictures have to be read from
    // the model before this.
    accept();
    return true;
}

Decimal NewOrderView::orderProfit() const
{
    // Worked out afresh from the current items and rate at each refresh, so no stored total has to
    // be kept in step.
    return ::orderProfit(m_items.items(), rateOrZero(m_order.rate),
        int(m_session.team()->team().preference.CurrencySymbol.percition));
}

QString NewOrderView::profitText() const
{
    return m_profit->text();
}

QString NewOrderView::stockCardText() const
{
    return m_stockText->text();
}

QString NewOrderView::customCardText() const
{
    return m_customText->text();
}

int NewOrderView::addPanelHeight() const
{
    // setFixedHeight() sets the maximum at once, whereas height() changes only when the layout has
    // run.
    return m_addPanel->maximumHeight();
}

// Derives the profit line, card texts, panel height and list visibility from the items and the
// order. It runs after an order change and after the model reports edited items.
void NewOrderView::refresh()
{
    m_profit->setText(QStringLiteral("利润: ")
        + balanceText(m_session.team()->team().preference.CurrencySymbol, orderProfit()));
    const bool empty = m_items.rowCount() == 0;
    const QString more = empty ? QString() : QStringLiteral("继续");
    m_stockText->setText(more + QStringLiteral("添加现货"));
    m_customText->setText(more + QStringLiteral("添加自定义商品"));
    // With items present, 50 less the panel's two margins of 6 leaves 38, just above the cards'
    // minimum height of 36.
    m_addPanel->setFixedHeight(empty ? 150 : 50);
    m_lineItems->setVisible(!empty);
    m_lineItems->setRate(m_order.rate);
}

NewOrderView *openNewOrderSheet(Session &session, OrdersData &data, Navigator &navigator, const Order &order,
    const QList<Product> &products, QWidget *parent, OrderPictureSource *pictures)
{
    // Without a source from the caller one is made here. It must exist before the form, which
    // takes it in its constructor, and is made the form's child afterwards so that it is deleted
    // with it. A source passed in keeps its owner.
    OrderPictureSource *own = pictures ? nullptr : makeOrderPictures(session.imageCache(), nullptr);
    auto *form = new NewOrderView(session, data, navigator, order, products, pictures ? pictures : own);
    if (own) own->setParent(form);
    QDialog *sheet = ui::makeSheet(parent, form, NewOrderView::sheetSize, QStringLiteral("newOrderSheet"));
    // finished() comes for accepting and rejecting alike, so saving and discarding both close the
    // sheet.
    QObject::connect(form, &QDialog::finished, sheet, &QDialog::close);
    // Escape on the sheet itself asks as the form's own ✕ does.
    sheet->installEventFilter(new EscapeToForm(form, sheet));
    // open() does not wait, so the caller gets the form back while it is still being filled in.
    sheet->open();
    return form;
}

#include "moc_neworderview.cpp"
