#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>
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

    // Figures read together, such as a column of tiles: each is drawn in the type in which every one
    // of them fits its own label, so none looks larger than its neighbours. Their texts are best set
    // together, as a label is drawn again only when its own text or size changes.
    static void shrinkTogether(const QList<FigureLabel *> &labels);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The width around the text: frame, margins and the label's margin.
    int roomAroundText() const;

private:
    QFont fittedHere(const QString &text) const;

    QList<QPointer<FigureLabel>> m_together;
};

} // namespace ui
