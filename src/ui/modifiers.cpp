/*
 * Draws the framed look of fields and pickers in two layers: a FramedBox paints the fill behind
 * its content, and a child widget stacked on top paints the gradient outline. Both derive the same
 * inset rectangle and corner radius from the widget's bounds, so their edges match. Colours are
 * resolved while painting, except the text colour, which is copied into the palette on each scheme
 * change. The rest turns presses into clicks, masks windows to rounded corners and blocks input
 * with a cover and event filters.
 */
#include "ui/modifiers.h"

#include <QApplication>
#include <QBitmap>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

void Tappable::mousePressEvent(QMouseEvent *event)
{
    // Without a listener the click goes on to the parent, as on a view without a tap of its own.
    static const QMetaMethod clickedSignal = QMetaMethod::fromSignal(&Tappable::clicked);
    // Accepting the press makes this widget grab the mouse, so the matching release arrives here
    // even when the pointer has left it.
    if (event->button() == Qt::LeftButton && isSignalConnected(clickedSignal) && hitTest(event->position())) {
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void Tappable::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before the emit, so a listener running its own event loop meets no stale press. Any
    // button's release ends the press: left down, right up, left up gives no click.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (wasPressed && event->button() == Qt::LeftButton) {
        event->accept();
        // Letting go outside the shape cancels the click, though the release is still consumed.
        if (hitTest(event->position())) Q_EMIT clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

FrameStyle FrameStyle::picker(
    qreal roundedCornes, ColorRef startColor, ColorRef endColor, ColorRef textColor, qreal shadow)
{
    FrameStyle style;
    style.roundedCornes = roundedCornes;
    style.startColor = std::move(startColor);
    style.endColor = std::move(endColor);
    style.textColor = std::move(textColor);
    style.shadow = shadow;
    return style;
}

FrameStyle FrameStyle::textField(qreal roundedCornes, ColorRef startColor, ColorRef endColor,
    ColorRef textColor, qreal shadow, qreal padding, bool checkout)
{
    FrameStyle style
        = picker(roundedCornes, std::move(startColor), std::move(endColor), std::move(textColor), shadow);
    style.gradientFill = true;
    style.padding = padding;
    style.font = checkout ? TextStyle::caption : TextStyle::subheadline;
    return style;
}

FrameStyle FrameStyle::standardPicker()
{
    return picker(6, ColorRef::named(QStringLiteral("bg")), ColorRef::named(QStringLiteral("bg")),
        ColorRef::named(QStringLiteral("black")), 0);
}

namespace {

QLinearGradient diagonalGradient(const QRectF &rect, const FrameStyle &style)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, style.startColor.resolve());
    gradient.setColorAt(1, style.endColor.resolve());
    return gradient;
}

QRectF frameRect(const QRectF &rect)
{
    // Half the pen falls outside the path it follows. With an inset of 1.25, a 100 by 40 widget
    // gets a 97.5 by 37.5 frame and its outline ends at the bounds instead of being clipped.
    const qreal inset = kFrameOutlineWidth / 2;
    return rect.adjusted(inset, inset, -inset, -inset);
}

qreal cornerRadius(const QRectF &rect, qreal radius)
{
    // At most half the shorter side: a 97.5 by 37.5 frame asked for 30 gets 18.75. A negative
    // radius gives 0.
    return qBound<qreal>(0, radius, qMin(rect.width(), rect.height()) / 2);
}

// Draws the outline above the content, which paints after its parent.
class FrameOutline : public QWidget {
public:
    FrameOutline(QWidget *parent, const FrameStyle &style)
        : QWidget(parent)
        , m_style(style)
    {
        // The outline widget covers the whole box, so it must let the mouse through to the content
        // and paint no background over it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintFrameOutline(painter, QRectF(rect()), m_style);
    }

private:
    FrameStyle m_style;
};

} // namespace

void paintFrameBackground(QPainter &painter, const QRectF &rect, const FrameStyle &style)
{
    const QRectF r = frameRect(rect);
    const qreal radius = cornerRadius(r, style.roundedCornes);
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (style.gradientFill)
        painter.fillPath(shape, diagonalGradient(r, style));
    else
        painter.fillPath(shape, namedColor(u"bg"));
    painter.restore();
}

void paintRoundedFill(QWidget *widget, qreal radius, const QColor &color)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(widget->rect()), radius, radius);
    painter.fillPath(shape, color);
}

namespace {

// Renews the mask on each resize: a mask is a fixed set of pixels, and one made for a smaller size
// would cut off what the window gains. The window owns this object.
class CornerMask : public QObject {
public:
    CornerMask(QWidget *window, qreal radius)
        : QObject(window)
        , m_radius(radius)
    {
        window->installEventFilter(this);
        apply(window);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) apply(static_cast<QWidget *>(watched));
        return false;
    }

private:
    void apply(QWidget *window) const { window->setMask(roundedRegion(window->size(), m_radius)); }

    qreal m_radius;
};

} // namespace

QRegion roundedRegion(const QSize &size, qreal radius)
{
    // Pixels in color1 become the region, pixels in color0 stay outside. A mask knows no partly
    // covered pixels, so antialiasing stays off.
    QBitmap bitmap(size);
    bitmap.fill(Qt::color0);
    QPainter painter(&bitmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    painter.end();
    return QRegion(bitmap);
}

void roundWindowCorners(QWidget *window, qreal radius)
{
    new CornerMask(window, radius);
}

void paintFrameOutline(QPainter &painter, const QRectF &rect, const FrameStyle &style)
{
    const QRectF r = frameRect(rect);
    const qreal radius = cornerRadius(r, style.roundedCornes);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QBrush(diagonalGradient(r, style)), kFrameOutlineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(r, radius, radius);
    painter.restore();
}

FramedBox::FramedBox(QWidget *content, const FrameStyle &style, QWidget *parent)
    : Tappable(parent)
    , m_content(content)
    , m_style(style)
{
    auto *layout = new QVBoxLayout(this);
    // Reaches from the bounds to the frame's edge plus the padding, in whole pixels: padding 0
    // gives 1 (from 1.25), padding 10 gives 11 (from 11.25).
    const int margin = qRound(style.padding + kFrameOutlineWidth / 2);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    // The layout reparents the content to this box; null gives an empty frame.
    if (content) layout->addWidget(content);
    setFont(textFont(style.font));
    applyColors();
    connect(colorSchemeNotifier(), &ColorSchemeNotifier::colorSchemeChanged, this, [this] {
        applyColors();
        update();
    });
    // Made after the content and left out of the layout, so it stacks on top and spans the box;
    // resizeEvent sets its size.
    m_outline = new FrameOutline(this, style);
    m_outline->raise();
    if (style.shadow > 0) {
        auto *effect = new QGraphicsDropShadowEffect(this);
        effect->setColor(QColor(0, 0, 0, qRound(0.33 * 255)));
        // A shadow of 4 gets a blur radius of 8, with no offset, so it spreads evenly on all
        // sides.
        effect->setBlurRadius(style.shadow * 2);
        effect->setOffset(0, 0);
        setGraphicsEffect(effect);
    }
}

// The palette holds plain colours, so the resolved text colour must be written again when the
// scheme changes. The Disabled group is left as it is.
void FramedBox::applyColors()
{
    QPalette pal = palette();
    const QColor text = m_style.textColor.resolve();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Active, role, text);
        pal.setColor(QPalette::Inactive, role, text);
    }
    setPalette(pal);
}

void FramedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrameBackground(painter, QRectF(rect()), m_style);
}

void FramedBox::resizeEvent(QResizeEvent *event)
{
    Tappable::resizeEvent(event);
    m_outline->setGeometry(rect());
    m_outline->raise();
}

PickerModifier1::PickerModifier1(QWidget *content, qreal roundedCornes, ColorRef startColor,
    ColorRef endColor, ColorRef textColor, qreal shadow, QWidget *parent)
    : FramedBox(content,
        FrameStyle::picker(
            roundedCornes, std::move(startColor), std::move(endColor), std::move(textColor), shadow),
        parent)
{
}

PickerModifier1::PickerModifier1(QWidget *content, QWidget *parent)
    : FramedBox(content, FrameStyle::standardPicker(), parent)
{
}

Divider::Divider(const ColorRef &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_color.resolve());
}

TextFeildModifier::TextFeildModifier(QWidget *content, qreal roundedCornes, ColorRef startColor,
    ColorRef endColor, ColorRef textColor, qreal shadow, qreal padding, bool checkout, QWidget *parent)
    : FramedBox(content,
        FrameStyle::textField(roundedCornes, std::move(startColor), std::move(endColor), std::move(textColor),
            shadow, padding, checkout),
        parent)
{
}

namespace {

// A child of the target above its content, so the mouse reaches it first; with NoFocus set, a
// click on it moves no focus.
class TapCover : public QWidget {
public:
    explicit TapCover(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ColorRef::named(QStringLiteral("bg")).resolve(0.01));
    }
    // Swallows every click so nothing reaches the content below.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
};

} // namespace

DisableTapOrEditing::DisableTapOrEditing(QWidget *target, bool validate)
    : QObject(target)
    , m_target(target)
{
    m_cover = new TapCover(target);
    m_cover->hide();
    target->installEventFilter(this);
    setValidate(validate);
}

void DisableTapOrEditing::setValidate(bool validate)
{
    if (!m_target) return;
    m_validate = validate;
    m_cover->setGeometry(m_target->rect());
    m_cover->setVisible(validate);
    if (validate) {
        m_cover->raise();
        // Typing into a field that already had the focus must stop as well.
        if (QWidget *focus = QApplication::focusWidget(); focus && m_target->isAncestorOf(focus))
            focus->clearFocus();
        // Key events go to the focused child first, past the target's own filter, so the whole
        // application is watched while the cover is on. Repeated installs leave one entry.
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

// Serves two registrations: on the target it keeps the cover sized and on top, on the application
// it drops keyboard input for the target's descendants. Returning true drops an event.
bool DisableTapOrEditing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        // A child added later stacks above the cover, so the cover is raised over it.
        if (event->type() == QEvent::Resize)
            m_cover->setGeometry(m_target->rect());
        else if (event->type() == QEvent::ChildAdded && m_validate)
            m_cover->raise();
        return false;
    }
    if (!m_validate || !m_target) return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::ShortcutOverride:
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && m_target->isAncestorOf(widget))
            return true;
        break;
    case QEvent::FocusIn:
        // A covered field gives the focus back right away, so no caret shows in it.
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && m_target->isAncestorOf(widget)) {
            QPointer<QWidget> focused(widget);
            // Runs after the focus change under way has finished. It then acts only if the widget
            // still lives, the cover is still on and the focus is still there.
            QTimer::singleShot(0, widget, [focused, this] {
                if (focused && m_validate && focused->hasFocus()) focused->clearFocus();
            });
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace ui

#include "moc_modifiers.cpp"
