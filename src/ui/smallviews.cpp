/*
 * Implements small views for steps, a drag bar, client addresses, line items, loading and empty
 * lists. The address picker turns its list into cards, and a click on a card runs through pick(),
 * which confirms the address and flips a flag. A line item can be shown in two ways, as the
 * LineItemPreview widget or drawn by paintLineItemPreview() for rows without widgets; both take
 * their texts and fill rule from the shared view rules, so a change of look has to be made in
 * both.
 */
#include "ui/smallviews.h"

#include "ui/activityindicator.h"
#include "ui/elidedlabel.h"
#include "ui/smallviewrules.h"
#include "ui/symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Changes one role in a copy of the widget's palette. Child labels without a colour of their own
// inherit it, so one call on a view colours its texts.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    widget->setPalette(pal);
}

// Caps a card's minimum width in rebuild(): a card that would like 260 pixels may shrink to 180,
// while one that needs 120 keeps 120.
constexpr int kLeastCardWidth = 180;

class AddressCard : public Tappable {
public:
    explicit AddressCard(const ClientAddress &address)
        : m_address(address)
    {
        // A card narrower than its texts (a long phone number and street in a narrow form) cuts them
        // with "…", the whole text in the tooltip.
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(6, 6, 6, 6);
        auto *first = new QVBoxLayout;
        auto *name = new ElidedLabel(address.name);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        first->addWidget(name);
        first->addWidget(new ElidedLabel(address.phone));
        auto *second = new QVBoxLayout;
        auto *place = new QHBoxLayout;
        place->addWidget(new ElidedLabel(address.province));
        place->addWidget(new ElidedLabel(address.city));
        place->addStretch(1);
        second->addLayout(place);
        second->addWidget(new ElidedLabel(address.address));
        row->addLayout(first, 2);
        row->addLayout(second, 3);
        // The mark is a child label outside the layout, sized by resizeEvent() to cover the whole
        // card. The card still reports clicks; pick() is what turns an invalid address away.
        // Validity is judged once, as the address of a card does not change.
        if (!isValidAddress(address)) {
            m_invalid = new QLabel(QStringLiteral("无效地址"), this);
            m_invalid->setContentsMargins(6, 6, 6, 6);
            m_invalid->setAlignment(Qt::AlignCenter);
            m_invalid->setFont(textFont(TextStyle::headline));
        } else {
            setCursor(Qt::PointingHandCursor);
        }
    }

    const ClientAddress &address() const { return m_address; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        Tappable::resizeEvent(event);
        if (m_invalid) {
            m_invalid->setGeometry(rect());
            m_invalid->raise();
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        const SystemColor fill = m_address.isdefault ? SystemColor::purple : SystemColor::gray;
        painter.fillPath(path, ColorRef::system(fill).resolve(0.2));
        // The mark must stay readable over the card's own lines.
        if (m_invalid) painter.fillPath(path, ColorRef::named(QStringLiteral("bg")).resolve(0.8));
    }

private:
    // A copy, because rebuild() makes the cards from a temporary sorted list that ends with its
    // loop.
    ClientAddress m_address;
    // Null for a valid address.
    QLabel *m_invalid = nullptr;
};

} // namespace

StepView::StepView(const QString &image, const QString &title, qreal imagesize, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    auto *symbol = new SymbolView(image, imagesize);
    auto *heading = new QLabel(title);
    heading->setFont(textFont(TextStyle::title, true));
    // Centres the lines of a title with line breaks; the layout alignment below only places the
    // label as a whole.
    heading->setAlignment(Qt::AlignCenter);
    // The symbol's own padding, above and below it.
    column->addSpacing(12);
    column->addWidget(symbol, 0, Qt::AlignCenter);
    column->addSpacing(12);
    column->addWidget(heading, 0, Qt::AlignCenter);
}

dragToDissTopPart::dragToDissTopPart(QWidget *parent)
    : QWidget(parent)
{
    // Fixed both ways, so a layout keeps the size from sizeHint() and gives spare room to its
    // neighbours.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize dragToDissTopPart::sizeHint() const
{
    // 8 pixels of space above a bar 5 high make 13, and 70 is the bar's length. paintEvent() uses
    // the same numbers, so change them together.
    return QSize(70, 13);
}

void dragToDissTopPart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    // Centred if the widget is wider than its hint: at width 100 the bar starts at x 15, at 70 it
    // starts at 0. The radius is half the bar's height, which makes the ends round.
    bar.addRoundedRect(QRectF((width() - 70) / 2.0, 8, 70, 5), 2.5, 2.5);
    painter.fillPath(bar, systemColor(SystemColor::gray));
}

ClientAddressPicker::ClientAddressPicker(const QList<ClientAddress> &addressArray,
    const ClientAddress &confirmAddress, bool parentPicker, QWidget *parent)
    : QWidget(parent)
    , m_addresses(addressArray)
    , m_confirmAddress(confirmAddress)
    , m_parentPicker(parentPicker)
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the strip fill the viewport, where the stretch that rebuild() adds last keeps few cards
    // at the left. Once the cards' minimum widths exceed the viewport, the strip grows past it and
    // scrolls.
    scroll->setWidgetResizable(true);
    auto *strip = new QWidget;
    m_row = new QHBoxLayout(strip);
    m_row->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(strip);
    outer->addWidget(scroll);
    rebuild();
}

void ClientAddressPicker::setAddressArray(const QList<ClientAddress> &addresses)
{
    // An equal list keeps the present cards, since rebuild() destroys and recreates them. The
    // confirmed address stays as it is even when the new list lacks it.
    if (m_addresses == addresses) return;
    m_addresses = addresses;
    rebuild();
}

void ClientAddressPicker::setConfirmAddress(const ClientAddress &address)
{
    // Without a change there is no signal, so a listener that writes the same address back does
    // not start a loop.
    if (m_confirmAddress == address) return;
    m_confirmAddress = address;
    Q_EMIT confirmAddressChanged(address);
}

void ClientAddressPicker::setParentPicker(bool value)
{
    if (m_parentPicker == value) return;
    m_parentPicker = value;
    Q_EMIT parentPickerChanged(value);
}

void ClientAddressPicker::pick(const ClientAddress &address)
{
    // The address is confirmed before the flag flips, so listeners hear of the choice first.
    // Picking the confirmed address again still flips the flag, although confirmAddressChanged
    // stays silent then.
    if (!isValidAddress(address)) return;
    setConfirmAddress(address);
    setParentPicker(!m_parentPicker);
}

void ClientAddressPicker::rebuild()
{
    // takeAt() hands over the layout item, but deleting an item does not delete its widget, so
    // both are deleted. For the closing stretch widget() is null, and deleting null does nothing.
    while (QLayoutItem *item = m_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The pointers in here refer to the cards just deleted and must go before new ones are added.
    m_cards.clear();
    // Sorting happens on a copy. m_addresses keeps the order it was given, which is what
    // setAddressArray() compares against.
    for (const ClientAddress &address : addressesDefaultFirst(m_addresses)) {
        auto *card = new AddressCard(address);
        // A card gives way to the strip's width down to a readable least; more cards than fit scroll.
        card->setMinimumWidth(std::min(card->sizeHint().width(), kLeastCardWidth));
        // The lambda holds its own copy of the address, as the loop's reference does not outlive
        // the loop.
        connect(card, &Tappable::clicked, this, [this, address] { pick(address); });
        m_row->addWidget(card);
        m_cards.append(card);
    }
    m_row->addStretch(1);
}

LineItemPreview::LineItemPreview(const OrderLineItem &lineItem, const AppCurrency &currency, QWidget *parent)
    : QWidget(parent)
    , m_lineItem(lineItem)
    , m_currency(currency)
    , m_row(new QHBoxLayout(this))
    , m_brand(new QLabel)
    , m_detail(new QLabel)
    , m_cost(new QLabel)
    , m_price(new QLabel)
{
    // Set on the view itself, so the four labels inherit the font once the layout makes them its
    // children.
    setFont(textFont(TextStyle::footnote));
    m_row->setContentsMargins(0, 0, 5, 0);
    auto *left = new QVBoxLayout;
    left->addWidget(m_brand);
    left->addWidget(m_detail);
    auto *right = new QVBoxLayout;
    right->addWidget(m_cost);
    right->addWidget(m_price);
    m_thumbnail = makeThumbnail(lineItem.image, 50, 60, true, 10);
    m_row->addWidget(m_thumbnail);
    m_row->addLayout(left);
    m_row->addStretch(1);
    m_row->addLayout(right);
    // The palette stores a resolved colour, so a change of scheme shows only after refresh() looks
    // the colour up again.
    connect(colorSchemeNotifier(), &ColorSchemeNotifier::colorSchemeChanged, this, &LineItemPreview::refresh);
    refresh();
}

void LineItemPreview::setLineItem(const OrderLineItem &lineItem)
{
    // Must be compared before m_lineItem is overwritten. Only a different picture replaces the
    // thumbnail; other changes keep the one already there.
    const bool newPicture = lineItem.image != m_lineItem.image;
    m_lineItem = lineItem;
    if (newPicture) {
        QWidget *thumbnail = makeThumbnail(lineItem.image, 50, 60, true, 10);
        // replaceWidget() returns the old layout item, which the caller then owns, and leaves the
        // old widget a child of this view. Each needs its own delete, and the widget has to stay
        // alive until it has been replaced.
        delete m_row->replaceWidget(m_thumbnail, thumbnail);
        delete m_thumbnail;
        m_thumbnail = thumbnail;
    }
    refresh();
}

void LineItemPreview::setCurrency(const AppCurrency &currency)
{
    m_currency = currency;
    refresh();
}

QString LineItemPreview::costText() const
{
    return lineItemCostLine(m_lineItem, m_currency);
}

QString LineItemPreview::priceText() const
{
    return lineItemPriceLine(m_lineItem, m_currency);
}

void LineItemPreview::refresh()
{
    setTextColor(this, namedColor(u"black"));
    const LineItemPreviewTexts texts = lineItemPreviewTexts(m_lineItem, m_currency);
    m_brand->setText(texts.brand);
    m_detail->setText(texts.detail);
    m_cost->setText(texts.cost);
    m_price->setText(texts.price);
    // The fill depends on the status, which no label shows, so a change of status alone would not
    // be sure to repaint the card.
    update();
}

QRectF lineItemPreviewPicture(const QRectF &card)
{
    const QSizeF size(kLineItemPreviewPicture);
    // Flush with the card's left edge and centred in height: a picture 60 high in a card from y 0
    // to 80 starts at y 10.
    return QRectF(QPointF(card.left(), card.center().y() - size.height() / 2), size);
}

void paintLineItemPreview(QPainter &painter, const QRectF &card, const OrderLineItem &lineItem,
    const AppCurrency &currency, const QImage &picture, const QString &note)
{
    constexpr qreal kSpacing = 8;
    constexpr qreal kTrailing = 5;
    constexpr qreal kLineGap = 2;
    const LineItemPreviewTexts texts = lineItemPreviewTexts(lineItem, currency);
    // The painter belongs to the caller and goes on to other rows, so the hint, font and pen set
    // below are undone by the restore() at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    const SystemColor fill = lineItemIsFinished(lineItem) ? SystemColor::gray : SystemColor::cyan;
    painter.fillPath(shape, ColorRef::system(fill).resolve(0.2));
    const QRectF frame = lineItemPreviewPicture(card);
    paintThumbnail(painter, frame, picture, true, 10);

    const QFont font = textFont(TextStyle::footnote);
    const QFontMetricsF metrics(font);
    const QColor ink = namedColor(u"black");
    painter.setFont(font);
    painter.setPen(ink);
    const qreal line = metrics.height();
    // Centres the two lines and their gap as one block. With a line height of 14 and the card's
    // centre at y 40, the first line starts at 25 and the second at 41, which ends at 55.
    const qreal top = card.center().y() - line - kLineGap / 2;
    // Both rows carry only a vertical position and height; at() supplies the horizontal part and
    // turns a negative width into 0.
    const QRectF first(0, top, 0, line);
    const QRectF second(0, top + line + kLineGap, 0, line);
    const auto at = [](const QRectF &row, qreal left, qreal width) {
        return QRectF(left, row.top(), std::max<qreal>(0, width), row.height());
    };
    const int leading = Qt::AlignLeft | Qt::AlignVCenter;

    // The amounts keep their room; the texts on the left give way to them.
    const qreal left = frame.right() + kSpacing;
    // The wider amount sets the width for both, so they start at the same x. Rounding up keeps a
    // fraction of a pixel from eliding a text that fits. With the card's right edge at 300, left
    // at 58 and a widest amount of 60.3, the width is 61 and amountsLeft is 234.
    const qreal amountsWidth = std::min(card.right() - kTrailing - left,
        std::ceil(std::max(metrics.horizontalAdvance(texts.cost), metrics.horizontalAdvance(texts.price))));
    const qreal amountsLeft = card.right() - kTrailing - amountsWidth;
    painter.drawText(at(first, amountsLeft, amountsWidth), leading,
        metrics.elidedText(texts.cost, Qt::ElideRight, amountsWidth));
    painter.drawText(at(second, amountsLeft, amountsWidth), leading,
        metrics.elidedText(texts.price, Qt::ElideRight, amountsWidth));

    // In the example above this is 234 - 8 - 58 = 168. When the amounts take up the whole space it
    // is -8, which is why the widths below are limited to 0.
    const qreal room = amountsLeft - kSpacing - left;
    // The note shares only the brand's line. With room 168, a brand of 120 and a note of 70, the
    // note keeps 70 and the brand is elided to 90. Text widths are rounded up and the room down,
    // so the two do not run into the amounts.
    const LineShare share = note.isEmpty()
        ? LineShare {int(room), 0}
        : shareLine(int(room), int(std::ceil(metrics.horizontalAdvance(texts.brand))),
            int(std::ceil(metrics.horizontalAdvance(note))), int(kSpacing));
    painter.drawText(
        at(first, left, share.first), leading, metrics.elidedText(texts.brand, Qt::ElideRight, share.first));
    if (!note.isEmpty()) {
        painter.setPen(systemColor(SystemColor::gray));
        painter.drawText(at(first, left + share.first + kSpacing, share.second), leading,
            metrics.elidedText(note, Qt::ElideRight, share.second));
        // The detail line below is drawn in the normal ink again.
        painter.setPen(ink);
    }
    painter.drawText(at(second, left, room), leading,
        metrics.elidedText(texts.detail, Qt::ElideRight, std::max<qreal>(0, room)));
    painter.restore();
}

void LineItemPreview::paintEvent(QPaintEvent *)
{
    // Uses the same colours, radius and 0.2 as paintLineItemPreview(), so the widget and the
    // painted row look alike.
    const SystemColor fill = lineItemIsFinished(m_lineItem) ? SystemColor::gray : SystemColor::cyan;
    paintRoundedFill(this, 10, ColorRef::system(fill).resolve(0.2));
}

LoadingView::LoadingView(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(loadingText(title)))
{
    // Font and colour are set on the view and reach the label by inheritance; the equal stretches
    // above and below centre the spinner and label as a group.
    setFont(textFont(TextStyle::footnote));
    setTextColor(this, systemColor(SystemColor::gray));
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    auto *spinner = new ActivityIndicator(20);
    column->addWidget(spinner, 0, Qt::AlignCenter);
    column->addSpacing(8);
    column->addWidget(m_label, 0, Qt::AlignCenter);
    column->addStretch(1);
}

QString LoadingView::text() const
{
    return m_label->text();
}

EmptyListView::EmptyListView(const QString &datalabel, bool bigsize, const QString &teamId, QWidget *parent)
    : QWidget(parent)
    , m_datalabel(datalabel)
    , m_explanation(new QLabel(emptyListText(teamId, datalabel)))
{
    auto *row = new QHBoxLayout(this);
    row->addStretch(1);
    auto *symbol = new SymbolView(QStringLiteral("sparkles"), bigsize ? 70 : 40);
    row->addWidget(symbol);
    row->addSpacing(12);
    auto *column = new QVBoxLayout;
    auto *heading = new QLabel(QStringLiteral("干干净净"));
    heading->setFont(textFont(bigsize ? TextStyle::title2 : TextStyle::title3, true));
    m_explanation->setFont(textFont(TextStyle::subheadline));
    m_explanation->setWordWrap(true);
    m_explanation->setMaximumWidth(bigsize ? 420 : 300);
    // Runs the text through setExplanation() again, because the minimum width depends on the font
    // and maximum width that were set just now.
    setExplanation(m_explanation->text());
    column->addStretch(1);
    column->addWidget(heading);
    column->addWidget(m_explanation);
    column->addStretch(1);
    row->addLayout(column);
    row->addStretch(1);
}

void EmptyListView::setTeamId(const QString &teamId)
{
    // The label name is kept from construction, so switching between the demo team and another one
    // can restore the ordinary text.
    setExplanation(emptyListText(teamId, m_datalabel));
}

void EmptyListView::setExplanation(const QString &text)
{
    m_explanation->setText(text);
    // Short texts stay on one line; only the long demo notice wraps, to whatever width the list
    // has (a minimum wider than a narrow list would cut it off mid-sentence).
    const int natural = QFontMetrics(m_explanation->font()).horizontalAdvance(text) + 2;
    // At a maximum of 300, a text 180 wide gets a minimum of 182 and stays on one line, while a
    // text 500 wide gets 0 and wraps. Setting 0 also clears the minimum left by an earlier short
    // text.
    m_explanation->setMinimumWidth(natural <= m_explanation->maximumWidth() ? natural : 0);
}

QString EmptyListView::explanation() const
{
    return m_explanation->text();
}

} // namespace ui

#include "moc_smallviews.cpp"
