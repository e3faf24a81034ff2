#pragma once

#include "model/shippingrecords.h"
#include "ui/popover.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class ManifestListModel;
class ManifestRowDelegate;
class Navigator;
class Session;
class ShippingData;

class QLabel;
class QStackedWidget;
class QTableView;
class ShippingDetailState;
class TrackingListModel;

namespace imagecache {
class ImageCache;
}
namespace ui {
class Button3;
class CircleButton;
class Popover;
class SymbolView;
} // namespace ui

// The info bar of a shipment page: its status (chosen from the team's statuses), number, creation
// date and the days since, and the courier waybills, the editing mode and the quality-control photos.
class ShippingInfoPart : public QWidget {
    Q_OBJECT
public:
    ShippingInfoPart(
        ShippingDetailState *state, Session &session, Navigator &navigator, QWidget *parent = nullptr);

    QString statusText() const;
    QString infoLine() const;
    // Opens the status list under the chip; choosing a status sets it and closes the list.
    void openStatusPicker();
    ui::Popover *statusPicker() const { return m_statusPicker; }

Q_SIGNALS:
    void waybillsRequested();

private:
    void refresh();
    void openQualityControl();

    QPointer<ShippingDetailState> m_state;
    Session &m_session;
    Navigator &m_navigator;
    QLabel *m_status;
    QLabel *m_info;
    QPointer<ui::Popover> m_statusPicker;
};

// The page of one shipment: the info bar on top, the preceding waybills on the left and the packing
// list on the right. Edits are saved through its state; it adds line items, opens the courier
// waybills and deletes the shipment.
class ShippingDetailView : public QWidget {
    Q_OBJECT
public:
    ShippingDetailView(Session &session, ShippingData &data, Navigator &navigator,
        const QString &currentShippingId, imagecache::ImageCache *images, QWidget *parent = nullptr);
    ~ShippingDetailView() override;

    ShippingDetailState *state() const { return m_state; }
    void setCurrentShippingId(const QString &shippingId);
    ShippingInfoPart *infoPart() const { return m_info; }
    QTableView *trackingView() const { return m_trackingView; }
    QTableView *manifestView() const { return m_manifestView; }
    ManifestListModel *manifestModel() const { return m_manifestModel; }
    QString balanceText() const;
    // The sheet or popover the page shows now, if any.
    QWidget *openSheet() const { return m_sheet.data(); }

    // The page's actions, as its buttons run them.
    void addManifests();
    void openWaybills();
    void confirmDeletion();
    void openOrderPage(int row);
    void openNotice(int row, const QRect &cell);
    void showCopyMenu(int row, const QPoint &globalPos);

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitManifestColumns();
    void refresh();
    void showSheet(QWidget *content, QSize size, std::function<void()> closed);
    QWidget *buildTrackingSection();
    QWidget *buildPackingSection(imagecache::ImageCache *images);

    Session &m_session;
    Navigator &m_navigator;
    ShippingDetailState *m_state;
    QStackedWidget *m_stack;
    ShippingInfoPart *m_info;
    TrackingListModel *m_trackingModel;
    ManifestListModel *m_manifestModel;
    QTableView *m_trackingView;
    QTableView *m_manifestView;
    QStackedWidget *m_trackingStack;
    QStackedWidget *m_manifestStack;
    QWidget *m_packing = nullptr;
    QLabel *m_balance;
    ui::SymbolView *m_balanceMark;
    QPointer<QDialog> m_sheet;
};
