#pragma once

#include "ui/modifiers.h"

#include <QString>

// The report editor's chip: a rounded "bg" face with its title and, when marked, a green dot in the
// top trailing corner. Screens connect `clicked`.
class SelectebleButton : public ui::Tappable {
    Q_OBJECT
public:
    explicit SelectebleButton(const QString &title, bool showDot = false, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool showDot() const { return m_showDot; }
    void setShowDot(bool show);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    bool m_showDot;
};

class QPainter;

// Draws a chip into `rect`; shared by the button and the option lists' delegate.
void paintSelectableChip(
    QPainter &painter, const QRectF &rect, const QString &title, bool showDot, const QFont &font);
