#pragma once

#include "ui/colors.h"
#include "ui/elidedlabel.h"
#include "ui/modifiers.h"

#include <QFont>
#include <QIcon>
#include <QString>
#include <optional>

class QLabel;

namespace ui {

// Button faces and label chips. None has an action of its own: screens connect `clicked`.

// The label colour Button3 picks for its fill; colours outside the table get system black.
ColorRef button3LabelColor(const ColorRef &color);

// Filled rounded face (corner 8) with a title in the given weight; the text colour is inherited.
class Button1 : public Tappable {
    Q_OBJECT
public:
    Button1(const QString &title, const ColorRef &color, QFont::Weight weight, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

    QString m_title;
    ColorRef m_color;
    QFont::Weight m_weight;
};

// As Button1 with a bold title.
class Button2 : public Button1 {
    Q_OBJECT
public:
    Button2(const QString &title, const ColorRef &color, QWidget *parent = nullptr);
};

// The standard button: a filled rounded face, an optional leading image and a title whose colour
// follows the fill. Symbol icons are drawn in that label colour; with `imageNormal` the image is
// colour-inverted in the dark scheme.
class Button3 : public Tappable {
    Q_OBJECT
public:
    Button3(const QString &title, const ColorRef &color, qreal corner = 12, const QIcon &image = QIcon(),
        qreal imageSize = 30, bool imageNormal = true, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    ColorRef labelColor() const { return m_labelColor ? *m_labelColor : button3LabelColor(m_color); }
    // A title colour of its own instead of the one that follows the fill (red "登出").
    void setLabelColor(const ColorRef &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap imagePixmap() const;

    QString m_title;
    ColorRef m_color;
    std::optional<ColorRef> m_labelColor;
    qreal m_corner;
    QIcon m_image;
    qreal m_imageSize;
    bool m_imageNormal;
};

// A caption and a value that look like a chip: caption in grey at the leading edge, value centred
// in the space to its right. The chip asks for its whole value (a figure at least in smaller type),
// so a choice is never cut; a free text such as an address may be cut with "…" where the row is short
// (`valueMayShorten`), its tooltip then the whole text.
class FakeButton : public PickerModifier1 {
    Q_OBJECT
    Q_PROPERTY(bool valueMayShorten READ valueMayShorten WRITE setValueMayShorten)
public:
    FakeButton(const QString &lable, const QString &value, QWidget *parent = nullptr);

    void setValue(const QString &value);
    QString value() const;
    bool valueMayShorten() const { return m_valueMayShorten; }
    void setValueMayShorten(bool may);
    // The value as shown, e.g. for chips whose figures shrink together.
    ElidedLabel *valueLabel() const { return m_value; }

private:
    ElidedLabel *m_value;
    bool m_valueMayShorten = false;
};

// Caption above a centred, wrapping value.
class FakeButton2 : public PickerModifier1 {
    Q_OBJECT
public:
    FakeButton2(const QString &lable, const QString &value, QWidget *parent = nullptr);

    void setValue(const QString &value);
    QString value() const;

private:
    QLabel *m_value;
};

// The close mark at the trailing end of the available width; only the mark takes clicks.
class ClosebuttonView : public Tappable {
    Q_OBJECT
public:
    explicit ClosebuttonView(const QFont &font, QWidget *parent = nullptr);

    QRectF markRect() const;
    bool hitTest(const QPointF &point) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// What a symbol button does, in words ("xmark" → "关闭"); empty for a symbol without a fixed meaning.
QString symbolButtonLabel(const QString &image);

// A circular symbol button: white symbol on the named colour "black"; corners do not take clicks.
// Its tool tip and accessible name say what the symbol does.
class CircleButton : public Tappable {
    Q_OBJECT
public:
    explicit CircleButton(const QString &image, QWidget *parent = nullptr);

    bool hitTest(const QPointF &point) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_image;
};

} // namespace ui
