#pragma once

#include "model/result.h"
#include "model/serverkey.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Keychain;
class QObject;

namespace auth {
class Auth;
}
namespace docdb {
class Database;
}

// Opens the program's database. The one place that decides which database the program uses. A
// shared server's own login takes \a serverKey as its password.
// With \a waitWhenKeyRefused, a key the shared login refuses is waited for as a server that is away.
Result<std::unique_ptr<docdb::Database>> openDatabase(
    const QByteArray &serverKey = QByteArray(), bool waitWhenKeyRefused = false);

// The team administrator's one-time setup of a shared server (run again after an upgrade): as the
// database's owner at \a ownerAddress, the documents' and accounts' tables, the program's indexes,
// the access rules, and the shared login \a memberLogin every copy reaches the sign-in through,
// whose password is the team's server key: \a serverKey, else the one an earlier setup gave it,
// else a new one, handed out in \a madeKey; \a keyCheck tells whether the shared login signs in
// with it once the setup is done. Whatever members and key holders hold meanwhile, the setup ends the
// sessions that stand in its way and names them in \a ended ("login (person) from address").
Result<void> setUpSharedServer(const QString &ownerAddress, const QString &memberLogin,
    const QByteArray &serverKey, QByteArray *madeKey = nullptr, ServerKeyCheck *keyCheck = nullptr,
    QStringList *ended = nullptr);

// The server of a database address as shown to the person asked for its key ("host:port/database");
// empty for a local file.
QString sharedServerName(const QString &address);

// The configured shared server, as sharedServerName() shows it; empty for the local file.
QString configuredSharedServer();

// The keychain entry that keeps the key of the shared server shown as \a server.
QString serverKeyEntry(const QString &server);

// Mails a code for every password reset the members' copies of a server with access rules asked
// for, as the owner at \a ownerAddress; the number of mails sent.
Result<int> sendRequestedResetMails(const QString &ownerAddress);

// Recomputes the team's derived figures (monthly aggregate, clients' yearly sales, sizes' sold
// pieces) from its records, in the database at \a address or, when empty, the program's own.
Result<void> rebuildTeamFigures(const QString &teamId, const QString &address);

// Stores the exchange-rate quotes of a JSON or CSV file (rates::parseQuotes); the number of
// currencies stored.
Result<int> importRateQuotes(const QString &filePath, const QString &address);

// A shared server that was down at start could not confirm the kept session: once it answers and
// nobody is signed in (or the session was taken on trust meanwhile), the session is restored
// again. Lives as long as \a context.
void restoreSessionWhenServerReturns(docdb::Database &db, auth::Auth &accounts, QObject *context);

// The program's database and the accounts that live in it, opened together and closed in order
// (the accounts before the documents).
class AppServices {
public:
    using KeyPrompt = std::function<QCoro::Task<std::optional<QByteArray>>(QString server, ServerKeyAsk why)>;
    // What a key the shared login refuses at open does: fail, or wait on the offline copy for a
    // person's own login or the key asked at sign-in.
    enum class KeyRefused { Fail, Wait };

    // Opens the configured database with the program's indexes, then its accounts, whose secrets
    // live in \a keychain. A shared server's own login takes \a serverKey; when it refuses the key
    // later, \a askServerKey asks the person for it. A refused key is waited for whatever \a refused
    // says while the keychain keeps a person's own login (the copy starts on it).
    static Result<std::unique_ptr<AppServices>> open(Keychain *keychain);
    static Result<std::unique_ptr<AppServices>> open(Keychain *keychain, const QByteArray &serverKey,
        KeyPrompt askServerKey, KeyRefused refused = KeyRefused::Fail);
    ~AppServices();

    docdb::Database *db() const { return m_db.get(); }
    auth::Auth *accounts() const { return m_accounts.get(); }

    // Signs the kept session in again, then runs \a ready; and again whenever a shared server that
    // was away answers (restoreSessionWhenServerReturns). Lives as long as \a context.
    void restoreSession(QObject *context, std::function<void()> ready);

private:
    AppServices() = default;

    std::unique_ptr<docdb::Database> m_db;
    std::unique_ptr<auth::Auth> m_accounts;
};
