#include "purchasing/productrowdelegate.h"

#include "ui/rowpictures.h"

#include <QAbstractItemView>
#include <QPainter>

namespace purchasing {

ProductRowDelegate::ProductRowDelegate(std::function<ui::SearchProductRowContent(int row)> content,
    ui::RowPictures *pictures, int height, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_content(std::move(content))
    , m_pictures(pictures)
    , m_height(height)
{
    // Rows are painted, not widgets: a picture that arrives (or is replaced) later needs its view
    // drawn again, or the row stays grey until something else redraws it.
    if (auto *view = qobject_cast<QAbstractItemView *>(parent); view && pictures)
        connect(pictures, &ui::RowPictures::pictureReady, view->viewport(), qOverload<>(&QWidget::update));
}

void ProductRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    background.text.clear();
    QStyledItemDelegate::paint(painter, background, index);
    const ui::SearchProductRowContent content = m_content(index.row());
    const QImage picture = m_pictures && !content.productMeta.image.isEmpty()
        ? m_pictures->picture(content.productMeta.image, QSize(120, 120))
        : QImage();
    painter->save();
    ui::paintSearchProductRow(*painter, QRectF(option.rect).adjusted(4, 2, -4, -2), content, picture);
    painter->restore();
}

QSize ProductRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), m_height);
}

} // namespace purchasing

#include "moc_productrowdelegate.cpp"
