#pragma once

#include "maintenance/data/supportrules.h"
#include "model/result.h"

#include <QObject>
#include <qcoro/qcorotask.h>

class FirestoreManager;

// The maintenance area's data: the support page's key and ticket. Made once by the composition
// root over the store.
class MaintenanceData : public QObject {
    Q_OBJECT
public:
    explicit MaintenanceData(FirestoreManager &store, QObject *parent = nullptr);

    // The team's support key as the team record holds it; empty while it has none.
    QString supportKey() const;
    // Makes the team's key, stores it in the team's document and puts it on the team record; the
    // database's refusal when it cannot be stored.
    Result<QString> makeSupportKey();
    // Sends the ticket; true when the backend took it.
    QCoro::Task<support::TicketOutcome> sendTicket(support::Form form, bool sendWithTechKey);
    // The maker's download page, which is the backend's base address.
    QString downloadPage() const;
    // The customer-service chat, opened in the browser.
    QString chatPage() const;
    // The version gate found a newer published version.
    bool newVersionAvailable() const;

Q_SIGNALS:
    void newVersionAvailableChanged();

private:
    FirestoreManager &m_store;
};
