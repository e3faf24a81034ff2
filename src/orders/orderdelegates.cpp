/*
 * Paints the rows of the two order lists: whole-order cards with a grid of line items, and single
 * line-item rows. Each delegate holds callbacks that turn an index into records; painting passes
 * those to text builders, then lays out the strings, pictures and borders by hand inside the
 * option's rectangle. Pictures come from a shared source by id and go through one clipping
 * painter, which also draws the placeholder. The size hints and the painting rely on the same
 * constants and height formula, so a layout change has to reach both.
 */
#include "orders/orderdelegates.h"

#include "clients/data/clientmodel.h"
#include "orders/data/orderlistrules.h"
#include "orders/data/orderpictures.h"
#include "orders/data/ordersdata.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/colors.h"
#include "ui/style.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {

constexpr int kMargin = 10;
constexpr int kItemHeight = 40;
constexpr int kItemSpacing = 5;
constexpr QSizeF kCardThumbPicture {30, 35};
constexpr QSizeF kRowPicture {50, 55};

QColor borderColor()
{
    QColor gray(Qt::gray);
    gray.setAlphaF(0.5);
    return gray;
}

// Height of a card's top and bottom text strips: one footnote line plus 10 pixels above and below.
// It follows the font, so card heights change with the text style.
int lineHeight()
{
    return QFontMetrics(ui::textFont(ui::TextStyle::footnote)).height() + 2 * kMargin;
}

// Paints the row's background, so it has to run before anything else is drawn. Selection is tested
// first, so a selected alternate row gets the translucent highlight and not the alternate colour.
void paintSelection(QPainter &painter, const QStyleOptionViewItem &option)
{
    if (option.state & QStyle::State_Selected) {
        QColor highlight = option.palette.color(QPalette::Highlight);
        highlight.setAlphaF(0.25);
        painter.fillRect(option.rect, highlight);
    } else if (option.features & QStyleOptionViewItem::Alternate) {
        painter.fillRect(option.rect, option.palette.alternateBase());
    }
}

// Cuts the text with an ellipsis at the width of the rectangle, measured in the same font it is
// drawn with. The font and pen stay set on the painter, so callers wrap their drawing in save and
// restore.
void drawText(QPainter &painter, const QRect &rect, int flags, const QString &text, const QFont &font,
    const QColor &color)
{
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, flags, QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
}

} // namespace

QSize pictureTarget(QSizeF frame)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Three times the device pixels: a 30 by 35 frame on a screen with ratio 2 asks for 180 by
    // 210. Without a primary screen the ratio counts as 1, giving 90 by 105.
    const qreal scale = 3 * (screen ? screen->devicePixelRatio() : 1.0);
    return QSize(qRound(frame.width() * scale), qRound(frame.height() * scale));
}

void paintOrderPicture(QPainter &painter, const QRectF &frame, const QImage &picture, qreal corner)
{
    // The clip and render hints set below must not leak into the caller's later text and borders.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(frame, corner, corner);
    painter.setClipPath(clip);
    if (picture.isNull()) {
        painter.fillRect(frame, ui::namedColor(u"bg1"));
    } else {
        painter.fillRect(frame, QColor(0, 0, 0, 51));
        // Fill the frame, cropping the picture to its aspect.
        QSizeF shown = QSizeF(picture.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        // Centred on the frame, so the overhang is cropped equally on both sides. A 100 by 100
        // picture in a 50 by 55 frame scales to 55 by 55 and loses 2.5 on the left and right to
        // the clip.
        const QRectF target(frame.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
        painter.drawImage(target, picture);
    }
    painter.restore();
}

// ---- order card ------------------------------------------------------------------------------------

OrderCardDelegate::OrderCardDelegate(
    Session &session, OrdersData &data, Access access, OrderPictureSource *pictures, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_session(session)
    , m_data(data)
    , m_access(std::move(access))
    , m_pictures(pictures)
{
}

int OrderCardDelegate::cardHeight(qsizetype itemCount)
{
    // Rounds up, so an odd last item still gets a row. Three items make 2 rows and a grid of 20 +
    // 80 + 5 = 105 pixels; no items make 0 rows, and the grid keeps just its two margins.
    const qsizetype rows = (itemCount + 1) / 2;
    const int grid
        = 2 * kMargin + int(rows) * kItemHeight + int(std::max<qsizetype>(0, rows - 1)) * kItemSpacing;
    return 2 * lineHeight() + grid;
}

QSize OrderCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const Order &order = m_access.order(index);
    // The count must agree with the length of the list that painting fetches: painting derives the
    // grid height from that list, and a mismatch would push the bottom strip out of the row or
    // leave a gap.
    return QSize(0, cardHeight(m_access.lineItemCount(order.id)));
}

const Client *OrderCardDelegate::clientOf(const QString &clientId) const
{
    if (clientId.isEmpty()) return nullptr;
    return m_data.clients()->clientListModel()->recordById(clientId);
}

void OrderCardDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Order &order = m_access.order(index);
    const QList<OrderLineItem> items = m_access.lineItems(order.id);
    const OrderCardTexts texts = orderCardTexts(order, m_session.team()->team().preference.CurrencySymbol);
    const QFont footnote = ui::textFont(ui::TextStyle::footnote);
    const QFont caption = ui::textFont(ui::TextStyle::caption);
    const QFont brandFont = ui::textFont(ui::TextStyle::caption, true);
    const QColor text = ui::namedColor(u"black");
    const int line = lineHeight();

    painter->save();
    paintSelection(*painter, option);
    const QRect card = option.rect;
    const QRect top(card.left() + kMargin, card.top(), card.width() - 2 * kMargin, line);
    drawText(*painter, top, Qt::AlignLeft | Qt::AlignVCenter, texts.topLeft, footnote, text);
    drawText(*painter, top, Qt::AlignRight | Qt::AlignVCenter, texts.topRight, footnote, text);

    // Taking the grid height from the same formula as the size hint makes the two strips and the
    // grid add up to the row's height.
    const int gridHeight = cardHeight(items.size()) - 2 * line;
    const QRect grid(card.left(), card.top() + line, card.width(), gridHeight);
    QColor background = ui::namedColor(u"bg1");
    // Lets the selection highlight painted underneath show through the grid.
    if (option.state & QStyle::State_Selected) background.setAlphaF(0.6);
    painter->fillRect(grid, background);
    painter->fillRect(QRect(card.left(), grid.top() - 1, card.width(), 1), borderColor());
    painter->fillRect(QRect(card.left(), grid.bottom(), card.width(), 1), borderColor());
    const int columnWidth = (card.width() - 2 * kMargin) / 2;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const OrderLineItem &item = items.at(i);
        const int column = int(i % 2);
        const int row = int(i / 2);
        // Items fill left to right, then down: item 3 lands in column 1, row 1, 10 + 45 = 55
        // pixels below the top of the grid. The 4 pixels taken off the width keep the columns
        // apart.
        const QRect cell(card.left() + kMargin + column * columnWidth,
            grid.top() + kMargin + row * (kItemHeight + kItemSpacing), columnWidth - 4, kItemHeight);
        const QRectF picture(cell.left(), cell.top() + (kItemHeight - kCardThumbPicture.height()) / 2,
            kCardThumbPicture.width(), kCardThumbPicture.height());
        // The source is a guarded pointer that turns null once the object is destroyed; then, or
        // when the item has no picture id, the null image leads to the placeholder. An unset
        // refresh flag counts as false.
        const QImage image = m_pictures && !item.image.isEmpty()
            ? m_pictures->image(item.image, pictureTarget(kCardThumbPicture), item.refreshImg.value_or(false))
            : QImage();
        paintOrderPicture(*painter, picture, image, 5);
        const int textLeft = int(picture.right()) + 6;
        const QRect textRect(textLeft, cell.top(), cell.right() - textLeft, kItemHeight);
        const int third = kItemHeight / 3;
        drawText(*painter, QRect(textRect.left(), textRect.top(), textRect.width(), third),
            Qt::AlignLeft | Qt::AlignVCenter, item.brand, brandFont, text);
        // A description of 20 or more UTF-16 units switches to the caption font; whatever still
        // does not fit is elided.
        drawText(*painter, QRect(textRect.left(), textRect.top() + third, textRect.width(), third),
            Qt::AlignLeft | Qt::AlignVCenter, item.description,
            item.description.size() < 20 ? footnote : caption, text);
        const QString client = clientLine(clientOf(item.bindContact));
        if (!client.isEmpty())
            drawText(*painter, QRect(textRect.left(), textRect.top() + 2 * third, textRect.width(), third),
                Qt::AlignLeft | Qt::AlignVCenter, client, caption, text);
    }

    // QRect::bottom() is the last row of pixels inside the grid, so the strip starts one below it.
    const QRect bottom(card.left() + kMargin, grid.bottom() + 1, card.width() - 2 * kMargin, line);
    drawText(*painter, bottom, Qt::AlignLeft | Qt::AlignVCenter, texts.bottomLeft, footnote, text);
    drawText(*painter, bottom, Qt::AlignRight | Qt::AlignVCenter, texts.bottomRight, footnote, text);
    painter->fillRect(QRect(card.left(), card.bottom(), card.width(), 1), borderColor());
    painter->restore();
}

// ---- line-item row ---------------------------------------------------------------------------------

LineItemRowDelegate::LineItemRowDelegate(
    Session &session, OrdersData &data, Access access, OrderPictureSource *pictures, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_session(session)
    , m_data(data)
    , m_access(std::move(access))
    , m_pictures(pictures)
{
}

QSize LineItemRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Fixed height, so no record is read for layout. Painting takes 10 pixels off the top and
    // bottom, which leaves 55, exactly the height of the row picture.
    return QSize(0, rowHeight);
}

void LineItemRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const OrderLineItem &item = m_access.lineItem(index);
    // The order is passed on as a pointer and not dereferenced here, so the text builder is what
    // deals with an item whose order is not found.
    const Order *order = m_access.parentOrder(item.bindOrder);
    // Found by id, not by reading the client book for every row painted.
    const Client *client = item.bindContact.isEmpty()
        ? nullptr
        : m_data.clients()->clientListModel()->recordById(item.bindContact);
    const LineItemRowTexts texts
        = lineItemRowTexts(item, order, client, m_session.team()->team().preference.CurrencySymbol);
    const QFont footnote = ui::textFont(ui::TextStyle::footnote);
    const QFont bold = ui::textFont(ui::TextStyle::footnote, true);
    const QColor text = ui::namedColor(u"black");
    const QColor red = ui::namedColor(u"red");

    painter->save();
    paintSelection(*painter, option);
    const QRect row = option.rect.adjusted(4, kMargin, -6, -kMargin);
    const QRectF frame(row.left(), row.top(), kRowPicture.width(), kRowPicture.height());
    QImage picture = m_pictures && !item.image.isEmpty()
        ? m_pictures->image(item.image, pictureTarget(kRowPicture), item.refreshImg.value_or(false))
        : QImage();
    paintOrderPicture(*painter, frame, picture, 5);
    // Without a picture the placeholder stays untinted.
    if (texts.tinted && !picture.isNull()) {
        // The picture multiplied with red: an unpaid order shows at a glance.
        painter->save();
        QPainterPath clip;
        clip.addRoundedRect(frame, 5, 5);
        painter->setClipPath(clip);
        // Multiplying turns white parts into the red itself and leaves black ones black, so the
        // picture's detail remains visible. The inner save and restore keeps this mode and the
        // clip away from the text below.
        painter->setCompositionMode(QPainter::CompositionMode_Multiply);
        painter->fillRect(frame, red);
        painter->restore();
    }

    const int lines = 4;
    // Integer division: 55 / 4 gives 13, so the four lines cover 52 pixels and 3 stay free at the
    // bottom.
    const int lineStep = row.height() / lines;
    const int left = int(frame.right()) + 8;
    const int half = (row.right() - left) / 2;
    const auto leftLine = [&](int i) { return QRect(left, row.top() + i * lineStep, half + 40, lineStep); };
    const auto rightLine = [&](int i) {
        return QRect(left + half, row.top() + i * lineStep, row.right() - left - half, lineStep);
    };
    const int alignLeft = Qt::AlignLeft | Qt::AlignVCenter;
    const int alignRight = Qt::AlignRight | Qt::AlignVCenter;
    drawText(*painter, leftLine(0), alignLeft, texts.brand, bold, text);
    drawText(*painter, leftLine(1), alignLeft, texts.description, footnote, text);
    drawText(*painter, leftLine(2), alignLeft, texts.size, footnote, text);
    drawText(*painter, leftLine(3), alignLeft, texts.cost + u' ' + texts.price, footnote, text);
    // Trimming drops the joining space when the number or the name is empty, which would otherwise
    // shift the right-aligned text.
    drawText(*painter, rightLine(0), alignRight, (texts.clientNumber + u' ' + texts.clientName).trimmed(),
        bold, text);
    drawText(*painter, rightLine(1), alignRight, texts.payment, footnote, texts.paid ? text : red);
    drawText(*painter, rightLine(2), alignRight, texts.status, bold, text);
    drawText(*painter, rightLine(3), alignRight, texts.date, footnote, text);
    // Uses the full option rectangle, as the inset one would leave the separator short of the
    // edges.
    painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), borderColor());
    painter->restore();
}

#include "moc_orderdelegates.cpp"
