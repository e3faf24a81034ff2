/*
 * Measures, paints and hit-tests the tappable buttons, and builds the caption-and-value chips. The
 * painted buttons compute their size from the same font, padding and image size that their paint
 * code uses, so a change to one side needs the same change on the other. Button colours are held
 * as ColorRef and resolved while painting, which lets a colour scheme change be handled by a
 * repaint alone. The chips leave drawing to child labels in a layout, and the round buttons accept
 * hits by the circle they draw, not by their rectangle.
 */
#include "ui/buttons.h"

#include "ui/symbols.h"
#include "ui/textfit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

namespace ui {

// Picks a label colour that contrasts with the fill. Black and white swap within their own kind:
// system black gives system white, and named "black" gives named "white". Named "bg" gives named
// "black", and any other fill, such as system red, falls through to system black.
ColorRef button3LabelColor(const ColorRef &color)
{
    if (color == ColorRef::system(SystemColor::black)) return ColorRef::system(SystemColor::white);
    if (color == ColorRef::system(SystemColor::white)) return ColorRef::system(SystemColor::black);
    if (color == ColorRef::named(QStringLiteral("black"))) return ColorRef::named(QStringLiteral("white"));
    if (color == ColorRef::named(QStringLiteral("white"))) return ColorRef::named(QStringLiteral("black"));
    if (color == ColorRef::named(QStringLiteral("bg"))) return ColorRef::named(QStringLiteral("black"));
    return ColorRef::system(SystemColor::black);
}

namespace {

void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    // Keeps the radius between 0 and half the shorter side: a radius of 50 on a 100 by 20
    // rectangle becomes 10, which gives a pill shape.
    const qreal r = qBound<qreal>(0, radius, qMin(rect.width(), rect.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    painter.fillPath(path, color);
}

QLabel *captionLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(textFont(TextStyle::footnote));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, systemColor(SystemColor::gray));
    label->setPalette(pal);
    return label;
}

} // namespace

Button1::Button1(const QString &title, const ColorRef &color, QFont::Weight weight, QWidget *parent)
    : Tappable(parent)
    , m_title(title)
    , m_color(color)
    , m_weight(weight)
{
    setFont(textFont(TextStyle::subheadline));
    // m_color is resolved in paintEvent, so a repaint is enough to pick up the new scheme.
    connect(
        colorSchemeNotifier(), &ColorSchemeNotifier::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

QSize Button1::sizeHint() const
{
    // The weight is applied to a copy here and again in paintEvent. Measuring with the plain font
    // would leave a bold title too little room.
    QFont f = font();
    f.setWeight(m_weight);
    const QFontMetrics metrics(f);
    // Adds 16 on each side of the title and 8 above and below it, with a height of at least 32.
    return QSize(metrics.horizontalAdvance(m_title) + 32, qMax(32, metrics.height() + 16));
}

void Button1::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, QRectF(rect()), 8, m_color.resolve());
    QFont f = font();
    f.setWeight(m_weight);
    painter.setFont(f);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, m_title);
}

Button2::Button2(const QString &title, const ColorRef &color, QWidget *parent)
    : Button1(title, color, QFont::Bold, parent)
{
}

Button3::Button3(const QString &title, const ColorRef &color, qreal corner, const QIcon &image,
    qreal imageSize, bool imageNormal, QWidget *parent)
    : Tappable(parent)
    , m_title(title)
    , m_color(color)
    , m_corner(corner)
    , m_image(image)
    , m_imageSize(imageSize)
    , m_imageNormal(imageNormal)
{
    setFont(textFont(TextStyle::subheadline));
    connect(
        colorSchemeNotifier(), &ColorSchemeNotifier::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void Button3::setTitle(const QString &title)
{
    if (m_title == title) return;
    m_title = title;
    // The title's width is part of sizeHint, so the layout must ask again; a repaint alone would
    // keep the old width.
    updateGeometry();
    update();
}

void Button3::setLabelColor(const ColorRef &color)
{
    m_labelColor = color;
    update();
}

QSize Button3::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(m_title) + 32;
    int height = metrics.height() + 16;
    if (!m_image.isNull()) {
        // The extra 8 is the gap that paintEvent leaves between image and title. In height, the
        // same amount gives the image 4 above and below: an image of 30 asks for at least 38.
        width += qCeil(m_imageSize) + 8;
        height = qMax(height, qCeil(m_imageSize) + 8);
    }
    return QSize(width, qMax(36, height));
}

QPixmap Button3::imagePixmap() const
{
    // At least one pixel, so a tiny or zero image size still asks for a drawable pixmap.
    const int side = qMax(1, qRound(m_imageSize));
    const qreal dpr = devicePixelRatioF();
    QPixmap pixmap;
    // Symbols take the label colour as a symbol in the title's row would.
    if (!m_image.name().isEmpty() && hasSymbol(m_image.name()))
        pixmap = symbolPixmap(m_image.name(), side, labelColor().resolve(), dpr);
    else
        pixmap = m_image.pixmap(QSize(side, side), dpr);
    // In the dark scheme such an image has its colours inverted while its alpha is kept. ARGB32
    // holds colours not multiplied by alpha, so half-transparent pixels invert correctly too. The
    // pixel ratio is then set again so that the picture keeps its logical size.
    if (m_imageNormal && colorScheme() == ColorScheme::Dark) {
        QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        image.invertPixels(QImage::InvertRgb);
        pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(dpr);
    }
    return pixmap;
}

void Button3::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The frame is painted in two parts: its background first, then the button's own fill set in
    // by 1.25, the image and title, and last the outline, so that nothing covers it.
    const FrameStyle frame = FrameStyle::picker(
        6, ColorRef::named(QStringLiteral("bg")), ColorRef::named(QStringLiteral("bg")), labelColor(), 0);
    paintFrameBackground(painter, QRectF(rect()), frame);
    fillRounded(painter, QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), m_corner, m_color.resolve());

    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(m_title);
    const bool hasImage = !m_image.isNull();
    // The gap is needed only between an image and a title; with either one alone it would push the
    // content off centre.
    const int spacing = hasImage && !m_title.isEmpty() ? 8 : 0;
    const int imageSide = hasImage ? qRound(m_imageSize) : 0;
    const int total = imageSide + spacing + textWidth;
    // Centres image, gap and title as one block. At width 100 with an image of 16 and a title of
    // 40, the total is 64, the image starts at 18 and the title at 42.
    int x = (width() - total) / 2;
    if (hasImage) {
        painter.drawPixmap(QPointF(x, (height() - imageSide) / 2.0), imagePixmap());
        x += imageSide + spacing;
    }
    painter.setFont(font());
    painter.setPen(labelColor().resolve());
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    paintFrameOutline(painter, QRectF(rect()), frame);
}

namespace {

// A chip's value: whole unless its chip lets it shorten; a figure may still be set smaller.
class ChipValue : public ElidedLabel {
public:
    // Keeps a reference to the caller's flag, not a copy, so a later change is seen at the next
    // size query. The flag must outlive this label, and a temporary must not be passed.
    ChipValue(const QString &text, const bool &mayShorten)
        : ElidedLabel(text)
        , m_mayShorten(mayShorten)
    {
    }

    QSize minimumSizeHint() const override
    {
        // Otherwise the minimum width equals the preferred width, so a layout respecting it cannot
        // squeeze the value into an ellipsis.
        if (m_mayShorten || isFigureText(fullText())) return ElidedLabel::minimumSizeHint();
        return QSize(sizeHint().width(), ElidedLabel::minimumSizeHint().height());
    }

private:
    const bool &m_mayShorten;
};

} // namespace

FakeButton::FakeButton(const QString &lable, const QString &value, QWidget *parent)
    : PickerModifier1(new QWidget, parent)
{
    auto *row = new QHBoxLayout(content());
    // A little room after the value, so a chip at its least width does not end on its last character.
    row->setContentsMargins(0, 6, 8, 6);
    auto *caption = captionLabel(lable);
    caption->setContentsMargins(13, 0, 0, 0);
    // Passes the member itself, since the label goes on reading it after construction.
    m_value = new ChipValue(value, m_valueMayShorten);
    m_value->setAlignment(Qt::AlignCenter);
    row->addWidget(caption);
    row->addWidget(m_value, 1);
}

void FakeButton::setValue(const QString &value)
{
    m_value->setText(value);
}

QString FakeButton::value() const
{
    return m_value->fullText();
}

void FakeButton::setValueMayShorten(bool may)
{
    if (m_valueMayShorten == may) return;
    m_valueMayShorten = may;
    // The label reads the flag by reference and cannot notice the change itself; this makes the
    // layout drop its cached minimum width and ask again.
    m_value->updateGeometry();
}

FakeButton2::FakeButton2(const QString &lable, const QString &value, QWidget *parent)
    : PickerModifier1(new QWidget, parent)
{
    auto *column = new QVBoxLayout(content());
    column->setContentsMargins(6, 6, 6, 6);
    auto *caption = captionLabel(lable);
    caption->setAlignment(Qt::AlignHCenter);
    m_value = new QLabel(value);
    m_value->setAlignment(Qt::AlignHCenter);
    // A long value wraps onto further lines under the caption instead of being shortened.
    m_value->setWordWrap(true);
    column->addWidget(caption);
    column->addWidget(m_value);
}

void FakeButton2::setValue(const QString &value)
{
    m_value->setText(value);
}

QString FakeButton2::value() const
{
    return m_value->text();
}

ClosebuttonView::ClosebuttonView(const QFont &font, QWidget *parent)
    : Tappable(parent)
{
    // A mark alone says nothing to a screen reader or a hovering pointer.
    setToolTip(QStringLiteral("关闭"));
    setAccessibleName(QStringLiteral("关闭"));
    setFont(font);
    // The widget may stretch across a row, while markRect keeps the mark at its right end.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QRectF ClosebuttonView::markRect() const
{
    // With a 20-pixel font in a 200 by 24 widget the side is 22 and the mark starts at (178, 1). A
    // lower widget shrinks the mark to its height.
    const qreal side = qMin<qreal>(QFontInfo(font()).pixelSize() + 2, height());
    return QRectF(width() - side, (height() - side) / 2, side, side);
}

bool ClosebuttonView::hitTest(const QPointF &point) const
{
    // The circle inscribed in the mark shrunk by 2 on every side.
    const QRectF circle = markRect().adjusted(2, 2, -2, -2);
    // Compares squared distances, which avoids a square root. For a mark of 22 the radius is 9, so
    // the empty stretch to its left does not count as a hit.
    const QPointF d = point - circle.center();
    return d.x() * d.x() + d.y() * d.y() <= (circle.width() / 2) * (circle.width() / 2);
}

QSize ClosebuttonView::sizeHint() const
{
    const int side = QFontInfo(font()).pixelSize() + 2;
    return QSize(side, side);
}

void ClosebuttonView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Must stay the same inset as in hitTest, or the visible disc and the area that responds would
    // differ.
    const QRectF circle = markRect().adjusted(2, 2, -2, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(systemColor(SystemColor::white));
    painter.drawEllipse(circle);
    // The mark fills the white disc, so the square corners of the backdrop never show.
    const int side = qMax(1, qFloor(circle.width()));
    painter.drawPixmap(circle.topLeft(),
        symbolPixmap(
            QStringLiteral("xmark.circle"), side, systemColor(SystemColor::gray), devicePixelRatioF()));
}

QString symbolButtonLabel(const QString &image)
{
    static const QMap<QString, QString> labels {{QStringLiteral("xmark"), QStringLiteral("关闭")},
        {QStringLiteral("checkmark"), QStringLiteral("确认")},
        {QStringLiteral("plus"), QStringLiteral("添加")},
        {QStringLiteral("gearshape.fill"), QStringLiteral("设置")},
        {QStringLiteral("note.text.badge.plus"), QStringLiteral("添加")}};
    // A symbol not in the table gives an empty string, which leaves the button without a tooltip
    // or a spoken name until the caller sets them.
    return labels.value(image);
}

CircleButton::CircleButton(const QString &image, QWidget *parent)
    : Tappable(parent)
    , m_image(image)
{
    // A symbol alone is named for a hovering pointer and a screen reader; a caller may say more.
    setToolTip(symbolButtonLabel(image));
    setAccessibleName(symbolButtonLabel(image));
    connect(
        colorSchemeNotifier(), &ColorSchemeNotifier::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

bool CircleButton::hitTest(const QPointF &point) const
{
    const QRectF r(rect());
    // The largest circle that fits: a 40 by 30 button responds within 15 of its centre, matching
    // the disc painted below.
    const qreal radius = qMin(r.width(), r.height()) / 2;
    const QPointF d = point - r.center();
    return d.x() * d.x() + d.y() * d.y() <= radius * radius;
}

QSize CircleButton::sizeHint() const
{
    // Twice the font's pixel size plus 4, so a 13-pixel font gives a 30-pixel circle.
    const int side = QFontInfo(font()).pixelSize() * 2 + 4;
    return QSize(side, side);
}

void CircleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const qreal side = qMin(r.width(), r.height());
    const QRectF circle(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(namedColor(u"black"));
    painter.drawEllipse(circle);
    // The symbol takes the font's size but at most 70 percent of the disc. With a 13-pixel font it
    // is 13 on a disc of 30, and 11 when the button is squeezed to 16.
    const int symbol = qMin(QFontInfo(font()).pixelSize(), qFloor(side * 0.7));
    painter.drawPixmap(QPointF(circle.center().x() - symbol / 2.0, circle.center().y() - symbol / 2.0),
        symbolPixmap(m_image, symbol, namedColor(u"white"), devicePixelRatioF()));
}

} // namespace ui

#include "moc_buttons.cpp"
