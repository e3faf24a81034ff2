/*
 * Keeps running sums of the clients' cash and store credit by following the rows of a live client
 * list. m_held remembers what each counted client last added, so a client that changes or leaves
 * can be taken out again without its old record. Row changes move m_sums through went() and
 * came(), and settle() then compares the result with m_told to decide whether to signal.
 */
#include "dashboard/data/depositpoolkeeper.h"

#include "dashboard/data/rowfollowing.h"

#include <limits>

namespace {

// An exact sum as a Decimal; beyond 64 bits through its digits.
Decimal decimalOfSum(__int128 sum)
{
    if (sum >= std::numeric_limits<qint64>::min() && sum <= std::numeric_limits<qint64>::max())
        return Decimal(qint64(sum));
    const bool negative = sum < 0;
    // Negated as unsigned because the lowest __int128 has no positive counterpart, and negating it
    // as signed would overflow.
    unsigned __int128 rest
        = negative ? -static_cast<unsigned __int128>(sum) : static_cast<unsigned __int128>(sum);
    QString digits;
    do {
        digits.prepend(QChar(u'0' + int(rest % 10)));
        rest /= 10;
    } while (rest != 0);
    if (negative) digits.prepend(u'-');
    return Decimal::fromString(digits).value_or(Decimal::nan());
}

} // namespace

DepositPoolKeeper::DepositPoolKeeper(const RecordListModel<Client> &book, QObject *parent)
    : QObject(parent)
    , m_book(book)
{
    followRows<Client>(
        book, this, [this](const QString &id) { went(id); },
        [this](const QString &id, const Client &client) { came(id, client); }, [this] { recount(); },
        [this] { settle(); });
    recount();
    // The starting sums count as already told, so settle() signals only once they differ from
    // these.
    m_told = m_sums;
}

DepositPool DepositPoolKeeper::pool() const
{
    return DepositPool {decimalOfSum(m_sums.cash), m_sums.cashClients, decimalOfSum(m_sums.storeCredit)};
}

void DepositPoolKeeper::went(const QString &id)
{
    const auto it = m_held.constFind(id);
    // Clients that add nothing are not in m_held, so an unknown id is normal here.
    if (it == m_held.constEnd()) return;
    m_sums.cash -= it->cash;
    m_sums.storeCredit -= it->storeCredit;
    if (it->cash > 0) --m_sums.cashClients;
    // Erased last, as the amounts above are read through the iterator.
    m_held.erase(it);
}

void DepositPoolKeeper::came(const QString &id, const Client &client)
{
    if (!client.clientDepositSummary) return;
    // Negative amounts count as 0: cash -50 with credit 30 adds 30 to the credit and no cash
    // client.
    const Held held {std::max<qint64>(client.clientDepositSummary->cash, 0),
        std::max<qint64>(client.clientDepositSummary->storeCredit, 0)};
    if (held.cash == 0 && held.storeCredit == 0) return;
    // A row's id is its document's, once in the book.
    went(id);
    m_held.insert(id, held);
    m_sums.cash += held.cash;
    m_sums.storeCredit += held.storeCredit;
    if (held.cash > 0) ++m_sums.cashClients;
}

// Rebuilds from the rows without signalling; that is left to settle().
void DepositPoolKeeper::recount()
{
    m_held.clear();
    m_sums = Sums();
    const QList<Client> &clients = m_book.records();
    for (int row = 0; row < clients.size(); ++row)
        came(m_book.idAt(row), clients.at(row));
}

void DepositPoolKeeper::settle()
{
    // A client taken out and put back with the same amounts leaves the sums equal, so nothing is
    // told.
    if (m_sums == m_told) return;
    m_told = m_sums;
    Q_EMIT changed();
}

#include "moc_depositpoolkeeper.cpp"
