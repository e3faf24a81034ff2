#pragma once

#include <QStyledItemDelegate>

namespace imagecache {
class ImageCache;
}

// One document row: its thumbnail (a symbol for a PDF), "PDF " type and date, the amount, issuer and
// number when there are any, and in full mode the bound records and the seal of a document that
// counts for tax; a divider under the row. Simple mode is the picker's compact row with "财税月份",
// its month and the button "关联" at the end (relateRect()). Pictures come through the image cache
// when there is one.
class DocumentRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    DocumentRowDelegate(imagecache::ImageCache *images, QAbstractItemView *view, bool simpleMode = false);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where a simple row of \a row draws its button "关联".
    static QRectF relateRect(const QRectF &row);

private:
    imagecache::ImageCache *m_images; // not owned; may be null
    bool m_simpleMode;
};
