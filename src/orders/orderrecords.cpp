#include "orders/orderrecords.h"

#include "orders/data/orderrecordsmodel.h"
#include "platform/imagecache/imagecache.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/colors.h"
#include "ui/style.h"
#include "ui/textfit.h"
#include "ui/thumbnailview.h"

#include <QPainter>

namespace {

constexpr QSizeF kPicture {40, 40};

// Two lines stacked in `area`, left-aligned: words cut with "…" to its width, figures set smaller.
void drawStack(QPainter *painter, const QRect &area, const QString &top, const QString &bottom)
{
    const QFont font = painter->font();
    const int line = QFontMetrics(font).height();
    const int y = area.center().y() - line;
    const Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    ui::drawTextLine(*painter, QRect(area.left(), y, area.width(), line), alignment, top, font);
    ui::drawTextLine(*painter, QRect(area.left(), y + line + 2, area.width(), line), alignment, bottom, font);
}

int stackWidth(const QFont &font, const QString &top, const QString &bottom)
{
    const QFontMetrics metrics(font);
    // A pixel or two over the measured advance: eliding measures a little differently.
    return std::max(metrics.horizontalAdvance(top), metrics.horizontalAdvance(bottom)) + 3;
}

} // namespace

OrderRecordsDelegate::OrderRecordsDelegate(imagecache::ImageCache *images, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_images(images)
{
}

QSize OrderRecordsDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {0, kRowHeight};
}

void OrderRecordsDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QFont font = ui::textFont(ui::TextStyle::footnote);
    painter->setFont(font);
    // The faint "bg" wash behind the row.
    QColor wash = ui::namedColor(u"bg");
    wash.setAlphaF(0.001);
    painter->fillRect(option.rect, wash);
    if (option.state & QStyle::State_Selected) {
        QColor highlight = option.palette.color(QPalette::Highlight);
        highlight.setAlphaF(0.15);
        painter->fillRect(option.rect, highlight);
    }
    painter->setPen(ui::namedColor(u"black"));
    const QRect row = option.rect.adjusted(8, 0, -8, 0);
    const QString date = index.data(OrderRecordsModel::DateRole).toString();
    const QString status = index.data(OrderRecordsModel::StatusRole).toString();
    const int first = std::min(stackWidth(font, date, status), row.width() / 4);
    drawStack(painter, QRect(row.left(), row.top(), first, row.height()), date, status);

    const QRectF picture(row.left() + first + 8, row.center().y() - kPicture.height() / 2 + 1,
        kPicture.width(), kPicture.height());
    const QString address = index.data(OrderRecordsModel::ImageRole).toString();
    QImage image;
    if (m_images && !address.isEmpty()) image = m_images->image(address, ui::thumbnailTarget(kPicture));
    ui::paintThumbnail(*painter, picture, image, true, 5);

    int right = row.right();
    if (m_showPrice) {
        const QString cost = index.data(OrderRecordsModel::CostRole).toString();
        const QString price = index.data(OrderRecordsModel::PriceRole).toString();
        const int width = stackWidth(font, cost, price);
        right -= width;
        drawStack(painter, QRect(right, row.top(), width, row.height()), cost, price);
        right -= 12;
    }
    const int left = int(picture.right()) + 8;
    drawStack(painter, QRect(left, row.top(), std::max(0, right - left), row.height()),
        index.data(OrderRecordsModel::TitleRole).toString(),
        index.data(OrderRecordsModel::DetailRole).toString());
    painter->restore();
}

OrderRecords::OrderRecords(Session &session, bool showPrice, bool showCat, QWidget *parent)
    : QListView(parent)
    , m_session(session)
    , m_model(new OrderRecordsModel(this))
{
    setObjectName(QStringLiteral("OrderRecords"));
    m_model->setShowCat(showCat);
    m_model->setCurrency(session.team()->team().preference.CurrencySymbol);
    setModel(m_model);
    auto *delegate = new OrderRecordsDelegate(session.imageCache(), this);
    delegate->setShowPrice(showPrice);
    setItemDelegate(delegate);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(session.team(), &TeamModel::teamChanged, this,
        [this] { m_model->setCurrency(m_session.team()->team().preference.CurrencySymbol); });
    if (imagecache::ImageCache *images = session.imageCache())
        connect(images, &imagecache::ImageCache::imageReady, viewport(), qOverload<>(&QWidget::update));
}

void OrderRecords::setLineItems(const QList<OrderLineItem> &items)
{
    m_model->setLineItems(items);
}

const OrderLineItem &OrderRecords::lineItemAt(int row) const
{
    return m_model->lineItems().at(row);
}

#include "moc_orderrecords.cpp"
