/*
 * Paints a line item's row and turns a mouse release on the block at its right end into a signal.
 * The line item and its manifest are looked up through the functions in Access whenever they are
 * needed, so a repaint shows the current records. Painting and hit testing take the block's place
 * from the same static shipmentBlockRect(), which keeps what is drawn and what reacts together.
 */
#include "orders/orderitemrowdelegate.h"

#include "model/moneyformat.h"
#include "orders/data/orderdetailrules.h"
#include "orders/data/orderpictures.h"
#include "orders/data/ordersdata.h"
#include "orders/orderdelegates.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/colors.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kCardHeight = 50;
constexpr QSize kBlock {100, 50};

} // namespace

// The functions in access are called without a check, so both must be set; pictures may be null,
// and rows are then painted without an image.
OrderItemRowDelegate::OrderItemRowDelegate(
    Session &session, OrdersData &data, Access access, OrderPictureSource *pictures, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_session(session)
    , m_data(data)
    , m_access(std::move(access))
    , m_pictures(pictures)
{
}

QSize OrderItemRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(0, rowHeight);
}

// QRect::right() is left + width - 1. For a row at 0,0 of 300 x 60, right is 299 and the centre y
// is 29, so the block starts at 195,4 and covers x 195 to 294.
QRect OrderItemRowDelegate::shipmentBlockRect(const QRect &row)
{
    return QRect(QPoint(row.right() - kBlock.width() - 4, row.center().y() - kBlock.height() / 2), kBlock);
}

void OrderItemRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const OrderLineItem &item = m_access.lineItem(index);
    const std::optional<Manifest> manifest = m_access.manifest(item.id);
    const AppCurrency &currency = m_session.team()->team().preference.CurrencySymbol;
    const QFont footnote = ui::textFont(ui::TextStyle::footnote);
    const QFont bold = ui::textFont(ui::TextStyle::footnote, true);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.highlight().color().lighter(170));
    const QRect block = shipmentBlockRect(option.rect);
    // In a 300 pixel row the card ends at 189 beside a block (195 - 6), and at 295 without one.
    const int cardRight = manifest ? block.left() - 6 : option.rect.right() - 4;
    const QRectF card(option.rect.left() + 4, option.rect.center().y() - kCardHeight / 2.0,
        cardRight - option.rect.left() - 4, kCardHeight);
    if (const QString tint = lineItemCardTint(item.status); !tint.isEmpty()) {
        QPainterPath path;
        path.addRoundedRect(card, 10, 10);
        QColor colour = ui::namedColor(tint);
        colour.setAlphaF(0.2);
        painter->fillPath(path, colour);
    }
    const QRectF picture(card.left(), card.top(), 50, 50);
    // The source is held by a QPointer, so it reads as null once destroyed; a missing source or
    // picture name gives a null image.
    const QImage image = m_pictures && !item.image.isEmpty()
        ? m_pictures->image(item.image, pictureTarget(picture.size()), item.refreshImg.value_or(false))
        : QImage();
    paintOrderPicture(*painter, picture, image, 5);

    painter->setPen(ui::namedColor(u"black"));
    // The 10 covers the 4 pixel gap between the columns and 6 pixels at the right edge. With a
    // card ending at 189 and a picture ending at 54, each column gets (189 - 10 - 54 - 8) / 2 =
    // 58.5. A very narrow row gives 0, not a negative width.
    const qreal columnWidth = std::max<qreal>(0, (card.right() - 10 - picture.right() - 8) / 2);
    const qreal lineHeight = kCardHeight / 3.0;
    const auto line = [&](qreal left, int row, const QString &text, const QFont &font) {
        painter->setFont(font);
        const QRectF area(left, card.top() + row * lineHeight, columnWidth, lineHeight);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(font).elidedText(text, Qt::ElideRight, int(area.width())));
    };
    const qreal first = picture.right() + 8;
    line(first, 0, item.brand, bold);
    line(first, 1, item.description, footnote);
    line(first, 2, item.size, footnote);
    const qreal second = first + columnWidth + 4;
    line(second, 0, item.status, bold);
    line(second, 1,
        currency.purchase + QStringLiteral("：") + moneyAmountText(item.unitCost, currency.percition),
        footnote);
    line(second, 2,
        currency.balance + QStringLiteral("：") + moneyAmountText(item.unitPrice, currency.percition),
        footnote);

    if (manifest) {
        QPainterPath path;
        path.addRoundedRect(QRectF(block), 10, 10);
        QColor teal = ui::systemColor(ui::SystemColor::teal);
        teal.setAlphaF(0.1);
        painter->fillPath(path, teal);
        const QStringList lines = shipmentBlockLines(*manifest, int(currency.percition));
        painter->setFont(footnote);
        // The right side gives up 7 pixels of padding and 24 for the 22 pixel symbol, so the text
        // never runs under it. value() yields an empty string where a line is missing.
        const QRect text = block.adjusted(7, 4, -7 - 24, -4);
        painter->drawText(QRect(text.left(), text.top(), text.width(), text.height() / 2),
            Qt::AlignLeft | Qt::AlignVCenter, lines.value(0));
        painter->drawText(QRect(text.left(), text.center().y(), text.width(), text.height() / 2),
            Qt::AlignLeft | Qt::AlignVCenter, lines.value(1));
        const QPixmap plane = ui::symbolPixmap(QStringLiteral("airplane.circle"), 22,
            ui::namedColor(u"black"), painter->device()->devicePixelRatioF());
        painter->drawPixmap(QPointF(block.right() - 7 - 22, block.center().y() - 11), plane);
    }
    painter->restore();
}

bool OrderItemRowDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The manifest is looked up only after the position matched. A row without one has no
        // block, so a release there goes to the base class like one elsewhere in the row.
        if (shipmentBlockRect(option.rect).contains(mouse->position().toPoint())
            && m_access.manifest(m_access.lineItem(index).id)) {
            Q_EMIT shipmentBlockClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

#include "moc_orderitemrowdelegate.cpp"
