#pragma once

#include "model/orderrecords.h"
#include "shipping/data/qualitycontrolstate.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QListView;
class QualityControlLineItemModel;
class QualityControlPictureModel;
class ShippingData;

namespace imagecache {
class ImageCache;
}
namespace ui {
class Button3;
class Popover;
class SymbolView;
} // namespace ui

// "质检中心": photographs of the goods' condition before shipping. A strip of the line items it was
// opened with, the pictures of the selected one in a grid, adding pictures from files, deleting a
// selection of them, and the days of retention left on each. Emits `finished` when closed.
class QualityControlShippingView : public QWidget {
    Q_OBJECT
public:
    QualityControlShippingView(ShippingData &data, QList<OrderLineItem> lineItems,
        imagecache::ImageCache *images, QWidget *parent = nullptr);

    QualityControlState *state() const { return m_state; }
    QualityControlLineItemModel *lineItemModel() const { return m_lineItemModel; }
    QualityControlPictureModel *pictureModel() const { return m_pictureModel; }
    QListView *lineItemStrip() const { return m_strip; }
    QListView *pictureGrid() const { return m_grid; }
    // The header's texts and buttons, shown or hidden as the state says.
    QLabel *selectionCount() const { return m_selectionCount; }
    ui::Button3 *deleteButton() const { return m_deleteButton; }
    ui::Button3 *modeButton() const { return m_modeButton; }
    // The open help, the full-size picture; null while none is open.
    ui::Popover *openPopover() const;

    // A click on the grid's row: the add tile adds pictures; a picture opens at full size, or is
    // selected or deselected in the deletion mode.
    void activatePicture(int row);
    void showRetentionHelp();
    void showPictureHelp();

Q_SIGNALS:
    void finished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildTitleRow();
    QWidget *buildPictureHeader();
    void updateHeader();
    void updateStripHeight();
    void showPopover(QWidget *anchor, QWidget *content);
    // A click on a help symbol opens its help, or closes it when it is open.
    void toggleHelp(QWidget *anchor, const QString &title, const QString &text, bool centred);

    QualityControlState *m_state;
    imagecache::ImageCache *m_images;
    QualityControlLineItemModel *m_lineItemModel;
    QualityControlPictureModel *m_pictureModel;
    QListView *m_strip = nullptr;
    QListView *m_grid = nullptr;
    QLabel *m_selectionCount = nullptr;
    ui::Button3 *m_deleteButton = nullptr;
    ui::Button3 *m_modeButton = nullptr;
    ui::SymbolView *m_help = nullptr;
    ui::SymbolView *m_pictureHelp = nullptr;
    QPointer<ui::Popover> m_popover;
    QPointer<QWidget> m_popoverAnchor;
};
