/*
 * Declares an observable store of clients, their sums and a toast. The three are properties whose
 * setters send their own signal and then the general one; the team is plain state, set together
 * with the removal of the listener.
 */
#pragma once

#include "model/clientrecords.h"
#include "model/teamrecords.h"
#include "model/toast.h"
#include "platform/docdb/listener.h"
#include "store/storecontext.h"

#include <QObject>
#include <optional>

// The team's client book.
class ClientModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Client> clientList READ clientList WRITE setClientList NOTIFY clientListChanged)
    Q_PROPERTY(Toast showToast READ showToast WRITE setShowToast NOTIFY showToastChanged)
    Q_PROPERTY(QList<ClientFinance> clientSumData READ clientSumData WRITE setClientSumData NOTIFY
            clientSumDataChanged)
public:
    // Takes the team cached under "team" and the sums cached under "clientSum".
    explicit ClientModel(const StoreContext &context, QObject *parent = nullptr);

    // The getters hand out references to the members: copy a list that must survive the next
    // setter call.
    const QList<Client> &clientList() const { return m_clientList; }
    void setClientList(const QList<Client> &clients);
    const Toast &showToast() const { return m_showToast; }
    void setShowToast(const Toast &toast);
    const QList<ClientFinance> &clientSumData() const { return m_clientSumData; }
    void setClientSumData(const QList<ClientFinance> &sums);
    const AppTeam &team() const { return m_team; }

    // Sends no signal, even when the team differs.
    void setTeam(const AppTeam &team);
    void removeClientListener();

Q_SIGNALS:
    void clientListChanged();
    void showToastChanged();
    void clientSumDataChanged();
    void changed();

private:
    StoreContext m_context;
    AppTeam m_team;
    QList<Client> m_clientList;
    Toast m_showToast;
    QList<ClientFinance> m_clientSumData;
    // Empty while no registration is held.
    std::optional<docdb::ListenerRegistration> m_ClientListListener;
};
