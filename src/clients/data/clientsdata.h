#pragma once

#include "model/clientrecords.h"
#include "model/decimal.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ClientModel;
class FirestoreManager;

// The clients area's data: the team's client book, following the store's session, and the
// stored-value receipts. Made once over the store by the composition root.
class ClientsData : public QObject {
    Q_OBJECT
public:
    explicit ClientsData(FirestoreManager &store, QObject *parent = nullptr);
    ~ClientsData() override;

    ClientModel &model() const;

    // The stored-value statement of one top-up or spending, made by the PDF area's factory with the
    // team's logo into the program's private temporary folder; none when it cannot be made.
    QCoro::Task<std::optional<QString>> makeCreditReceipt(
        Client client, Decimal cash, Decimal storeCredit, bool spending);

private:
    FirestoreManager &m_store;
    // A child of the store, so that screens still taking the store find it (clientModelOf).
    QPointer<ClientModel> m_model;
};

// For the screens of areas that still take the whole store: the client book of the ClientsData made
// over \a store, null when none was made. Goes once those screens take the clients area's data.
ClientModel *clientModelOf(const FirestoreManager &store);
