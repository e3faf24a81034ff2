#pragma once

#include "model/orderrecords.h"

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>

class Session;

// The boutique request card of one line item: brand, date, cost, size and reference, the picture
// under the stamp of the request kind, and the request line with the team's name. A swipe left or
// right changes the kind; "保存预报图片" saves the card alone as a JPEG where the user chooses.
class BoutiqueSingleOrderView : public QWidget {
    Q_OBJECT
public:
    BoutiqueSingleOrderView(Session &session, const OrderLineItem &lineItem, const QImage &img,
        int tellState = 3, QWidget *parent = nullptr);

    int tellState() const { return m_tellState; }
    void setTellState(int state);
    // A horizontal drag of `dx` points ended.
    void swipe(qreal dx);
    // The card alone as a picture.
    QImage cardImage() const;
    QString proposedFileName() const;
    // Asks where to save (the session's save panel unless `choose` is given), writes, closes; true when a
    // file was written.
    using PathChooser = std::function<std::optional<QString>(const QString &suggestedName)>;
    bool save(const PathChooser &choose = {});
    QWidget *card() const { return m_card; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class BoutiqueCard;
    Session &m_session;
    OrderLineItem m_lineItem;
    QImage m_img;
    int m_tellState;
    QPoint m_pressed;
    QWidget *m_card;
};
