#pragma once

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>

namespace imagecache {
class ImageCache;
}

class ManifestListModel;

// Where the parts of a packing-list row sit in its item cell.
struct ManifestRowLayout {
    QRect picture;
    QRect header; // picture and the three item lines: a click opens the order page
    QRect address;
    QRect copyChip; // "复制" beside the item's lines
    QRect noticeMark;
    QRect noAddressChip; // "未选地址" under the client: a click opens the order page to choose one
    static ManifestRowLayout of(const QRect &cell);
};

// Paints one manifest of the packing list: the line item's picture (from the image cache), brand,
// size and quantity, the client and the delivery address of its order with the copy chip and the
// arrival-notice mark; the hand-typed fields as captioned boxes, edited in place; the delete mark
// in the editing mode. Clicks on the item, the copy chip and the notice mark are reported.
class ManifestRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 112;

    ManifestRowDelegate(ManifestListModel *model, imagecache::ImageCache *images, QObject *parent = nullptr);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

Q_SIGNALS:
    void orderPageRequested(int row);
    void copyMenuRequested(int row, const QPoint &globalPos);
    void noticeRequested(int row, const QRect &cell);
    void removeRequested(int row);
    // The picture of an address arrived: the view repaints.
    void pictureArrived();

private:
    void paintItem(QPainter *painter, const QStyleOptionViewItem &option, int row) const;
    void paintField(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    QPointer<ManifestListModel> m_model;
    QPointer<imagecache::ImageCache> m_images;
};

// The preceding-waybill rows: the courier chosen from the team's couriers, the other fields typed
// in place, the delete mark in the editing mode.
class TrackingRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TrackingRowDelegate(QObject *parent = nullptr);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

Q_SIGNALS:
    void removeRequested(int row);
};

// The widths of the packing list's columns (item, share, fees, final waybill, note, delete) for a
// list \a available wide. The item column never drops below what its brand, client and address
// need to read; the typed fields give way first, down to their own least widths. Room beyond the
// fields' comfortable widths goes to the item.
QList<int> manifestColumnWidths(int available, bool editing);
// The least width of all the packing list's columns together: the list is never given less, so its
// rows never scroll sideways.
int manifestLeastWidth(bool editing);

// A captioned box: grey caption over the value in a rounded frame (shared by both delegates).
void paintCaptionedBox(QPainter *painter, const QRect &cell, const QString &caption, const QString &value,
    bool placeholder = false);
// The rectangle of the value box inside a captioned cell, where editors open.
QRect captionedValueRect(const QRect &cell);
// The font a captioned box writes `value` in within `width` pixels: the footnote font, made smaller
// (down to three quarters) before an amount would have to be cut.
QFont captionedValueFont(const QString &value, int width);
