#pragma once

#include <QLabel>
#include <QString>

namespace ui {

// A figure on one line, such as an amount on a tile: drawn in the largest type, up to the label's
// font, that fits its width, so it is never cut. It asks for the whole figure's width, and at least
// for its width in the smallest type a layout should leave it.
class FigureLabel : public QLabel {
    Q_OBJECT
public:
    explicit FigureLabel(const QString &text = QString(), QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The type the text is drawn in at the label's width.
    QFont shownFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The width around the text: frame, margins and the label's margin.
    int roomAroundText() const;
};

} // namespace ui
