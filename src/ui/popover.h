#pragma once

#include <QFrame>
#include <QPointer>

namespace ui {

// A frameless popup anchored to the control that opened it. Escape or a click outside closes it;
// `closed` reports every way it closes so the owner can reset its "open" state.
class Popover : public QFrame {
    Q_OBJECT
public:
    explicit Popover(QWidget *anchor);

    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    // Above the anchor (its arrow on the anchor's top edge), or below it when there is no room above;
    // always inside the anchor's window.
    void showAnchored();
    // Where a popover of \a size goes for \a anchor within \a area (global coordinates).
    static QRect placement(QSize size, QRect anchor, QRect area);

Q_SIGNALS:
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<QWidget> m_anchor;
    QWidget *m_content = nullptr;
};

} // namespace ui
