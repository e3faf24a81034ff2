#pragma once

#include <QStyledItemDelegate>

namespace imagecache {
class ImageCache;
}

// One document row: its picture (a symbol for a PDF), type and date above, number, issuer and
// amount below, and a divider under the row. Pictures come through the image cache when there is
// one.
class DocumentRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 64;

    DocumentRowDelegate(imagecache::ImageCache *images, QAbstractItemView *view);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    imagecache::ImageCache *m_images; // not owned; may be null
};
