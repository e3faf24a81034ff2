#pragma once

#include "model/clientrecords.h"
#include "model/orderrecords.h"
#include "model/teamrecords.h"
#include "ui/modifiers.h"
#include "ui/thumbnailview.h"

#include <QList>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPainter;

namespace ui {

// A symbol above a bold title.
class StepView : public QWidget {
    Q_OBJECT
public:
    StepView(const QString &image, const QString &title, qreal imagesize, QWidget *parent = nullptr);
};

// The grey grab bar at the top of a sheet.
class dragToDissTopPart : public QWidget {
    Q_OBJECT
public:
    explicit dragToDissTopPart(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A horizontal strip of a client's addresses, default ones first. Clicking a valid card writes it
// to `confirmAddress` and flips `parentPicker`; invalid cards are marked "无效地址" and ignore clicks.
class ClientAddressPicker : public QWidget {
    Q_OBJECT
public:
    ClientAddressPicker(const QList<ClientAddress> &addressArray, const ClientAddress &confirmAddress,
        bool parentPicker, QWidget *parent = nullptr);

    QList<ClientAddress> addressArray() const { return m_addresses; }
    void setAddressArray(const QList<ClientAddress> &addresses);
    ClientAddress confirmAddress() const { return m_confirmAddress; }
    void setConfirmAddress(const ClientAddress &address);
    bool parentPicker() const { return m_parentPicker; }
    void setParentPicker(bool value);

    // The cards in display order.
    QList<Tappable *> cards() const { return m_cards; }
    void pick(const ClientAddress &address);

Q_SIGNALS:
    void confirmAddressChanged(const ClientAddress &address);
    void parentPickerChanged(bool value);

private:
    void rebuild();

    QList<ClientAddress> m_addresses;
    ClientAddress m_confirmAddress;
    bool m_parentPicker;
    QHBoxLayout *m_row;
    QList<Tappable *> m_cards;
};

// One-row summary of a line item with its cost and price in the team's currencies.
class LineItemPreview : public QWidget {
    Q_OBJECT
public:
    LineItemPreview(const OrderLineItem &lineItem, const AppCurrency &currency, QWidget *parent = nullptr);

    void setLineItem(const OrderLineItem &lineItem);
    void setCurrency(const AppCurrency &currency);
    QString costText() const;
    QString priceText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    OrderLineItem m_lineItem;
    AppCurrency m_currency;
    QWidget *m_thumbnail = nullptr;
    QHBoxLayout *m_row;
    QLabel *m_brand;
    QLabel *m_detail;
    QLabel *m_cost;
    QLabel *m_price;
};

// The picture of a line-item preview, drawn this size even on a lower card.
inline constexpr QSize kLineItemPreviewPicture {50, 60};
// Where paintLineItemPreview draws the picture of a card.
QRectF lineItemPreviewPicture(const QRectF &card);
// LineItemPreview's content painted by a list delegate into \a card: the cyan card (grey once
// finished), the picture, the brand above the description and size, the cost above the price at the
// trailing end. \a note, when given, follows the brand on its line in grey.
void paintLineItemPreview(QPainter &painter, const QRectF &card, const OrderLineItem &lineItem,
    const AppCurrency &currency, const QImage &picture, const QString &note = {});

// "获取最新…数据..." under a spinner.
class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(const QString &title, QWidget *parent = nullptr);

    QString text() const;

private:
    QLabel *m_label;
};

// The empty-list placeholder; in the demo team it explains the demo instead.
class EmptyListView : public QWidget {
    Q_OBJECT
public:
    EmptyListView(
        const QString &datalabel, bool bigsize, const QString &teamId = QString(), QWidget *parent = nullptr);

    void setTeamId(const QString &teamId);
    QString explanation() const;

private:
    void setExplanation(const QString &text);

    QString m_datalabel;
    QLabel *m_explanation;
};

} // namespace ui
