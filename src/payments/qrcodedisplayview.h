#pragma once

#include "model/decimal.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class Session;

// The payment card: the provider's mark, the code, the amount, the minutes left to pay and the
// team's name, on the colour of its theme inside a black outline.
class QRPayCard : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QImage img;
        Decimal amount;
        qint64 minutesLeft = 0;
        QString teamName;
        int tellState = 0;
    };

    explicit QRPayCard(const Content &content, QWidget *parent = nullptr);
    void setContent(const Content &content);
    const Content &content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Content m_content;
    QLabel *m_code;
    QLabel *m_amount;
    QLabel *m_minutes;
    QLabel *m_team;
};

// The page that presents one payment code to the client: the card beside "关闭" and
// "保存收款二维码". A horizontal drag of more than 50 points switches the card's colour theme; saving
// writes the card as a JPEG where the user chooses.
class QRCodeDisplayView : public QWidget {
    Q_OBJECT
public:
    // Asks where to save; none when cancelled. The session's save panel unless a test puts its own in
    // place.
    using PathChooser = std::function<std::optional<QString>(const QString &suggestedName)>;

    QRCodeDisplayView(Session &session, qint64 expire, const Decimal &amount, const QImage &img,
        int tellState = 0, QWidget *parent = nullptr);

    int tellState() const { return m_tellState; }
    void setTellState(int state);
    void drag(qreal dx);
    QRPayCard *card() const { return m_card; }
    // The card built afresh from the current state, as it is saved.
    std::optional<QImage> cardImage() const;
    void setPathChooser(PathChooser chooser) { m_choose = std::move(chooser); }
    // Snapshot, JPEG, save panel, write; a written file closes the page. True when written.
    bool save();

Q_SIGNALS:
    void dismissRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QRPayCard::Content content() const;

    Session &m_session;
    qint64 m_expire;
    Decimal m_amount;
    QImage m_img;
    int m_tellState;
    QRPayCard *m_card;
    PathChooser m_choose;
    QPointF m_pressed;
};
