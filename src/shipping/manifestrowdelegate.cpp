/*
 * Draws the cells of two shipping tables and turns mouse releases on them into signals. Both
 * delegates paint captioned value boxes through the same helpers, and captionedValueRect also
 * places the editor, so the field being typed in covers the drawn box while its caption stays
 * visible. The manifest's item cell takes its rectangles from ManifestRowLayout::of for painting
 * and for hit testing alike; a change there moves the drawing and the click areas together. The
 * manifest's column widths come from free functions that share one set of constants.
 */
#include "shipping/manifestrowdelegate.h"

#include "platform/imagecache/imagecache.h"
#include "shipping/data/manifestlistmodel.h"
#include "shipping/data/shippingrules.h"
#include "ui/colors.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/thumbnailview.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <numeric>

namespace {

const QColor kGrey(142, 142, 147);

void drawChip(QPainter *painter, const QRect &rect, const QString &title)
{
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(ui::namedColor(u"bg"));
    painter->drawRoundedRect(rect, 10, 10);
    painter->setPen(ui::namedColor(u"black"));
    painter->setFont(ui::textFont(ui::TextStyle::footnote));
    painter->drawText(rect, Qt::AlignCenter, title);
    painter->restore();
}

// The pixmap is requested by height alone and then scaled to the rectangle, so callers pass
// squares: 22 by 22 for the notice mark, 30 - 16 = 14 for the bin. The device pixel ratio keeps it
// sharp on dense screens.
void drawSymbol(QPainter *painter, const QRect &rect, const QString &name, const QColor &color)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, ui::symbolPixmap(name, rect.height(), color, scale));
}

QString elided(const QFont &font, const QString &text, int width)
{
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

// Share, fees, final waybill, note: comfortable and least widths.
constexpr std::array<int, 4> kFieldWide {100, 100, 150, 120};
// Keep each entry no wider than its partner in kFieldWide and the sum smaller:
// manifestColumnWidths clamps between the two sums (332 and 470) and divides by their difference
// of 138.
constexpr std::array<int, 4> kFieldLeast {78, 78, 104, 72};
// The item's least width still shows its brand beside the copy chip and its address in a line.
constexpr int kItemLeast = 232;
constexpr int kItemComfortable = 330;
constexpr int kDeleteWidth = 44;

} // namespace

// Comes to 232 + 332 = 564 pixels, or 608 with the delete column. Below this, manifestColumnWidths
// returns widths that add up to more than the space it was given.
int manifestLeastWidth(bool editing)
{
    return kItemLeast + std::accumulate(kFieldLeast.cbegin(), kFieldLeast.cend(), 0)
        + (editing ? kDeleteWidth : 0);
}

// Returns six widths in the order item, four fields, delete; the last is 0 when not editing, so
// positions stay the same. With 744 pixels while editing, room is 700 and the fields get 700 - 330
// = 370. That is 38 above their least sum, so the share column gets 78 + 22 * 38 / 138 = 84, and
// the four come to 84 + 84 + 116 + 85 = 369.
QList<int> manifestColumnWidths(int available, bool editing)
{
    const int remove = editing ? kDeleteWidth : 0;
    const int room = available - remove;
    const int wideSum = std::accumulate(kFieldWide.cbegin(), kFieldWide.cend(), 0);
    const int leastSum = std::accumulate(kFieldLeast.cbegin(), kFieldLeast.cend(), 0);
    // The item takes its comfortable width first; the fields get what it leaves them, between
    // their least and comfortable widths.
    const int fields = std::clamp(room - kItemComfortable, leastSum, wideSum);
    QList<int> widths {0};
    int used = 0;
    for (std::size_t i = 0; i < kFieldWide.size(); ++i) {
        const int width
            = kFieldLeast[i] + (kFieldWide[i] - kFieldLeast[i]) * (fields - leastSum) / (wideSum - leastSum);
        widths.append(width);
        used += width;
    }
    // The integer divisions round down and the item picks up the lost pixels: 700 - 369 = 331 in
    // the example above. When room is short the lower bound wins, so 500 pixels still give the
    // item 232.
    widths[0] = std::max(kItemLeast, room - used);
    widths.append(remove);
    return widths;
}

// In a cell at the origin that is 340 wide, content runs from x 8 to 330: the notice mark covers
// 309 to 330 and the copy chip 245 to 302, both at y 28 to 49. The header band covers y 6 to 55,
// picture included. The address block starts at y 64 and needs a row at least 106 high.
ManifestRowLayout ManifestRowLayout::of(const QRect &cell)
{
    ManifestRowLayout layout;
    const int left = cell.left() + 8;
    const int right = cell.right() - 8;
    layout.picture = QRect(left, cell.top() + 6, 45, 50);
    layout.header = QRect(left, cell.top() + 6, right - left, 50);
    // The copy chip and the notice mark sit beside the item's short lines, so the recipient, the
    // client and the address get the whole width of a narrow cell.
    layout.noticeMark = QRect(right - 22, cell.top() + 28, 22, 22);
    layout.copyChip = QRect(layout.noticeMark.left() - 64, cell.top() + 28, 58, 22);
    layout.address = QRect(left, cell.top() + 64, right - left, 42);
    layout.noAddressChip = QRect(left, layout.address.top() + 20, 70, 22);
    return layout;
}

void paintCaptionedBox(
    QPainter *painter, const QRect &cell, const QString &caption, const QString &value, bool placeholder)
{
    painter->save();
    painter->setFont(ui::textFont(ui::TextStyle::footnote));
    painter->setPen(kGrey);
    const QRect captionRect(cell.left() + 6, cell.top() + 18, cell.width() - 12, 16);
    painter->drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter, caption);
    const QRect box = captionedValueRect(cell);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ui::namedColor(u"bg"));
    painter->drawRoundedRect(box, 6, 6);
    painter->setPen(placeholder ? kGrey : ui::namedColor(u"black"));
    // The 14 is the text inset of 8 on the left and 6 on the right, so the font is fitted to the
    // width the text is drawn in. Eliding acts only if the smallest font is still too wide.
    const int room = box.width() - 14;
    painter->setFont(captionedValueFont(value, room));
    painter->drawText(
        box.adjusted(8, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, elided(painter->font(), value, room));
    painter->restore();
}

// Shrinks one pixel at a time down to three quarters of the normal size, so a 12 pixel font stops
// at 9. It counts on a font sized in pixels: one sized in points reports -1, and the loop then
// leaves it unchanged.
QFont captionedValueFont(const QString &value, int width)
{
    QFont font = ui::textFont(ui::TextStyle::footnote);
    // A cut amount reads as another amount: a smaller one is still the whole amount.
    const int least = font.pixelSize() * 3 / 4;
    while (QFontMetrics(font).horizontalAdvance(value) > width && font.pixelSize() > least)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

QRect captionedValueRect(const QRect &cell)
{
    return QRect(cell.left() + 4, cell.top() + 36, cell.width() - 8, 28);
}

// ---- ManifestRowDelegate ---------------------------------------------------------------------------

ManifestRowDelegate::ManifestRowDelegate(
    ManifestListModel *model, imagecache::ImageCache *images, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_images(images)
{
    if (images) {
        connect(images, &imagecache::ImageCache::imageReady, this, &ManifestRowDelegate::pictureArrived);
        connect(images, &imagecache::ImageCache::imageFailed, this, &ManifestRowDelegate::pictureArrived);
    }
}

QSize ManifestRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    switch (index.column()) {
    case ManifestListModel::ItemColumn:
        return QSize(340, kRowHeight);
    case ManifestListModel::WaybillColumn:
        return QSize(150, kRowHeight);
    case ManifestListModel::DeleteColumn:
        return QSize(44, kRowHeight);
    default:
        return QSize(100, kRowHeight);
    }
}

void ManifestRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!m_model) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(option.rect, option.palette.base());
    // A row with no line item keeps its background, divider and delete mark, while its item and
    // field cells stay blank. paintItem dereferences lineItem and relies on the check made below.
    const ManifestListModel::RowRef row = m_model->rowRef(index.row());
    switch (index.column()) {
    case ManifestListModel::ItemColumn:
        if (row.lineItem) paintItem(painter, option, index.row());
        break;
    case ManifestListModel::DeleteColumn: {
        const QRect mark(option.rect.center().x() - 15, option.rect.center().y() - 15, 30, 30);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ui::namedColor(u"black"));
        painter->drawEllipse(mark);
        drawSymbol(painter, mark.adjusted(8, 8, -8, -8), QStringLiteral("trash"), Qt::white);
        break;
    }
    default:
        if (row.lineItem) paintField(painter, option, index);
        break;
    }
    // The divider between rows.
    painter->setPen(QColor(0, 0, 0, 30));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

void ManifestRowDelegate::paintItem(QPainter *painter, const QStyleOptionViewItem &option, int rowIndex) const
{
    const ManifestListModel::RowRef row = m_model->rowRef(rowIndex);
    const OrderLineItem &item = *row.lineItem;
    const ManifestRowLayout layout = ManifestRowLayout::of(option.rect);

    QImage picture;
    // An item without a picture name hands a null image to paintThumbnail. refreshImg asks the
    // cache for a refresh instead of the cached copy, and an unset value counts as false.
    if (m_images && !item.image.isEmpty())
        picture = m_images->image(item.image, ui::thumbnailTarget(layout.picture.size()),
            item.refreshImg.value_or(false) ? imagecache::Fetch::Refresh : imagecache::Fetch::Cached);
    ui::paintThumbnail(*painter, layout.picture, picture, true, 5);

    const QFont plain = ui::textFont(ui::TextStyle::footnote);
    const QFont bold = ui::textFont(ui::TextStyle::footnote, true);
    const int textLeft = layout.picture.right() + 8;
    // The brand line runs above the copy chip; the two short lines stop before it.
    const int brandWidth = layout.header.right() - textLeft;
    // In a 340 wide cell the text starts at x 60, leaving 270 pixels for the brand and 245 - 6 -
    // 60 = 179 for the lines beside the chip.
    const int textWidth = layout.copyChip.left() - 6 - textLeft;
    painter->setPen(option.palette.text().color());
    painter->setFont(bold);
    painter->drawText(QRect(textLeft, layout.header.top(), brandWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
        elided(bold, item.brand, brandWidth));
    painter->setFont(plain);
    painter->drawText(QRect(textLeft, layout.header.top() + 17, textWidth, 16),
        Qt::AlignLeft | Qt::AlignVCenter,
        elided(plain, item.sizeType + QStringLiteral(" %1件").arg(item.qty), textWidth));
    painter->drawText(QRect(textLeft, layout.header.top() + 34, textWidth, 16),
        Qt::AlignLeft | Qt::AlignVCenter, elided(plain, item.size, textWidth));
    painter->setPen(QColor(0, 0, 0, 40));
    painter->drawLine(
        layout.header.left(), layout.header.bottom() + 4, layout.header.right(), layout.header.bottom() + 4);

    const ClientAddress &address = row.order->shippingAddress;
    const QString clientText = QStringLiteral("%1 %2").arg(row.client->clientId).arg(row.client->name);
    const QRect line1(layout.address.left(), layout.address.top(), layout.address.width(), 18);
    const QRect line2(layout.address.left(), layout.address.top() + 20, layout.address.width(), 18);
    painter->setPen(option.palette.text().color());
    // An empty id means that no address is chosen. editorEvent makes the same test, so the chips
    // that are drawn are the ones that react to a click.
    if (!address.id.isEmpty()) {
        painter->setFont(bold);
        // The recipient and the client share the line; neither may take the other's room away.
        const QString recipient = address.name + QLatin1Char(',') + address.phone;
        const QFontMetrics metrics(bold);
        const int gap = 8;
        const int clientNeed = metrics.horizontalAdvance(clientText);
        const int recipientNeed = metrics.horizontalAdvance(recipient);
        int clientWidth = clientNeed;
        // The client gets what the recipient leaves, but at least half the line less the gap, and
        // no more than it needs. In a line of 300 with needs of 200 and 120, it gets max(142, 172)
        // = 172 and the recipient the remaining 120. With needs of 120 and 250, the client keeps
        // its 120 and the recipient is cut to 172.
        if (clientNeed + gap + recipientNeed > line1.width())
            clientWidth = std::min(
                clientNeed, std::max(line1.width() / 2 - gap, line1.width() - gap - recipientNeed));
        // Elided only when short of room: eliding to its own measured width may cut a CJK name.
        painter->drawText(line1, Qt::AlignRight | Qt::AlignVCenter,
            clientWidth < clientNeed ? elided(bold, clientText, clientWidth) : clientText);
        painter->drawText(line1.adjusted(0, 0, -clientWidth - gap, 0), Qt::AlignLeft | Qt::AlignVCenter,
            elided(bold, recipient, line1.width() - clientWidth - gap));
        painter->setFont(plain);
        painter->drawText(line2, Qt::AlignLeft | Qt::AlignVCenter,
            elided(plain, address.province + address.city + address.address, line2.width()));
        drawChip(painter, layout.copyChip, QStringLiteral("复制"));
        drawSymbol(
            painter, layout.noticeMark, QStringLiteral("wave.3.right.circle"), option.palette.text().color());
    } else {
        painter->setFont(plain);
        painter->drawText(line1, Qt::AlignLeft | Qt::AlignVCenter, elided(plain, clientText, line1.width()));
        drawChip(painter, layout.noAddressChip, QStringLiteral("未选地址"));
    }
}

void ManifestRowDelegate::paintField(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString caption = m_model->headerData(index.column(), Qt::Horizontal).toString();
    paintCaptionedBox(painter, option.rect, caption, index.data(Qt::DisplayRole).toString());
}

QWidget *ManifestRowDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setFont(ui::textFont(ui::TextStyle::footnote));
    if (index.column() == ManifestListModel::ShareColumn || index.column() == ManifestListModel::FeesColumn)
        editor->setAlignment(Qt::AlignRight);
    return editor;
}

void ManifestRowDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->setGeometry(captionedValueRect(option.rect));
}

// Acts on mouse releases only. Returning true marks the event as handled, which keeps the view
// from going on to open an editor; releases in the field columns go to the base class and keep
// their normal editing.
bool ManifestRowDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease || !m_model)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint at = mouse->position().toPoint();
    const int row = index.row();
    // A release anywhere in the cell counts, not just one on the drawn disc, and it works for rows
    // without a line item too.
    if (index.column() == ManifestListModel::DeleteColumn) {
        Q_EMIT removeRequested(row);
        return true;
    }
    if (index.column() != ManifestListModel::ItemColumn)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const ManifestListModel::RowRef shown = m_model->rowRef(row);
    if (!shown.lineItem) return false;
    const ManifestRowLayout layout = ManifestRowLayout::of(option.rect);
    const bool hasAddress = !shown.order->shippingAddress.id.isEmpty();
    // The chip and the mark lie inside the header's band: they are hit first.
    if (hasAddress && layout.copyChip.contains(at)) {
        Q_EMIT copyMenuRequested(row, mouse->globalPosition().toPoint());
        return true;
    }
    if (hasAddress && layout.noticeMark.contains(at)) {
        Q_EMIT noticeRequested(row, option.rect);
        return true;
    }
    // The address is chosen on the order's page.
    if (layout.header.contains(at) || (!hasAddress && layout.noAddressChip.contains(at))) {
        Q_EMIT orderPageRequested(row);
        return true;
    }
    return false;
}

// ---- TrackingRowDelegate ---------------------------------------------------------------------------

TrackingRowDelegate::TrackingRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// The captioned box ends 36 + 28 = 64 pixels down, so a height of 80 leaves 16 below it.
QSize TrackingRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    switch (index.column()) {
    case TrackingListModel::DeleteColumn:
        return QSize(44, 80);
    case TrackingListModel::NumberColumn:
        return QSize(150, 80);
    default:
        return QSize(100, 80);
    }
}

void TrackingRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(option.rect, option.palette.base());
    if (index.column() == TrackingListModel::DeleteColumn) {
        const QRect mark(option.rect.center().x() - 15, option.rect.center().y() - 15, 30, 30);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ui::namedColor(u"black"));
        painter->drawEllipse(mark);
        drawSymbol(painter, mark.adjusted(8, 8, -8, -8), QStringLiteral("trash"), Qt::white);
    } else {
        const QString caption = index.model()->headerData(index.column(), Qt::Horizontal).toString();
        const QString value = index.data(Qt::DisplayRole).toString();
        // An empty courier shows 选择 in grey. The word exists only in the painting; the model's
        // value stays empty.
        const bool courier = index.column() == TrackingListModel::CourierColumn;
        paintCaptionedBox(painter, option.rect, caption,
            courier && value.isEmpty() ? QStringLiteral("选择") : value, courier && value.isEmpty());
    }
    painter->setPen(QColor(0, 0, 0, 30));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

QWidget *TrackingRowDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    if (index.column() == TrackingListModel::CourierColumn) {
        auto *box = new QComboBox(parent);
        // It fits the cell's value box; its list still shows each courier's whole name.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(2);
        // With a model of another type, such as a proxy, the cast gives null and the list starts
        // empty; setEditorData can still add the cell's current value.
        if (const auto *model = qobject_cast<const TrackingListModel *>(index.model()))
            box->addItems(model->courierNames());
        return box;
    }
    auto *editor = new QLineEdit(parent);
    editor->setFont(ui::textFont(ui::TextStyle::footnote));
    return editor;
}

void TrackingRowDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        const QString value = index.data(Qt::EditRole).toString();
        // In a box that is not editable, setCurrentText picks only an existing entry, so a courier
        // missing from the list is added first; otherwise opening and closing the editor would
        // swap it for another name. The match is exact and case-sensitive. An empty value is not
        // added, which keeps a blank line out of the list.
        if (box->findText(value) < 0 && !value.isEmpty()) box->addItem(value);
        box->setCurrentText(value);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void TrackingRowDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        // Stores the name rather than the list position, under the edit role that setEditorData
        // reads from.
        model->setData(index, box->currentText());
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void TrackingRowDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->setGeometry(captionedValueRect(option.rect));
}

bool TrackingRowDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The whole delete cell reacts, as in the manifest table; other columns and other events keep
    // the base behaviour, which includes opening editors.
    if (event->type() == QEvent::MouseButtonRelease && index.column() == TrackingListModel::DeleteColumn) {
        Q_EMIT removeRequested(index.row());
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

#include "moc_manifestrowdelegate.cpp"
