#pragma once

#include "model/orderrecords.h"
#include "model/shippingrecords.h"
#include "ui/popover.h"

#include <QPointer>
#include <QWidget>

class Navigator;
class QStackedLayout;

namespace ui {
class ActivityIndicator;
class Button3;
class Popover;
} // namespace ui

// The shipping chip of one line item on its page: busy while the page loads the line item's
// shipment, "运单" with the shipment's status when there is one (a tap asks the page to show it),
// "创建运单" otherwise (a tap opens the creation view for this line item). It writes nothing.
class SmartShippingButton : public QWidget {
    Q_OBJECT
public:
    enum class Face { loading, shipment, create };

    SmartShippingButton(Navigator &navigator, const OrderLineItem &lineitem, QWidget *parent = nullptr);

    // The page's state, as the page loads it.
    void setShipping(const Shipping &shipping);
    const Shipping &shipping() const { return m_shipping; }
    void setParentDataLoaded(bool loaded);
    bool parentDataLoaded() const { return m_parentDataLoaded; }
    bool showShipping() const { return m_showShipping; }
    void setShowShipping(bool show);

    Face face() const;
    QString title() const;
    bool creationOpen() const { return m_popover != nullptr; }
    // A tap on the chip shown.
    void tap();

Q_SIGNALS:
    void parentDataLoadedChanged(bool loaded);
    void showShippingChanged(bool show);

private:
    void refresh();

    Navigator &m_navigator;
    OrderLineItem m_lineitem;
    Shipping m_shipping;
    bool m_parentDataLoaded = false;
    bool m_showShipping = false;
    ui::Button3 *m_chip;
    ui::ActivityIndicator *m_spinner;
    QPointer<ui::Popover> m_popover;
};
