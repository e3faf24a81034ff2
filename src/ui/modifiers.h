#pragma once

#include "ui/colors.h"
#include "ui/style.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

class QPainter;

namespace ui {

// A widget that reports a single click (press and release inside its shape). It draws no pressed
// or hover state: screens use `clicked` the way they would attach a tap to a view. While nothing
// listens to `clicked`, clicks pass on to the parent.
class Tappable : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Whether a point (in widget coordinates) belongs to the clickable shape.
    virtual bool hitTest(const QPointF &point) const { return rect().contains(point.toPoint()); }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

// The framed look shared by fields, chips and pickers.
struct FrameStyle {
    qreal roundedCornes = 6;
    ColorRef startColor = ColorRef::named(QStringLiteral("bg"));
    ColorRef endColor = ColorRef::named(QStringLiteral("bg"));
    ColorRef textColor = ColorRef::named(QStringLiteral("black"));
    qreal shadow = 0;
    // false: filled with the named colour "bg" (PickerModifier1); true: the start-to-end gradient.
    bool gradientFill = false;
    qreal padding = 0;
    TextStyle font = TextStyle::subheadline;

    static FrameStyle picker(
        qreal roundedCornes, ColorRef startColor, ColorRef endColor, ColorRef textColor, qreal shadow);
    static FrameStyle textField(qreal roundedCornes, ColorRef startColor, ColorRef endColor,
        ColorRef textColor, qreal shadow, qreal padding, bool checkout);
    // The values nearly every chip and field uses: corners 6, "bg" to "bg", text "black", no shadow.
    static FrameStyle standardPicker();
};

// Width of the gradient outline.
inline constexpr qreal kFrameOutlineWidth = 2.5;

// The outline is centred on the frame's edge; the frame is drawn inside `rect` shrunk by half of it.
void paintFrameBackground(QPainter &painter, const QRectF &rect, const FrameStyle &style);
// Fills the whole of \a widget, its corners rounded by \a radius: the face of sheets, cards and lists.
// For use in the widget's paintEvent.
void paintRoundedFill(QWidget *widget, qreal radius, const QColor &color);
// Clips a frameless sheet to its rounded face, so its corners stay see-through also where no
// compositor draws translucent windows (they would show black there).
void roundWindowCorners(QWidget *window, qreal radius);
// The area of a rectangle of \a size with corners rounded by \a radius, for a window's mask.
QRegion roundedRegion(const QSize &size, qreal radius);
void paintFrameOutline(QPainter &painter, const QRectF &rect, const FrameStyle &style);

// Holds one content widget inside the framed look: background, rounded corners, gradient outline
// over the content, foreground colour and font inherited by the content, optional soft shadow.
class FramedBox : public Tappable {
    Q_OBJECT
public:
    FramedBox(QWidget *content, const FrameStyle &style, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    const FrameStyle &frameStyle() const { return m_style; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyColors();

    QPointer<QWidget> m_content;
    FrameStyle m_style;
    QWidget *m_outline = nullptr;
};

// The framed look on a fill of the named colour "bg", with no padding.
class PickerModifier1 : public FramedBox {
    Q_OBJECT
public:
    PickerModifier1(QWidget *content, qreal roundedCornes, ColorRef startColor, ColorRef endColor,
        ColorRef textColor, qreal shadow, QWidget *parent = nullptr);
    // The standard values: corners 6, "bg" to "bg", text "black", no shadow.
    explicit PickerModifier1(QWidget *content, QWidget *parent = nullptr);
};

// The framed look on a diagonal gradient with inner padding; `checkout` picks the caption font.
class TextFeildModifier : public FramedBox {
    Q_OBJECT
public:
    TextFeildModifier(QWidget *content, qreal roundedCornes, ColorRef startColor, ColorRef endColor,
        ColorRef textColor, qreal shadow, qreal padding, bool checkout, QWidget *parent = nullptr);
};

// A one-point line in a named colour, resolved when drawn.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(const ColorRef &color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColorRef m_color;
};

// Lays an almost invisible cover over `target` while `validate` holds: the content still shows
// but takes no clicks and no typing.
class DisableTapOrEditing : public QObject {
    Q_OBJECT
public:
    DisableTapOrEditing(QWidget *target, bool validate);

    bool validate() const { return m_validate; }
    void setValidate(bool validate);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_target;
    QWidget *m_cover = nullptr;
    bool m_validate = false;
};

} // namespace ui
