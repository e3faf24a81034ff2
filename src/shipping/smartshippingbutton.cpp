/*
 * Draws one chip whose look and action both follow from face(), which is worked out from the
 * loaded flag and the shipment. The page feeds these two in through the setters, and the button
 * answers with signals that ask the page to show the shipment or load again.
 */
#include "shipping/smartshippingbutton.h"

#include "store/navigator.h"
#include "ui/activityindicator.h"
#include "ui/buttons.h"
#include "ui/popover.h"

#include <QGridLayout>

SmartShippingButton::SmartShippingButton(Navigator &navigator, const OrderLineItem &lineitem, QWidget *parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_lineitem(lineitem)
{
    setObjectName(QStringLiteral("SmartShippingButton"));
    m_chip = new ui::Button3(QString(), ui::ColorRef::named(QStringLiteral("bg")), 12, QIcon(), 30, true);
    m_spinner = new ui::ActivityIndicator;
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The spinner lies over the empty chip while the page loads.
    layout->addWidget(m_chip, 0, 0);
    layout->addWidget(m_spinner, 0, 0, Qt::AlignCenter);
    connect(m_chip, &ui::Tappable::clicked, this, &SmartShippingButton::tap);
    refresh();
}

void SmartShippingButton::setShipping(const Shipping &shipping)
{
    m_shipping = shipping;
    refresh();
}

// An unchanged value emits nothing, so the page can set the flag from its own slot without a loop.
// The chip is refreshed before listeners hear of the change.
void SmartShippingButton::setParentDataLoaded(bool loaded)
{
    if (m_parentDataLoaded == loaded) return;
    m_parentDataLoaded = loaded;
    refresh();
    Q_EMIT parentDataLoadedChanged(loaded);
}

void SmartShippingButton::setShowShipping(bool show)
{
    if (m_showShipping == show) return;
    m_showShipping = show;
    Q_EMIT showShippingChanged(show);
}

SmartShippingButton::Face SmartShippingButton::face() const
{
    // Tested first, so a shipment kept from an earlier load does not show during a reload.
    if (!m_parentDataLoaded) return Face::loading;
    return m_shipping.id.isEmpty() ? Face::create : Face::shipment;
}

QString SmartShippingButton::title() const
{
    switch (face()) {
    case Face::loading:
        return QString();
    case Face::shipment:
        return QStringLiteral(" 运单 \n") + m_shipping.status + QLatin1Char(' ');
    case Face::create:
        return QStringLiteral("创建运单");
    }
    return QString();
}

void SmartShippingButton::refresh()
{
    m_chip->setTitle(title());
    // Both colours are set explicitly, since the chip may still be green from an earlier shipment.
    m_chip->setLabelColor(face() == Face::shipment
            ? ui::ColorRef::named(QStringLiteral("green"))
            : ui::button3LabelColor(ui::ColorRef::named(QStringLiteral("bg"))));
    m_spinner->setVisible(face() == Face::loading);
}

void SmartShippingButton::tap()
{
    switch (face()) {
    case Face::loading:
        return;
    case Face::shipment:
        setShowShipping(!m_showShipping);
        // This puts the chip into the loading face, where taps do nothing until the page reports
        // its data loaded again.
        setParentDataLoaded(false);
        return;
    case Face::create: {
        // The pointer clears itself once the closed popover is deleted, which allows the next tap.
        if (m_popover) return;
        auto *popover = new ui::Popover(this);
        popover->setAttribute(Qt::WA_DeleteOnClose);
        QWidget *content = m_navigator.createShipping(m_lineitem, std::nullopt, nullptr);
        content->setFixedSize(350, 500);
        popover->setContent(content);
        // The content is known only as a QWidget, so its signal is looked up and connected by
        // name.
        if (content->metaObject()->indexOfSignal("finished()") >= 0)
            connect(content, SIGNAL(finished()), popover, SLOT(close()));
        m_popover = popover;
        popover->showAnchored();
        return;
    }
    }
}

#include "moc_smartshippingbutton.cpp"
