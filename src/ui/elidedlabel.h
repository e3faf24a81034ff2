#pragma once

#include "ui/figurelabel.h"

#include <QString>

namespace ui {

// One line of text in a space of fixed or limited width, such as a name: as much of it as fits, ended
// by "…" when cut, with the whole text as its tooltip. It asks for the whole text's width and takes
// less without pushing its neighbours or the window wider. A figure is never cut: it is set in smaller
// type instead, as a FigureLabel sets it.
class ElidedLabel : public FigureLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);

    void setText(const QString &text);
    QString fullText() const { return m_text; }
    bool isElided() const { return QLabel::text() != m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_text;
    bool m_figure = false;
};

} // namespace ui
