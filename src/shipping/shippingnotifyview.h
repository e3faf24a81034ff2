#pragma once

#include "model/clientrecords.h"
#include "model/orderrecords.h"

#include <QImage>
#include <QWidget>

class Session;

// The arrival notice of one line item for its client: the notice day and team, the goods, the
// picture, the receiving address and the note, saved as a JPEG for the client. Emits `finished` when
// closed or saved.
class ShippingNotifyView : public QWidget {
    Q_OBJECT
public:
    ShippingNotifyView(Session &session, OrderLineItem lineitem, ClientAddress address, QImage img,
        QString note, QWidget *parent = nullptr);

    QWidget *card() const { return m_card; }
    // The card alone as a picture, on white.
    QImage noticeImage() const;
    // Asks where to save, then writes.
    void saveNoticeImage();
    // Writes the JPEG to \a path; then copies the address, says so and finishes. False when the
    // picture cannot be made or written.
    bool writeNoticeImage(const QString &path);

Q_SIGNALS:
    void finished();

private:
    QWidget *buildCard();

    Session &m_session;
    OrderLineItem m_lineitem;
    ClientAddress m_address;
    QImage m_img;
    QString m_note;
    QWidget *m_card;
};
