#pragma once

#include "dashboard/data/insightrules.h"
#include "store/livelistmodel.h"

#include <QHash>
#include <QObject>

// The stored-value pool of a live client book (depositPool() of its rows), kept as the book
// changes: a client that comes, changes or goes moves the sums by its own amounts, so one client's
// change costs the same in a book of ten clients or ten thousand. `changed` tells when the pool
// moved; a change of anything else of a client says nothing.
class DepositPoolKeeper : public QObject {
    Q_OBJECT
public:
    explicit DepositPoolKeeper(const RecordListModel<Client> &book, QObject *parent = nullptr);

    DepositPool pool() const;

Q_SIGNALS:
    void changed();

private:
    // What a client adds to the pool: its cash and its store credit, each when above 0.
    struct Held {
        qint64 cash = 0;
        qint64 storeCredit = 0;
    };
    struct Sums {
        __int128 cash = 0;
        qint64 cashClients = 0;
        __int128 storeCredit = 0;

        bool operator==(const Sums &) const = default;
    };
    void went(const QString &id);
    void came(const QString &id, const Client &client);
    void recount();
    void settle();

    const RecordListModel<Client> &m_book;
    QHash<QString, Held> m_held; // the clients that add something, by id
    Sums m_sums;
    Sums m_told;
};
