#include "documents/documentrowdelegate.h"

#include "documents/data/documentlistmodel.h"
#include "model/dates.h"
#include "platform/imagecache/imagecache.h"
#include "ui/colors.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/thumbnailview.h"

#include <QAbstractItemView>
#include <QPainter>

DocumentRowDelegate::DocumentRowDelegate(imagecache::ImageCache *images, QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , m_images(images)
{
    if (!m_images) return;
    connect(m_images, &imagecache::ImageCache::imageReady, view, [view] { view->viewport()->update(); });
}

QSize DocumentRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The row takes the view's width, never more.
    return {0, rowHeight};
}

void DocumentRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const DocumentListModel *>(index.model());
    if (!model) return;
    const Document &document = model->documentAt(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(option.rect).adjusted(8, 6, -8, -6);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, ui::namedColor(u"bg").darker(104));

    const QRectF picture(row.left(), row.top(), row.height(), row.height());
    if (document.meta.ext == u"pdf") {
        ui::paintThumbnail(*painter, picture, QImage(), true, 8);
        const int side = int(picture.height() * 0.6);
        const QPixmap symbol = ui::symbolPixmap(QStringLiteral("doc.richtext"), side,
            ui::namedColor(u"black"), painter->device()->devicePixelRatioF());
        painter->drawPixmap(
            QRectF(picture.center().x() - side / 2.0, picture.center().y() - side / 2.0, side, side), symbol,
            symbol.rect());
    } else {
        const QImage image
            = m_images ? m_images->image(document.url, ui::thumbnailTarget(picture.size())) : QImage();
        ui::paintThumbnail(*painter, picture, image, true, 8);
    }

    const QRectF text = row.adjusted(picture.width() + 12, 0, 0, 0);
    painter->setPen(ui::namedColor(u"black"));
    painter->setFont(ui::textFont(ui::TextStyle::subheadline, true));
    const QString upper = document.meta.type + QStringLiteral("  ") + shortDateString(document.meta.date);
    painter->drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter, upper);
    painter->setFont(ui::textFont(ui::TextStyle::footnote));
    painter->setPen(QColor(Qt::gray));
    QStringList parts;
    if (!document.meta.docNum.isEmpty()) parts << QStringLiteral("#") + document.meta.docNum;
    if (!document.meta.issuer.isEmpty()) parts << document.meta.issuer;
    parts << document.meta.amount.toString();
    parts << document.meta.ext.toUpper();
    painter->drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
        parts.join(QStringLiteral(" · ")));

    painter->setPen(QPen(ui::namedColor(u"bg"), 1));
    painter->drawLine(QPointF(option.rect.left() + 8, option.rect.bottom()),
        QPointF(option.rect.right() - 8, option.rect.bottom()));
    painter->restore();
}
