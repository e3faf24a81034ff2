/*
 * Lets the user pick the local symbol, the sale symbol and the number of decimals for bookkeeping.
 * Three tiles show the current values, and three rows of chips below change them. A chip click
 * goes through chooseSymbol() or choosePrecision() to a setter, which stores the value, refreshes
 * the tiles and emits its change signal. The widget saves nothing itself; its owner has to listen
 * to the signals.
 */
#include "settings/currencysymblowsettingview.h"

#include "model/appset.h"
#include "ui/arrayediting.h"
#include "ui/modifiers.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// These are both the chips' captions and the keys choosePrecision() compares, so the two uses
// cannot drift apart.
const QString kWhole = QStringLiteral("整数");
const QString kCents = QStringLiteral("分位");

// Tiles and chips share this frame and differ in padding, 10 for a tile and 20 for a chip. The
// result is tappable, but only chips have their click connected.
ui::TextFeildModifier *framed(QWidget *content, qreal padding)
{
    return new ui::TextFeildModifier(content, 6, ui::ColorRef::named(QStringLiteral("white")),
        ui::ColorRef::named(QStringLiteral("white")), ui::ColorRef::named(QStringLiteral("black")), 0,
        padding, false);
}

ui::SubheaderTitleView *header(const QString &title)
{
    return new ui::SubheaderTitleView(title, ui::textFont(ui::TextStyle::title3));
}

// A row that scrolls sideways without a bar; the ordinary wheel scrolls it too, so a mouse without
// a sideways wheel reaches the last chips.
class SidewaysScrollArea : public QScrollArea {
protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint delta = event->angleDelta();
        // Sideways movement, or none at all, is left to the base class; what remains is a purely
        // vertical turn.
        if (delta.x() != 0 || delta.y() == 0) {
            QScrollArea::wheelEvent(event);
            return;
        }
        QScrollBar *bar = horizontalScrollBar();
        // A turn down of -120 moves the row 60 to the right, a turn up moves it back. setValue()
        // keeps the result within the bar's range.
        bar->setValue(bar->value() - delta.y() / 2);
        // A row that fits has nothing to scroll, so the event is ignored and can go on to a
        // scrolling parent.
        event->setAccepted(bar->minimum() != bar->maximum());
    }
};

} // namespace

// The starting values go straight into the members, so building the view emits no change signal.
CurrencySymblowSettingView::CurrencySymblowSettingView(
    const QString &localSymbol, const QString &salesymbol, qint64 percition, QWidget *parent)
    : QWidget(parent)
    , m_localSymbol(localSymbol)
    , m_salesymbol(salesymbol)
    , m_percition(percition)
{
    setObjectName(QStringLiteral("CurrencySymblowSettingView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    column->addWidget(header(QStringLiteral("当前货币符")));
    auto *tiles = new QHBoxLayout;
    tiles->addStretch();
    // `value` is a reference to the member pointer: the lambda creates the label and stores it
    // there. refreshTiles() writes to the three labels unchecked, so it may run only after the
    // three tiles exist.
    const auto tile = [&](const QString &caption, QLabel *&value, const QString &name) {
        auto *content = new QWidget;
        auto *stack = new QVBoxLayout(content);
        stack->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(caption);
        label->setAlignment(Qt::AlignCenter);
        stack->addWidget(label);
        value = new QLabel;
        value->setObjectName(name);
        value->setFont(ui::textFont(ui::TextStyle::largeTitle));
        value->setAlignment(Qt::AlignCenter);
        stack->addWidget(value);
        // "位" comes from another font than the symbols; captions stay level when values differ in height.
        stack->addStretch();
        tiles->addWidget(framed(content, 10));
    };
    tile(QStringLiteral("本地/采购货币"), m_localValue, QStringLiteral("localTile"));
    tile(QStringLiteral("销售/记账货币"), m_saleValue, QStringLiteral("saleTile"));
    tile(QStringLiteral("记账精度"), m_precisionValue, QStringLiteral("precisionTile"));
    tiles->addStretch();
    column->addLayout(tiles);

    column->addWidget(header(QStringLiteral("更改本地货币符")));
    column->addWidget(chipRow(QStringLiteral("local"), AppSet::currencySymbols(),
        [this](const QString &symbol) { chooseSymbol(QStringLiteral("local"), symbol); }));
    column->addWidget(header(QStringLiteral("更改销售货币符")));
    column->addWidget(chipRow(QStringLiteral("sale"), AppSet::currencySymbols(),
        [this](const QString &symbol) { chooseSymbol(QStringLiteral("sale"), symbol); }));
    column->addWidget(header(QStringLiteral("更改记账精度")));
    column->addWidget(chipRow(QStringLiteral("precision"), {kWhole, kCents},
        [this](const QString &title) { choosePrecision(title); }));
    column->addStretch();
    refreshTiles();
}

// Builds one row of chips and calls `choose` with the title of the one clicked.
QWidget *CurrencySymblowSettingView::chipRow(
    const QString &row, const QStringList &titles, const std::function<void(const QString &)> &choose)
{
    auto *strip = new QWidget;
    auto *chips = new QHBoxLayout(strip);
    chips->setContentsMargins(0, 0, 0, 0);
    for (const QString &title : titles) {
        auto *label = new QLabel(title);
        label->setAlignment(Qt::AlignCenter);
        auto *chip = framed(label, 20);
        // The row's name keeps the object names apart where two rows offer the same symbol, as in
        // "local:" and "sale:" followed by it.
        chip->setObjectName(row + QLatin1Char(':') + title);
        chip->setCursor(Qt::PointingHandCursor);
        // Function and title are captured by value, because clicks come long after this method has
        // returned.
        connect(chip, &ui::Tappable::clicked, this, [choose, title] { choose(title); });
        chips->addWidget(chip);
    }
    chips->addStretch();
    // Ten symbols are wider than a sheet: the row scrolls sideways without showing a bar.
    auto *scroll = new SidewaysScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(strip);
    // The height is taken from the filled strip, so the chips have to be in it by now. With the
    // vertical bar off, a lower row would cut them.
    scroll->setFixedHeight(strip->sizeHint().height());
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns background filling on for the strip, so switching it off has to come after
    // that call.
    strip->setAutoFillBackground(false);
    return scroll;
}

// Setting the same symbol again does nothing, which also stops a loop with an owner that writes
// the signal's value back. The tiles are refreshed before the signal, so a receiver already reads
// the new text.
void CurrencySymblowSettingView::setLocalSymbol(const QString &symbol)
{
    if (m_localSymbol == symbol) return;
    m_localSymbol = symbol;
    refreshTiles();
    Q_EMIT localSymbolChanged(symbol);
}

void CurrencySymblowSettingView::setSalesymbol(const QString &symbol)
{
    if (m_salesymbol == symbol) return;
    m_salesymbol = symbol;
    refreshTiles();
    Q_EMIT salesymbolChanged(symbol);
}

// Takes numbers other than the 0 and 2 that the chips offer, and the tile shows them as they are.
void CurrencySymblowSettingView::setPercition(qint64 percition)
{
    if (m_percition == percition) return;
    m_percition = percition;
    refreshTiles();
    Q_EMIT percitionChanged(percition);
}

// "local" picks the local symbol; another kind, not just "sale", goes to the sale symbol.
void CurrencySymblowSettingView::chooseSymbol(const QString &kind, const QString &symbol)
{
    if (kind == QLatin1String("local"))
        setLocalSymbol(symbol);
    else
        setSalesymbol(symbol);
}

// "整数" stands for 0 decimals and "分位" for 2; a title that is neither changes nothing.
void CurrencySymblowSettingView::choosePrecision(const QString &title)
{
    if (title == kWhole)
        setPercition(0);
    else if (title == kCents)
        setPercition(2);
}

QString CurrencySymblowSettingView::localTileText() const
{
    return m_localValue->text();
}

QString CurrencySymblowSettingView::saleTileText() const
{
    return m_saleValue->text();
}

QString CurrencySymblowSettingView::precisionTileText() const
{
    return m_precisionValue->text();
}

// Writes the three tiles from the members, whichever of them changed; a precision of 2 reads "2位".
void CurrencySymblowSettingView::refreshTiles()
{
    m_localValue->setText(m_localSymbol);
    m_saleValue->setText(m_salesymbol);
    m_precisionValue->setText(QString::number(m_percition) + QStringLiteral("位"));
}

#include "moc_currencysymblowsettingview.cpp"
