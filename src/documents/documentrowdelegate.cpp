/*
 * Paints a document row: picture or PDF mark at the left, text lines in the middle, and at the
 * right a seal for tax documents or, in simple mode, the fiscal month and a labelled box. paint
 * works from both ends inwards, shrinking one text rectangle as each piece takes its share, so the
 * order of its steps decides the layout.
 */
#include "documents/documentrowdelegate.h"

#include "documents/data/documentlistmodel.h"
#include "documents/data/documentrules.h"
#include "platform/imagecache/imagecache.h"
#include "ui/colors.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/thumbnailview.h"

#include <QAbstractItemView>
#include <QPainter>

DocumentRowDelegate::DocumentRowDelegate(
    imagecache::ImageCache *images, QAbstractItemView *view, bool simpleMode)
    : QStyledItemDelegate(view)
    , m_images(images)
    , m_simpleMode(simpleMode)
{
    if (!m_images) return;
    // The cache may deliver an image after its row was painted; the repaint asks for it again.
    // With the view as context, the connection ends when the view does.
    connect(m_images, &imagecache::ImageCache::imageReady, view, [view] { view->viewport()->update(); });
}

// Takes the whole item rectangle, not the inset one: the 8 is the side margin that paint cuts off
// itself. In an item 400 wide and 52 high at the origin, the box spans 349 to 389 across and 6 to
// 46 down.
QRectF DocumentRowDelegate::relateRect(const QRectF &row)
{
    // 40 by 40, 3 points in from the row's trailing margin.
    return QRectF(row.right() - 8 - 3 - 40, row.center().y() - 20, 40, 40);
}

// paint leaves 6 free above and below, so 52 gives the box its exact 40 and 70 leaves 58 for a
// picture of 50.
QSize DocumentRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The row takes the view's width, never more.
    return {0, m_simpleMode ? 52 : 70};
}

void DocumentRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A view on a proxy or another model class gets empty rows. The return stands before
    // painter->save, so save and restore stay paired.
    const auto *model = qobject_cast<const DocumentListModel *>(index.model());
    if (!model) return;
    const Document &document = model->documentAt(index.row());
    const bool pdf = document.meta.ext == u"pdf";
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, ui::namedColor(u"bg").darker(104));
    const QRectF row = QRectF(option.rect).adjusted(8, 6, -8, -6);
    const qreal side = m_simpleMode ? 35 : 50;
    const QRectF picture(row.left(), row.center().y() - side / 2, side, side);
    if (pdf) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        painter->drawRoundedRect(picture, 5, 5);
        const int mark = int(side * 0.6);
        // Made for the device's pixel ratio, so the pixmap may hold more pixels than `mark`; the
        // full source rectangle scales it into `mark` logical units.
        const QPixmap symbol = ui::symbolPixmap(QStringLiteral("doc.richtext"), mark,
            ui::namedColor(u"black"), painter->device()->devicePixelRatioF());
        painter->drawPixmap(
            QRectF(picture.center().x() - mark / 2.0, picture.center().y() - mark / 2.0, mark, mark), symbol,
            symbol.rect());
    } else {
        const QImage image
            = m_images ? m_images->image(document.url, ui::thumbnailTarget(picture.size())) : QImage();
        ui::paintThumbnail(*painter, picture, image, true, 5);
    }

    QRectF text = row.adjusted(side + 10, 0, 0, 0);
    // The end of the row: the seal in full mode, the fiscal month in simple mode.
    const QFont footnote = ui::textFont(ui::TextStyle::footnote);
    painter->setFont(footnote);
    if (m_simpleMode) {
        const QRectF relate = relateRect(option.rect);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ui::namedColor(u"bg"));
        painter->drawRoundedRect(relate, 12, 12);
        painter->setPen(ui::namedColor(u"black"));
        painter->drawText(relate, Qt::AlignCenter, QStringLiteral("关联"));
        // For an item from 0 to 400 the box starts at 349 and the text ends at 343; the month then
        // takes 273 to 343, which leaves 53 to 267 for the lines.
        text.setRight(relate.left() - 6);
        const QRectF end(text.right() - 70, text.top(), 70, text.height());
        painter->setPen(ui::namedColor(u"black"));
        painter->drawText(end, Qt::AlignRight | Qt::AlignVCenter,
            QStringLiteral("财税月份\n") + document.meta.physicalMonth);
        text.setRight(end.left() - 6);
    } else if (document.meta.validForTax) {
        const QString label = QStringLiteral("税用凭证");
        const qreal width = painter->fontMetrics().horizontalAdvance(label);
        // The 22 covers the seal's 18 and a gap of 4 before the label.
        const QRectF end(text.right() - width - 22, text.top(), width + 22, text.height());
        const QPixmap seal = ui::symbolPixmap(QStringLiteral("checkmark.seal.fill"), 18,
            QColor(0xE6, 0xB4, 0x00), painter->device()->devicePixelRatioF());
        painter->drawPixmap(QRectF(end.left(), end.center().y() - 9, 18, 18), seal, seal.rect());
        painter->setPen(ui::namedColor(u"black"));
        painter->drawText(end.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
        text.setRight(end.left() - 6);
    }

    QStringList lines {documents::documentRowTitle(document)};
    const QString detail = documents::documentRowDetail(document);
    if (!detail.isEmpty()) lines << detail;
    if (!m_simpleMode) {
        const QString summary = documents::bindSummary(document.bind);
        lines << (summary.isEmpty() ? QStringLiteral("无关联记录") : summary);
    }
    const qreal lineHeight = painter->fontMetrics().height() + 2;
    // With a line height of 16, three lines start 24 above the middle: in an item 70 high at the
    // origin they lie at 11, 27 and 43.
    qreal top = text.center().y() - lineHeight * lines.size() / 2;
    for (int i = 0; i < lines.size(); ++i) {
        painter->setPen(i == 0 ? ui::namedColor(u"black") : QColor(Qt::gray));
        const QString line
            = painter->fontMetrics().elidedText(lines.at(i), Qt::ElideRight, int(text.width()));
        painter->drawText(
            QRectF(text.left(), top, text.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        top += lineHeight;
    }

    painter->setPen(QPen(ui::namedColor(u"bg"), 1));
    // QRect::bottom() is top plus height minus 1, so the separator falls on the item's own last
    // pixel row, 69 for a height of 70, and not on the next item.
    painter->drawLine(QPointF(option.rect.left() + 8, option.rect.bottom()),
        QPointF(option.rect.right() - 8, option.rect.bottom()));
    painter->restore();
}

#include "moc_documentrowdelegate.cpp"
