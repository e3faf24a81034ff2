/*
 * Paints receipt and manifest records as one-row summaries and provides the two list views that
 * show them. Each view creates its model and delegate, applies the same list settings and repaints
 * its viewport when the image cache reports a picture. Callers hand in a whole list of records and
 * read one back by row; the delegates see the data through model roles. Both delegates share the
 * helpers below for stacked text, pictures and the selection tint, so a change there alters both
 * lists.
 */
#include "shipping/recordrows.h"

#include "platform/imagecache/imagecache.h"
#include "ui/colors.h"
#include "ui/style.h"
#include "ui/textfit.h"
#include "ui/thumbnailview.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr QSizeF kPicture {40, 40};

// Two lines stacked in `area`: words cut with "…" to its width, figures set smaller.
void drawStack(QPainter *painter, const QRect &area, const QString &top, const QString &bottom,
    Qt::Alignment alignment = Qt::AlignLeft)
{
    // The painter's current font sets the line height, so callers must set it before calling.
    const QFont font = painter->font();
    const int line = QFontMetrics(font).height();
    // The lines lie around the middle with a gap of 2. In an area from 0 with height 60 the centre
    // is 29; with lines of 14 the first starts at 15 and the second at 15 + 14 + 2 = 31.
    const int y = area.center().y() - line;
    ui::drawTextLine(
        *painter, QRect(area.left(), y, area.width(), line), alignment | Qt::AlignVCenter, top, font);
    ui::drawTextLine(*painter, QRect(area.left(), y + line + 2, area.width(), line),
        alignment | Qt::AlignVCenter, bottom, font);
}

// The wider line decides: advances of 50 and 62 give 65. Pass the font that drawStack will use, or
// the text may be cut.
int stackWidth(const QFont &font, const QString &top, const QString &bottom)
{
    const QFontMetrics metrics(font);
    // A pixel or two over the measured advance: eliding measures a little differently.
    return std::max(metrics.horizontalAdvance(top), metrics.horizontalAdvance(bottom)) + 3;
}

QRectF pictureAt(int left, const QRect &row)
{
    // The added 1 makes up for the rounded-down integer centre of a QRect: a row from 0 with
    // height 60 has its centre at 29, and 29 - 20 + 1 = 10 leaves 10 above and below the picture.
    return QRectF(left, row.center().y() - kPicture.height() / 2 + 1, kPicture.width(), kPicture.height());
}

void paintPicture(
    QPainter *painter, imagecache::ImageCache *images, const QString &address, const QRectF &frame)
{
    QImage image;
    // Without a cache or an address the image stays null, and paintThumbnail still gets the frame
    // to fill.
    if (images && !address.isEmpty()) image = images->image(address, ui::thumbnailTarget(kPicture));
    ui::paintThumbnail(*painter, frame, image, true, 5);
}

void paintSelection(QPainter *painter, const QStyleOptionViewItem &option)
{
    if (!(option.state & QStyle::State_Selected)) return;
    QColor highlight = option.palette.color(QPalette::Highlight);
    // The tint is nearly transparent, and both delegates apply it before picture and text so that
    // these stay on top.
    highlight.setAlphaF(0.15);
    painter->fillRect(option.rect, highlight);
}

// The viewport is the receiver, so the connection ends with the view. A missing cache is accepted
// and leaves the list without repaints for pictures.
void followPictures(QListView *view, imagecache::ImageCache *images)
{
    if (images)
        QObject::connect(
            images, &imagecache::ImageCache::imageReady, view->viewport(), qOverload<>(&QWidget::update));
}

void setUpList(QListView *view)
{
    // Every row has the same height, so the list may measure one item and reuse the result.
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

} // namespace

// ---- ReceiptRecordsDelegate ------------------------------------------------------------------------

ReceiptRecordsDelegate::ReceiptRecordsDelegate(imagecache::ImageCache *images, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_images(images)
{
}

QSize ReceiptRecordsDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // A width of 0 asks for no room sideways; the list stretches its rows to the viewport.
    return {0, kRowHeight};
}

void ReceiptRecordsDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(ui::textFont(ui::TextStyle::footnote));
    QPainterPath card;
    card.addRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 10, 10);
    QColor white(Qt::white);
    white.setAlphaF(0.01);
    painter->fillPath(card, white);
    paintSelection(painter, option);
    painter->setPen(ui::namedColor(u"black"));
    const QRect row = option.rect.adjusted(8, 0, -8, 0);
    const QRectF picture = pictureAt(row.left(), row);
    paintPicture(painter, m_images, index.data(ReceiptRecordsModel::ImageRole).toString(), picture);
    // For a row painted from x = 0 the picture spans 8 to 48 and the text starts at 56. The width
    // below is held at 0 or more for lists too narrow to leave room.
    const int left = int(picture.right()) + 8;
    drawStack(painter, QRect(left, row.top(), std::max(0, row.right() - left), row.height()),
        index.data(ReceiptRecordsModel::FirstLineRole).toString(),
        index.data(ReceiptRecordsModel::SecondLineRole).toString());
    painter->restore();
}

// ---- ManifestRecordsDelegate -----------------------------------------------------------------------

ManifestRecordsDelegate::ManifestRecordsDelegate(imagecache::ImageCache *images, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_images(images)
{
}

QSize ManifestRecordsDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {0, kRowHeight};
}

void ManifestRecordsDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QFont font = ui::textFont(ui::TextStyle::footnote);
    painter->setFont(font);
    paintSelection(painter, option);
    painter->setPen(ui::namedColor(u"black"));
    const QRect row = option.rect.adjusted(8, 0, -8, 0);
    const QString date = index.data(ManifestRecordsModel::DateRole).toString();
    const QString status = index.data(ManifestRecordsModel::StatusRole).toString();
    // Date and status take what they need but at most a quarter of the row, so a long status
    // cannot push out the rest. In a cell 300 wide the row has 284 and the limit is 71.
    const int first = std::min(stackWidth(font, date, status), row.width() / 4);
    drawStack(painter, QRect(row.left(), row.top(), first, row.height()), date, status, Qt::AlignHCenter);
    const QRectF picture = pictureAt(row.left() + first + 8, row);
    paintPicture(painter, m_images, index.data(ManifestRecordsModel::ImageRole).toString(), picture);
    // The money column keeps its 70 points; brand and description take what is left.
    const int money = std::max(70,
        stackWidth(font, index.data(ManifestRecordsModel::FreightRole).toString(),
            index.data(ManifestRecordsModel::FeesRole).toString()));
    // The money column is placed from the right edge before the middle text, which gets the
    // remainder. In that cell, with a first column of 65, the picture spans 81 to 121, money
    // starts at 291 - 70 = 221, and the text from 129 keeps 221 - 12 - 129 = 80. Longer amounts
    // widen the column at the text's expense.
    const QRect moneyColumn(row.right() - money, row.top(), money, row.height());
    drawStack(painter, moneyColumn, index.data(ManifestRecordsModel::FreightRole).toString(),
        index.data(ManifestRecordsModel::FeesRole).toString());
    const int left = int(picture.right()) + 8;
    drawStack(painter, QRect(left, row.top(), std::max(0, moneyColumn.left() - 12 - left), row.height()),
        index.data(ManifestRecordsModel::BrandRole).toString(),
        index.data(ManifestRecordsModel::DescriptionRole).toString());
    painter->restore();
}

// ---- the views -------------------------------------------------------------------------------------

ReceiptRecordsView::ReceiptRecordsView(imagecache::ImageCache *images, QWidget *parent)
    : QListView(parent)
    , m_model(new ReceiptRecordsModel(this))
{
    setObjectName(QStringLiteral("ReceiptRecordsView"));
    setModel(m_model);
    setItemDelegate(new ReceiptRecordsDelegate(images, this));
    setUpList(this);
    followPictures(this, images);
}

void ReceiptRecordsView::setDocuments(const QList<Document> &documents)
{
    m_model->setDocuments(documents);
}

const Document &ReceiptRecordsView::documentAt(int row) const
{
    // The row must exist, as at() does not recover from a bad index. Take the reference as good
    // until the next setDocuments.
    return m_model->documents().at(row);
}

ManifestRecords::ManifestRecords(imagecache::ImageCache *images, QWidget *parent)
    : QListView(parent)
    , m_model(new ManifestRecordsModel(this))
{
    setObjectName(QStringLiteral("ManifestRecords"));
    setModel(m_model);
    setItemDelegate(new ManifestRecordsDelegate(images, this));
    setUpList(this);
    followPictures(this, images);
}

void ManifestRecords::setRecords(const QList<ManifestRecord> &records)
{
    m_model->setRecords(records);
}

const ManifestRecord &ManifestRecords::recordAt(int row) const
{
    // As with documentAt, check the row first, and do not keep the reference across setRecords.
    return m_model->records().at(row);
}

#include "moc_recordrows.cpp"
