#include "platform/auth/databaseauth.h"

#include "platform/auth/autherrors.h"
#include "platform/auth/mail.h"
#include "platform/auth/outbox.h"
#include "platform/auth/postgresaccountstore.h"
#include "platform/auth/sqliteaccountstore.h"
#include "platform/docdb/postgresaccess.h"
#include "platform/docdb/postgresconnection.h"
#include "platform/keychain/keychain.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace auth {

namespace {

const QString RetryLater = QStringLiteral("网络错误，请稍后重试");

Error emptyPassword()
{
    return makeError(ErrorCode::InvalidArgument, QStringLiteral("请输入密码"));
}

Error addressTaken()
{
    return makeError(ErrorCode::AlreadyExists, QStringLiteral("该邮箱已被注册"));
}

Error unknownAddress()
{
    return makeError(ErrorCode::NotFound, QStringLiteral("该邮箱未注册"));
}

Error invalidResetCode()
{
    return makeError(ErrorCode::InvalidArgument, QStringLiteral("重置码无效或已过期"));
}

// The object went away while a hash was computed (the program is closing).
Error closed()
{
    return makeError(ErrorCode::Cancelled, RetryLater);
}

Error tooManySignIns()
{
    return makeError(ErrorCode::ResourceExhausted, QStringLiteral("登录失败次数过多，请稍后再试"));
}

Error tooManySignUps()
{
    return makeError(
        ErrorCode::ResourceExhausted, QStringLiteral("今日注册次数已达上限，请明天再试或联系管理员"));
}

Error serverBusy()
{
    return makeError(ErrorCode::ResourceExhausted, QStringLiteral("服务器繁忙，请稍后重试"));
}

// The shared login refused the server key this copy has, or it has none.
Error serverKeyRefused(ServerKeyAsk why)
{
    return makeError(ErrorCode::Unauthenticated, serverKeyMissingText(why));
}

Error hashingFailed()
{
    qWarning() << "[Auth] Argon2id hashing failed (out of memory)";
    return makeError(ErrorCode::ResourceExhausted, RetryLater);
}

// The technical error goes to the log (it names statements, never values); the user is asked to
// try again.
Error storeFailure(const Error &error, const char *what)
{
    qWarning().noquote() << "[Auth]" << what << "failed:" << error.message;
    // Waiting does not mend an address without TLS or a certificate the server's does not match.
    if (error.code == ErrorCode::FailedPrecondition)
        return makeError(error.code,
            QStringLiteral("无法与数据库服务器建立加密连接（TLS），请检查设置中的数据库地址与服务器证书"));
    // The server answers but every connection is taken, or a step waited its time out: busy, not
    // away.
    if (docdb::postgres::isServerBusy(error.message) || error.code == ErrorCode::DeadlineExceeded
        || error.code == ErrorCode::Aborted)
        return serverBusy();
    const bool transient = error.code == ErrorCode::Unavailable;
    return makeError(transient ? ErrorCode::Unavailable : error.code, RetryLater);
}

QCoro::Task<void> removeFromKeychain(Keychain *keychain, QString key)
{
    auto removed = co_await keychain->remove(key);
    if (!removed)
        qDebug().noquote() << "[Auth] the keychain did not remove the session:" << removed.error().message;
}

// What the server keeps of a session secret to check it (it has no BLAKE2b).
QString serverSecretHash(const QByteArray &secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex());
}

bool isResetCodeShaped(const QString &code)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]{8}$"));
    return shape.match(code).hasMatch();
}

} // namespace

QString serverKeyName(const QString &server)
{
    return QStringLiteral("serverKey:") + server;
}

std::optional<Error> checkEmail(const QString &email)
{
    if (email.isEmpty()) return makeError(ErrorCode::InvalidArgument, QStringLiteral("请输入邮箱"));
    // One "@", a dotted domain, and nothing that would need quoting in a mail header.
    static const QRegularExpression address(
        QStringLiteral("^[^\\s\\p{Cc}@<>()\\[\\]\\\\,;:\"]+@[^\\s\\p{Cc}@<>()\\[\\]\\\\,;:\".]+"
                       "(\\.[^\\s\\p{Cc}@<>()\\[\\]\\\\,;:\".]+)+$"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (email.size() > 254 || !address.match(email).hasMatch())
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("邮箱格式不正确"));
    return std::nullopt;
}

std::optional<Error> checkNewPassword(const QString &password)
{
    if (password.isEmpty()) return emptyPassword();
    if (password.toUcs4().size() < DatabaseAuth::MinPasswordLength)
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("密码至少需要6位"));
    return std::nullopt;
}

Result<QString> verifyIdToken(AccountStore &store, const QString &token, qint64 now)
{
    // "<session id>.<secret>": the token lasts no longer than the session it was issued to.
    const qsizetype dot = token.indexOf(u'.');
    if (dot <= 0) return notSignedIn();
    auto owner = store.idTokenOwner(secrets::tokenHash(token.toUtf8()), token.left(dot), now);
    if (!owner) return storeFailure(owner.error(), "checking an ID token");
    if (!owner->has_value()) return notSignedIn();
    return **owner;
}

Result<void> normalizeStoredAddresses(AccountStore &store)
{
    auto rows = store.accounts();
    if (!rows) return rows.error();
    for (const StoredAccount &account : std::as_const(*rows)) {
        const QString key = normalizedEmail(account.email);
        if (key == account.emailKey) continue;
        auto rewritten = store.setEmailKey(account.uid, key);
        if (rewritten) continue;
        if (rewritten.error().code != ErrorCode::AlreadyExists) return rewritten.error();
        // Two older accounts whose addresses differ only by look-alikes: the other one keeps the key.
        qWarning().noquote() << "[Auth] account" << account.uid
                             << "keeps its older address key: another account holds the normalised one";
    }
    return {};
}

DatabaseAuth::DatabaseAuth(
    std::unique_ptr<AccountStore> store, Keychain *keychain, Options options, QObject *parent)
    : Auth(parent)
    , m_store(std::move(store))
    , m_keychain(keychain)
    , m_options(std::move(options))
    , m_throttle(m_options.signInThrottle)
{
    m_postgres = dynamic_cast<PostgresAccountStore *>(m_store.get());
    m_serverKey = m_options.serverKey;
    if (m_postgres) {
        m_postgres->setAddressPassword(m_serverKey);
        // Opening looked at the server through the shared login: others need its connections.
        m_postgres->releaseSharedLogin();
    }
}

DatabaseAuth::~DatabaseAuth()
{
    // A session whose secret never reached the keychain can never be used again.
    if (!m_sessionId.isEmpty() && !m_sessionKept) endSessionInDatabase();
}

Result<bool> DatabaseAuth::underRules()
{
    if (!m_postgres) return false;
    return m_postgres->underAccessRules();
}

void DatabaseAuth::tellSession()
{
    // A person's login exists only under access rules, which a server away cannot confirm now.
    if (!m_postgres || (m_login.isEmpty() && !underRules().valueOr(false))) return;
    // A signed-in person's account calls go through their own login; the shared one is only for
    // signing in.
    m_postgres->useLogin(m_login, m_loginSecret);
    if (m_options.sessionChanged)
        m_options.sessionChanged(ServerSession {m_sessionId, m_sessionSecret, m_login, m_loginSecret});
}

void DatabaseAuth::releaseSharedLogin()
{
    if (!m_postgres) return;
    // Back to the signed-in person's own login, if any: the shared one was only for this step.
    if (!m_login.isEmpty() && underRules().valueOr(false))
        m_postgres->useLogin(m_login, m_loginSecret);
    else
        m_postgres->releaseSharedLogin();
}

bool DatabaseAuth::personRefused(const Error &error) const
{
    return m_postgres && !m_postgres->onAddressLogin() && m_postgres->loginRefused()
        && error.code == ErrorCode::Unauthenticated;
}

QCoro::Task<Result<void>> DatabaseAuth::reachServer(bool mayAskForKey)
{
    if (!m_postgres) co_return Result<void>();
    // Signing up, in or a reset go through the shared login, whoever is signed in.
    m_postgres->useLogin(QString(), QByteArray());
    QPointer<DatabaseAuth> self(this);
    QElapsedTimer waited;
    waited.start();
    int pause = 100;
    bool asked = false;
    for (;;) {
        auto connected = m_postgres->ensureConnected();
        if (connected) {
            if (asked) {
                // Asked once per server: the key the server took is kept for the next start.
                if (m_keychain) {
                    Keychain *keychain = m_keychain;
                    const QString key = serverKeyName(m_postgres->serverName());
                    auto kept = co_await keychain->write(key, m_serverKey);
                    if (!self) co_return closed();
                    if (!kept)
                        qDebug().noquote() << "[Auth] no keychain, the server key is asked again next time:"
                                           << kept.error().message;
                }
                if (m_options.serverKeyChanged) m_options.serverKeyChanged(m_serverKey);
            }
            co_return Result<void>();
        }
        // Every connection the shared login may hold is taken: one is free again in a moment.
        if (docdb::postgres::isServerBusy(connected.error().message)) {
            if (waited.elapsed() >= m_options.busyPatience.count()) {
                qWarning().noquote() << "[Auth] the server stayed busy:" << connected.error().message;
                co_return serverBusy();
            }
            const auto wait
                = std::chrono::milliseconds(pause / 2 + QRandomGenerator::global()->bounded(pause));
            co_await QCoro::sleepFor(wait);
            if (!self) co_return closed();
            pause = std::min(pause * 2, 2000);
            continue;
        }
        if (m_postgres->loginRefused() && m_postgres->onAddressLogin()) {
            // A key typed just now was wrong; one kept from before was changed by the administrator.
            const ServerKeyAsk why = asked ? ServerKeyAsk::Wrong
                : m_serverKey.isEmpty()    ? ServerKeyAsk::Missing
                                           : ServerKeyAsk::Changed;
            if (!m_options.askServerKey || !mayAskForKey) co_return serverKeyRefused(why);
            const QString server = m_postgres->serverName();
            const std::optional<QByteArray> given = co_await m_options.askServerKey(server, why);
            if (!self) co_return closed();
            if (!given || given->isEmpty()) co_return serverKeyRefused(why);
            m_serverKey = *given;
            m_postgres->setAddressPassword(m_serverKey);
            asked = true;
            continue;
        }
        co_return connected.error();
    }
}

auto DatabaseAuth::sharedLoginReleaser()
{
    return qScopeGuard([self = QPointer<DatabaseAuth>(this)] {
        if (self) self->releaseSharedLogin();
    });
}

QCoro::Task<Result<bool>> DatabaseAuth::reachRules(const char *doing)
{
    QPointer<DatabaseAuth> self(this);
    auto reached = co_await reachServer();
    if (!self) co_return closed();
    // Away is said as the store's failures are; a refused key or a busy server as they are.
    if (!reached)
        co_return reached.error().code == ErrorCode::Unavailable ? storeFailure(reached.error(), doing)
                                                                 : reached.error();
    auto rules = underRules();
    if (!rules) co_return storeFailure(rules.error(), doing);
    co_return *rules;
}

QCoro::Task<QByteArray> DatabaseAuth::deviceProof()
{
    if (!m_deviceProof.isEmpty() || !m_keychain) co_return m_deviceProof;
    QPointer<DatabaseAuth> self(this);
    Keychain *keychain = m_keychain;
    const QString key = QStringLiteral("signInDevice");
    auto stored = co_await keychain->read(key);
    if (!self || !stored) co_return QByteArray();
    QByteArray secret = stored->value_or(QByteArray());
    if (secret.isEmpty()) {
        secret = secrets::randomToken(32);
        auto kept = co_await keychain->write(key, secret);
        if (!self || !kept) co_return QByteArray();
    }
    m_deviceProof = QCryptographicHash::hash("vemor-device\n" + secret, QCryptographicHash::Sha256).toHex();
    co_return m_deviceProof;
}

Result<QByteArray> DatabaseAuth::loginVerifier(const QString &passwordHash)
{
    return m_postgres->verifier(docdb::postgres::loginSecret(passwordHash.toLatin1()));
}

void DatabaseAuth::endSessionInDatabase()
{
    if (m_sessionId.isEmpty()) return;
    auto rules = underRules();
    Result<void> ended;
    if (!rules) {
        ended = rules.error();
    } else if (*rules) {
        // A session ends through its person's own login.
        if (!m_login.isEmpty()) m_postgres->useLogin(m_login, m_loginSecret);
        auto called = m_postgres->call(
            "SELECT vemor_auth_sign_out($1, $2)", {m_sessionId, QString::fromLatin1(m_sessionSecret)});
        if (!called) ended = called.error();
    } else {
        ended = m_store->deleteSession(m_sessionId);
    }
    // Without the database the row stays, but its secret leaves the keychain.
    if (!ended) (void)storeFailure(ended.error(), "ending the session");
}

Result<std::optional<DatabaseAuth::SessionOnServer>> DatabaseAuth::sessionUserOnServer(
    const QString &sessionId, const QByteArray &secret)
{
    auto rows = m_postgres->call("SELECT uid, email, login, login_secret FROM vemor_auth_restore($1, $2)",
        {sessionId, QString::fromLatin1(secret)});
    if (!rows) return rows.error();
    if (rows->isEmpty() || rows->first().value(0).isEmpty()) return std::optional<SessionOnServer>();
    const QStringList &row = rows->first();
    return std::optional<SessionOnServer>(
        SessionOnServer {AuthUser {row.value(0), row.value(1)}, row.value(2), row.value(3).toLatin1()});
}

Result<std::unique_ptr<DatabaseAuth>> DatabaseAuth::open(
    const AccountDatabase &where, Keychain *keychain, Options options)
{
    if (where.kind == AccountDatabase::Kind::Postgres)
        return openPostgres(where.postgresConnection, keychain, std::move(options));
    return openSqlite(where.sqlitePath, keychain, std::move(options));
}

Result<std::unique_ptr<DatabaseAuth>> DatabaseAuth::openSqlite(
    const QString &filePath, Keychain *keychain, Options options)
{
    auto store = SqliteAccountStore::open(filePath);
    if (!store) return storeFailure(store.error(), "opening the accounts");
    auto normalized = normalizeStoredAddresses(**store);
    if (!normalized) return storeFailure(normalized.error(), "normalising the stored addresses");
    return std::make_unique<DatabaseAuth>(std::move(*store), keychain, std::move(options));
}

Result<std::unique_ptr<DatabaseAuth>> DatabaseAuth::openPostgres(
    const QString &connection, Keychain *keychain, Options options)
{
    PostgresAccountStore::Options storeOptions;
    storeOptions.startWhenUnreachable = options.startWhenUnreachable;
    storeOptions.addressPassword = options.serverKey;
    auto store = PostgresAccountStore::open(connection, storeOptions);
    if (!store) return storeFailure(store.error(), "opening the accounts");
    // Under access rules the server's owner rewrites the keys when setting up. A server away at
    // start is waited for: the rewrite is left to a later start.
    // So is one whose shared login refuses the key: the first sign-in asks for it.
    const auto rules = (*store)->underAccessRules();
    if (!rules && (rules.error().code == ErrorCode::Unavailable || (*store)->loginRefused())
        && options.startWhenUnreachable)
        return std::make_unique<DatabaseAuth>(std::move(*store), keychain, std::move(options));
    if (!rules || !*rules) {
        auto normalized = normalizeStoredAddresses(**store);
        if (!normalized) return storeFailure(normalized.error(), "normalising the stored addresses");
    }
    return std::make_unique<DatabaseAuth>(std::move(*store), keychain, std::move(options));
}

Result<std::unique_ptr<DatabaseAuth>> DatabaseAuth::openInMemory(Keychain *keychain, Options options)
{
    return openSqlite(QStringLiteral(":memory:"), keychain, std::move(options));
}

qint64 DatabaseAuth::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentSecsSinceEpoch();
}

QString DatabaseAuth::outboxFolder() const
{
    return m_options.outboxFolder.isEmpty() ? outbox::defaultFolder() : m_options.outboxFolder;
}

Result<std::optional<StoredAccount>> DatabaseAuth::findAccount(const QString &email)
{
    const QString key = normalizedEmail(email);
    // An older row that kept its lower-cased key (a look-alike of another account) is found by the
    // address exactly as it was typed; every other key that equals it is also its normalised key.
    const QString olderKey = email.toLower();
    if (olderKey != key) {
        auto older = m_store->accountByEmail(olderKey);
        if (!older || older->has_value()) return older;
    }
    return m_store->accountByEmail(key);
}

std::optional<KeptSession> KeptSession::parse(const QByteArray &value)
{
    const QList<QByteArray> lines = value.split('\n');
    const QByteArray first = lines.value(0);
    const qsizetype dot = first.indexOf('.');
    KeptSession kept;
    kept.secret = first.mid(dot + 1);
    if (dot <= 0 || kept.secret.isEmpty()) return std::nullopt;
    kept.sessionId = QString::fromLatin1(first.left(dot));
    if (lines.size() >= 3 && !lines.at(1).isEmpty())
        kept.user = AuthUser {QString::fromUtf8(lines.at(1)), QString::fromUtf8(lines.at(2))};
    // A login is of use only whole and with the account it speaks for.
    if (kept.user && lines.size() >= 5 && !lines.at(3).isEmpty() && !lines.at(4).isEmpty()) {
        kept.login = QString::fromUtf8(lines.at(3));
        kept.loginSecret = lines.at(4);
    }
    return kept;
}

QByteArray KeptSession::text() const
{
    QByteArray text = sessionId.toLatin1() + '.' + secret;
    if (!user) return text;
    text += '\n' + user->uid.toUtf8() + '\n' + user->email.toUtf8();
    if (!login.isEmpty() && !loginSecret.isEmpty()) text += '\n' + login.toUtf8() + '\n' + loginSecret;
    return text;
}

QCoro::Task<bool> DatabaseAuth::keepsOwnLogin(Keychain *keychain)
{
    if (!keychain) co_return false;
    const QString key = sessionKey();
    auto stored = co_await keychain->read(key);
    if (!stored || !stored->has_value()) co_return false;
    const std::optional<KeptSession> kept = KeptSession::parse(**stored);
    co_return kept && !kept->login.isEmpty();
}

KeptSession DatabaseAuth::keptSession(const AuthUser &user) const
{
    return KeptSession {m_sessionId, m_sessionSecret, user, m_login, m_loginSecret};
}

bool DatabaseAuth::awaitServer(const KeptSession &kept, const Error &why, bool full)
{
    if (why.code != ErrorCode::Unavailable || !kept.user) return false;
    // A sign-in that finished meanwhile wins.
    if (currentUser() && !m_awaitingServer) return false;
    if (!currentUser()) {
        qDebug().noquote() << "[Auth] the server is away; the kept session waits for it:" << why.message;
        m_awaitingServer = true;
        m_sessionId = kept.sessionId;
        m_sessionSecret = kept.secret;
        m_sessionKept = true;
        if (!kept.login.isEmpty()) {
            // The documents come back on the person's own login, whatever holds the shared one.
            m_login = kept.login;
            m_loginSecret = kept.loginSecret;
            tellSession();
        }
        setCurrentUser(kept.user);
    }
    if (full) {
        QTimer::singleShot(m_options.busyPatience, this, [self = QPointer<DatabaseAuth>(this)] {
            if (self && self->isAwaitingServer()) self->restoreSession();
        });
    }
    return true;
}

void DatabaseAuth::keptSessionEnded()
{
    if (!m_awaitingServer) {
        removeKeptSession();
        return;
    }
    forgetSession();
    setCurrentUser(std::nullopt);
}

void DatabaseAuth::takeRestoredSession(const KeptSession &kept, const SessionOnServer &confirmed)
{
    m_awaitingServer = false;
    m_sessionId = kept.sessionId;
    m_sessionSecret = kept.secret;
    m_login = confirmed.login;
    m_loginSecret = confirmed.loginSecret;
    m_sessionKept = true;
    m_idToken.reset();
    tellSession();
    setCurrentUser(confirmed.user);
    // A session kept before logins were, or with another login: the next start needs no shared login.
    const KeptSession now = keptSession(confirmed.user);
    if (now != kept) keepSession(m_sessionId, now.text());
}

bool DatabaseAuth::restoreThroughOwnLogin(const KeptSession &kept, std::optional<Error> &shut)
{
    m_postgres->useLogin(kept.login, kept.loginSecret);
    auto confirmed = sessionUserOnServer(kept.sessionId, kept.secret);
    if (confirmed && confirmed->has_value()) {
        takeRestoredSession(kept, **confirmed);
        return true;
    }
    if (confirmed) {
        m_postgres->useLogin(QString(), QByteArray());
        keptSessionEnded();
        return true;
    }
    // The server away, or every connection the person's login may hold taken. (The store says
    // Unavailable of a login that is gone or shut too: the server's words tell them apart.)
    const Error &failed = confirmed.error();
    const ErrorCode kind = docdb::postgres::connectFailureCode(failed.message);
    // A login shut (NOLOGIN): the administrator took the person out, or the account was deleted
    // elsewhere and its login could not be dropped. Only the shared login can tell which.
    if (failed.code == ErrorCode::Unavailable && kind == ErrorCode::PermissionDenied) shut = failed;
    if (failed.code == ErrorCode::Unavailable && kind == ErrorCode::Unavailable) {
        if (!awaitServer(kept, failed, docdb::postgres::isServerBusy(failed.message)))
            (void)storeFailure(failed, "restoring the session");
        return true;
    }
    // The login refused the kept secret (the password was changed, or the login taken out) or the
    // call failed: the session's fate is asked through the shared login.
    qDebug().noquote() << "[Auth] the person's own login did not restore the session:" << failed.message;
    m_postgres->useLogin(QString(), QByteArray());
    return false;
}

QCoro::Task<void> DatabaseAuth::restoreSession()
{
    if (!m_keychain || (currentUser() && !m_awaitingServer)) co_return;
    QPointer<DatabaseAuth> self(this);
    Keychain *keychain = m_keychain;
    const QString key = sessionKey();
    auto stored = co_await keychain->read(key);
    if (!self) co_return;
    if (!stored) {
        qDebug().noquote() << "[Auth] no keychain, no session to restore:" << stored.error().message;
        co_return;
    }
    // A sign-in that finished meanwhile wins.
    if (!stored->has_value() || (currentUser() && !m_awaitingServer)) co_return;
    const std::optional<KeptSession> parsed = KeptSession::parse(**stored);
    if (!parsed) {
        removeKeptSession();
        co_return;
    }
    const KeptSession kept = *parsed;
    // The person's own login first: a shared login that is full or refuses the key held here stops
    // only new sign-ins.
    std::optional<Error> shut;
    if (m_postgres && !kept.login.isEmpty() && restoreThroughOwnLogin(kept, shut)) co_return;

    // A person whose own login the server shut is never asked for the team's key: the key the copy
    // has may tell an account deleted elsewhere, and without it the copy opens on what it keeps and
    // says why at once.
    auto reached = co_await reachServer(!shut);
    if (!self) co_return;
    const auto release = sharedLoginReleaser();
    // A server whose every connection stayed taken is waited for as one that is away, and asked again.
    if (!reached && reached.error().code == ErrorCode::ResourceExhausted) {
        (void)awaitServer(kept, makeError(ErrorCode::Unavailable, reached.error().message), true);
        co_return;
    }
    auto rules = reached ? underRules() : Result<bool>(reached.error());
    // The shared login cannot tell a shut login's fate (the key was changed with it): the copy opens
    // on what it keeps, and the documents' connections, refused in turn, say why.
    if (!rules) {
        if (!awaitServer(kept, shut.value_or(rules.error()), false))
            (void)storeFailure(rules.error(), "restoring the session");
        co_return;
    }
    if (*rules) {
        auto user = sessionUserOnServer(kept.sessionId, kept.secret);
        if (!user) {
            if (!awaitServer(kept, shut.value_or(user.error()), false))
                (void)storeFailure(user.error(), "restoring the session");
            co_return;
        }
        if (!user->has_value()) {
            keptSessionEnded();
            co_return;
        }
        takeRestoredSession(kept, **user);
        co_return;
    }
    auto session = m_store->session(kept.sessionId);
    if (!session) {
        // The database may be back at the next start: the kept session stays.
        if (!awaitServer(kept, session.error(), false))
            (void)storeFailure(session.error(), "restoring the session");
        co_return;
    }
    if (!session->has_value()
        || !secrets::sameHash(secrets::tokenHash(kept.secret), (*session)->secretHash)) {
        keptSessionEnded();
        co_return;
    }
    auto account = m_store->accountByUid((*session)->uid);
    if (!account) {
        if (!awaitServer(kept, account.error(), false))
            (void)storeFailure(account.error(), "restoring the session");
        co_return;
    }
    if (!account->has_value()) {
        (void)m_store->deleteSession(kept.sessionId);
        keptSessionEnded();
        co_return;
    }
    m_awaitingServer = false;
    m_sessionId = kept.sessionId;
    m_sessionKept = true;
    m_idToken.reset();
    setCurrentUser(AuthUser {(*account)->uid, (*account)->email});
}

QCoro::Task<Result<AuthUser>> DatabaseAuth::createUser(QString email, QString password)
{
    if (auto invalid = checkEmail(email)) co_return *invalid;
    if (auto invalid = checkNewPassword(password)) co_return *invalid;
    QPointer<DatabaseAuth> reaching(this);
    const auto release = sharedLoginReleaser();
    auto rules = co_await reachRules("creating an account");
    if (!reaching) co_return closed();
    if (!rules) co_return rules.error();
    if (*rules) {
        auto created = co_await createUserOnServer(email, password);
        co_return created;
    }
    const QString emailKey = normalizedEmail(email);
    // Asked before hashing to spare the work; the unique key decides a race.
    auto existing = findAccount(email);
    if (!existing) co_return storeFailure(existing.error(), "looking up an address");
    if (existing->has_value()) co_return addressTaken();

    QPointer<DatabaseAuth> self(this);
    const QString hash = co_await secrets::hashPassword(password, m_options.hashCost);
    if (!self) co_return closed();
    if (hash.isEmpty()) co_return hashingFailed();

    const StoredAccount account {secrets::randomUid(), email, emailKey, hash, now()};
    auto inserted = m_store->insertAccount(account);
    if (!inserted) {
        if (inserted.error().code == ErrorCode::AlreadyExists) co_return addressTaken();
        co_return storeFailure(inserted.error(), "creating an account");
    }
    const AuthUser user {account.uid, account.email};
    auto signedIn = co_await signInWithNewSession(user);
    co_return signedIn;
}

QCoro::Task<Result<AuthUser>> DatabaseAuth::signIn(QString email, QString password)
{
    if (auto invalid = checkEmail(email)) co_return *invalid;
    if (password.isEmpty()) co_return emptyPassword();

    QPointer<DatabaseAuth> self(this);
    const QString key = normalizedEmail(email);
    if (const auto wait = m_throttle.reserve(key); wait.count() > 0) {
        co_await QCoro::sleepFor(wait);
        if (!self) co_return closed();
    }
    const auto release = sharedLoginReleaser();
    auto rules = co_await reachRules("signing in");
    if (!self) co_return closed();
    if (!rules) co_return rules.error();
    if (*rules) {
        auto signedIn = co_await signInOnServer(email, password);
        co_return signedIn;
    }
    auto found = findAccount(email);
    if (!found) co_return storeFailure(found.error(), "looking up an address");
    if (!found->has_value()) {
        m_throttle.failed(key);
        co_return wrongCredentials();
    }
    const StoredAccount account = **found;

    const bool matches = co_await secrets::verifyPassword(account.passwordHash, password);
    if (!self) co_return closed();
    if (!matches) {
        m_throttle.failed(key);
        co_return wrongCredentials();
    }
    m_throttle.succeeded(key);

    const AuthUser user {account.uid, account.email};
    auto signedIn = co_await signInWithNewSession(user);
    co_return signedIn;
}

QCoro::Task<Result<AuthUser>> DatabaseAuth::createUserOnServer(QString email, QString password)
{
    const QString emailKey = normalizedEmail(email);
    // The server's unique key tells a taken address (its salt answers every address alike).
    QPointer<DatabaseAuth> self(this);
    const QString hash = co_await secrets::hashPassword(password, m_options.hashCost);
    if (!self) co_return closed();
    if (hash.isEmpty()) co_return hashingFailed();

    const AuthUser user {secrets::randomUid(), email};
    const QString sessionId = secrets::randomHex(16);
    const QByteArray secret = secrets::randomToken(32);
    auto verifier = loginVerifier(hash);
    if (!verifier) co_return storeFailure(verifier.error(), "creating an account");
    auto made = m_postgres->call("SELECT vemor_auth_sign_up($1, $2, $3, $4, $5::bigint, $6, $7, $8, $9)",
        {user.uid, email, emailKey, hash, now(), sessionId, secrets::tokenHash(secret),
            serverSecretHash(secret), QString::fromLatin1(*verifier)});
    if (!made) {
        if (made.error().code == ErrorCode::AlreadyExists) co_return addressTaken();
        if (made.error().message.contains(u"too many sign-ups")) {
            qWarning().noquote() << "[Auth] the server takes no more sign-ups from here today";
            co_return tooManySignUps();
        }
        co_return storeFailure(made.error(), "creating an account");
    }
    const QString login = made->isEmpty() ? QString() : made->first().value(0);
    auto adopted = co_await adoptSession(
        user, sessionId, secret, login, docdb::postgres::loginSecret(hash.toLatin1()));
    co_return adopted;
}

QCoro::Task<Result<AuthUser>> DatabaseAuth::signInOnServer(QString email, QString password)
{
    const QString key = normalizedEmail(email);
    const QString olderKey = email.toLower();
    // The server compares hashes itself: it hands out the account's hash settings, never its hash.
    auto settings = m_postgres->call("SELECT vemor_auth_salt($1, $2)", {key, olderKey});
    if (!settings) co_return storeFailure(settings.error(), "looking up an address");
    const QString salt = settings->isEmpty() ? QString() : settings->first().value(0);
    if (salt.isEmpty()) {
        m_throttle.failed(key);
        co_return wrongCredentials();
    }
    QPointer<DatabaseAuth> self(this);
    const QString attempt = co_await secrets::hashPasswordWithSettings(salt, password);
    if (!self) co_return closed();
    if (attempt.isEmpty()) co_return hashingFailed();

    // A computer the account signed in from before is known by its copy's proof: a stranger's
    // failures elsewhere do not lock the person out of it.
    const QByteArray device = co_await deviceProof();
    if (!self) co_return closed();
    const QString sessionId = secrets::randomHex(16);
    const QByteArray secret = secrets::randomToken(32);
    // The login role's verifier, used by the server only when the person has no role yet.
    auto verifier = loginVerifier(attempt);
    if (!verifier) co_return storeFailure(verifier.error(), "signing in");
    // Two calls, each committed on its own: the server tells the outcome only of an attempt whose
    // count it has kept.
    auto tried = m_postgres->call("SELECT vemor_auth_try_sign_in($1, $2, $3, $4, $5, $6, $7::bigint, $8, $9)",
        {key, olderKey, attempt, sessionId, secrets::tokenHash(secret), serverSecretHash(secret), now(),
            QString::fromLatin1(*verifier), QString::fromLatin1(device)});
    if (!tried && tried.error().code == ErrorCode::ResourceExhausted
        && tried.error().message.contains(u"too many failed sign-ins")) {
        qWarning().noquote() << "[Auth] the server refuses sign-ins of this address for a while";
        co_return tooManySignIns();
    }
    if (!tried) co_return storeFailure(tried.error(), "signing in");
    auto rows = m_postgres->call("SELECT uid, email, login FROM vemor_auth_signed_in($1)", {sessionId});
    if (!rows) co_return storeFailure(rows.error(), "signing in");
    if (rows->isEmpty() || rows->first().value(0).isEmpty()) {
        m_throttle.failed(key);
        co_return wrongCredentials();
    }
    m_throttle.succeeded(key);
    const AuthUser user {rows->first().value(0), rows->first().value(1)};
    const QString login = rows->first().value(2);
    auto adopted = co_await adoptSession(
        user, sessionId, secret, login, docdb::postgres::loginSecret(attempt.toLatin1()));
    co_return adopted;
}

QCoro::Task<Result<AuthUser>> DatabaseAuth::signInWithNewSession(AuthUser user)
{
    const QString sessionId = secrets::randomHex(16);
    const QByteArray secret = secrets::randomToken(32);
    const StoredSession session {sessionId, user.uid, secrets::tokenHash(secret)};
    auto opened = m_store->insertSession(session, now());
    if (!opened) co_return storeFailure(opened.error(), "opening a session");
    auto adopted = co_await adoptSession(user, sessionId, secret, QString(), QByteArray());
    co_return adopted;
}

QCoro::Task<Result<AuthUser>> DatabaseAuth::adoptSession(
    AuthUser user, QString sessionId, QByteArray secret, QString login, QByteArray loginSecret)
{
    // A sign-in replaces this installation's previous session.
    endSessionInDatabase();
    m_login = login;
    m_loginSecret = loginSecret;
    m_sessionId = sessionId;
    m_sessionSecret = secret;
    m_sessionKept = false;
    m_idToken.reset();
    // The documents' connections speak for the person before anyone hears of the sign-in.
    tellSession();
    setCurrentUser(user);

    QPointer<DatabaseAuth> self(this);
    const QByteArray kept = keptSession(user).text();
    co_await keepSession(sessionId, kept);
    if (!self) co_return user;
    co_return user;
}

QCoro::Task<void> DatabaseAuth::keepSession(QString sessionId, QByteArray value)
{
    if (!m_keychain) co_return;
    QPointer<DatabaseAuth> self(this);
    Keychain *keychain = m_keychain;
    const QString key = sessionKey();
    auto written = co_await keychain->write(key, value);
    if (!self) co_return;
    if (!written) {
        qDebug().noquote() << "[Auth] no keychain, the sign-in is not kept for the next start:"
                           << written.error().message;
        co_return;
    }
    if (m_sessionId == sessionId) m_sessionKept = true;
}

void DatabaseAuth::removeKeptSession()
{
    if (m_keychain) removeFromKeychain(m_keychain, sessionKey());
}

void DatabaseAuth::forgetSession()
{
    const bool hadSession = !m_sessionId.isEmpty();
    m_sessionId.clear();
    m_sessionSecret.clear();
    m_login.clear();
    m_loginSecret.clear();
    m_sessionKept = false;
    m_awaitingServer = false;
    m_idToken.reset();
    removeKeptSession();
    if (hadSession) tellSession();
}

void DatabaseAuth::signOutLocally()
{
    forgetSession();
    (void)Auth::signOut();
}

Result<void> DatabaseAuth::signOut()
{
    endSessionInDatabase();
    forgetSession();
    return Auth::signOut();
}

QCoro::Task<Result<ResetMail>> DatabaseAuth::sendPasswordResetMail(QString email)
{
    if (auto invalid = checkEmail(email)) co_return *invalid;
    QPointer<DatabaseAuth> reaching(this);
    const auto release = sharedLoginReleaser();
    auto rules = co_await reachRules("asking for a reset");
    if (!reaching) co_return closed();
    if (!rules) co_return rules.error();
    if (*rules) {
        // A copy that mailed a code could read it: the administrator's mailer makes and sends it.
        auto asked = m_postgres->call("SELECT vemor_auth_request_reset($1, $2, $3::bigint)",
            {normalizedEmail(email), email.toLower(), now()});
        if (!asked) co_return storeFailure(asked.error(), "asking for a reset");
        if (asked->isEmpty() || asked->first().value(0) != u"t") co_return unknownAddress();
        co_return ResetMail {ResetMail::Delivery::Requested, QString(), QString(), QString()};
    }
    auto found = findAccount(email);
    if (!found) co_return storeFailure(found.error(), "looking up an address");
    if (!found->has_value()) co_return unknownAddress();
    const StoredAccount account = **found;

    const QString code = secrets::randomDigits(8);
    QPointer<DatabaseAuth> self(this);
    // Eight digits are few enough to try them all against a fast hash.
    const QString codeHash = co_await secrets::hashPassword(code, m_options.hashCost);
    if (!self) co_return closed();
    if (codeHash.isEmpty()) co_return hashingFailed();

    const qint64 sentAt = now();
    const StoredResetCode pending {account.uid, codeHash, sentAt + ResetCodeLifetime, 0};
    auto stored = m_store->putResetCode(pending);
    if (!stored) co_return storeFailure(stored.error(), "storing a reset code");
    auto delivered = co_await deliverResetMail(account.email, code, sentAt);
    if (!self) co_return closed();
    if (!delivered) {
        // A code nobody received must not stay usable.
        (void)m_store->deleteResetCode(account.uid, codeHash);
        co_return delivered.error();
    }
    co_return delivered;
}

QCoro::Task<Result<ResetMail>> DatabaseAuth::deliverResetMail(QString to, QString code, qint64 sentAt)
{
    const int validMinutes = int(ResetCodeLifetime / 60);
    const auto server = m_options.mailServer ? m_options.mailServer() : smtp::configuredServer();
    if (!server) {
        qWarning().noquote() << "[Auth] the mail server settings are not usable:" << server.error().message;
        co_return makeError(
            ErrorCode::FailedPrecondition, QStringLiteral("邮件服务器设置有误，请联系管理员"));
    }
    if (!server->has_value()) {
        const QString folder = outboxFolder();
        auto written = outbox::writeResetMail(folder, to, code, sentAt, validMinutes);
        if (!written) {
            qWarning().noquote() << "[Auth] cannot write the reset mail:" << written.error().message;
            co_return makeError(written.error().code, RetryLater);
        }
        qInfo().noquote() << "[Auth] reset mail written to" << *written;
        co_return ResetMail {ResetMail::Delivery::SavedToOutbox, folder, *written, QString()};
    }

    const smtp::Server mailServer = **server;
    QString password;
    if (m_keychain) {
        QPointer<DatabaseAuth> self(this);
        Keychain *keychain = m_keychain;
        const auto secret = co_await keychain->read(smtp::passwordSecretKey);
        if (!self) co_return closed();
        if (secret && secret->has_value())
            password = QString::fromUtf8(**secret);
        else if (!secret)
            qDebug().noquote() << "[Auth] no mail server password:" << secret.error().message;
    }
    const QString sender = mailServer.sender;
    const QByteArray message = mail::composeReset(QStringLiteral("VemorERP <%1>").arg(sender), to, code,
        sentAt, validMinutes, sender.section(u'@', -1), mail::BodyEncoding::Base64);
    const Result<void> sent = co_await smtp::send(mailServer, password, to, message);
    if (!sent) {
        qWarning().noquote() << "[Auth] the reset mail was not sent:" << sent.error().message;
        co_return makeError(ErrorCode::Unavailable, QStringLiteral("邮件发送失败，请稍后重试"));
    }
    qInfo().noquote() << "[Auth] reset mail sent through" << mailServer.host;
    co_return ResetMail {ResetMail::Delivery::Sent, QString(), QString(), mailServer.host};
}

QCoro::Task<Result<void>> DatabaseAuth::confirmPasswordReset(QString email, QString code, QString newPassword)
{
    if (auto invalid = checkEmail(email)) co_return *invalid;
    if (auto invalid = checkNewPassword(newPassword)) co_return *invalid;
    QPointer<DatabaseAuth> reaching(this);
    const auto release = sharedLoginReleaser();
    auto rules = co_await reachRules("reading a reset code");
    if (!reaching) co_return closed();
    if (!rules) co_return rules.error();
    if (*rules) {
        auto confirmed = co_await confirmResetOnServer(email, code, newPassword);
        co_return confirmed;
    }
    auto found = findAccount(email);
    if (!found) co_return storeFailure(found.error(), "looking up an address");
    if (!found->has_value()) co_return unknownAddress();
    const StoredAccount account = **found;

    auto pending = m_store->resetCode(account.uid);
    if (!pending) co_return storeFailure(pending.error(), "reading a reset code");
    if (!pending->has_value()) co_return invalidResetCode();
    const StoredResetCode stored = **pending;
    if (stored.expiresAt <= now() || stored.failedTries >= MaxResetTries) {
        (void)m_store->deleteResetCode(account.uid, stored.codeHash);
        co_return invalidResetCode();
    }

    QPointer<DatabaseAuth> self(this);
    bool matches = false;
    if (isResetCodeShaped(code)) {
        matches = co_await secrets::verifyPassword(stored.codeHash, code);
        if (!self) co_return closed();
    }
    if (!matches) {
        auto counted = m_store->countFailedResetTry(account.uid, stored.codeHash);
        if (!counted) co_return storeFailure(counted.error(), "counting a reset try");
        co_return invalidResetCode();
    }

    const QString passwordHash = co_await secrets::hashPassword(newPassword, m_options.hashCost);
    if (!self) co_return closed();
    if (passwordHash.isEmpty()) co_return hashingFailed();
    // The store checks the code again in the same transaction: a concurrent use or a try that
    // used up the last attempt meanwhile wins.
    auto completed = m_store->completeReset(account.uid, stored.codeHash, passwordHash, now(), MaxResetTries);
    if (!completed) co_return storeFailure(completed.error(), "setting the new password");
    if (!*completed) co_return invalidResetCode();
    // Every session of the account has ended, this installation's too.
    if (const auto user = currentUser(); user && user->uid == account.uid) signOutLocally();
    co_return Result<void>();
}

QCoro::Task<Result<void>> DatabaseAuth::confirmResetOnServer(QString email, QString code, QString newPassword)
{
    const QString key = normalizedEmail(email);
    const QString olderKey = email.toLower();
    auto pending
        = m_postgres->call("SELECT known, settings FROM vemor_auth_reset_settings($1, $2)", {key, olderKey});
    if (!pending) co_return storeFailure(pending.error(), "reading a reset code");
    if (pending->isEmpty() || pending->first().value(0) != u"t") co_return unknownAddress();
    const QString settings = pending->first().value(1);
    if (settings.isEmpty()) co_return invalidResetCode();

    QPointer<DatabaseAuth> self(this);
    // A wrongly shaped code is sent as nothing, so that it counts as a wrong try all the same.
    QString attempt;
    if (isResetCodeShaped(code)) {
        attempt = co_await secrets::hashPasswordWithSettings(settings, code);
        if (!self) co_return closed();
    }
    const QString passwordHash = co_await secrets::hashPassword(newPassword, m_options.hashCost);
    if (!self) co_return closed();
    if (passwordHash.isEmpty()) co_return hashingFailed();
    auto verifier = loginVerifier(passwordHash);
    if (!verifier) co_return storeFailure(verifier.error(), "setting the new password");
    // The server alone decides expiry and the number of tries.
    const QString ticket = secrets::randomHex(16);
    auto tried = m_postgres->call("SELECT vemor_auth_try_reset($1, $2, $3, $4, $5, $6)",
        {key, olderKey, attempt, passwordHash, QString::fromLatin1(*verifier), ticket});
    if (!tried) co_return storeFailure(tried.error(), "setting the new password");
    auto completed = m_postgres->call("SELECT vemor_auth_reset_done($1)", {ticket});
    if (!completed) co_return storeFailure(completed.error(), "setting the new password");
    if (completed->isEmpty() || completed->first().value(0) != u"t") co_return invalidResetCode();
    if (const auto user = currentUser(); user && normalizedEmail(user->email) == key) signOutLocally();
    co_return Result<void>();
}

QCoro::Task<Result<int>> DatabaseAuth::mailRequestedResets()
{
    if (!m_postgres) co_return 0;
    auto rules = underRules();
    if (!rules) co_return storeFailure(rules.error(), "reading the reset requests");
    if (*rules)
        co_return makeError(
            ErrorCode::PermissionDenied, QStringLiteral("The reset mails are sent as the owner"));
    auto requests
        = m_postgres->call("SELECT r.uid, a.email FROM vemor_auth_reset_requests r"
                           " LEFT JOIN vemor_auth_accounts a ON a.uid = r.uid ORDER BY r.requested_at",
            {});
    if (!requests) co_return storeFailure(requests.error(), "reading the reset requests");
    QPointer<DatabaseAuth> self(this);
    int sent = 0;
    for (const QStringList &request : std::as_const(*requests)) {
        if (!request.value(1).isNull()) {
            auto mailed = co_await sendPasswordResetMail(request.value(1));
            if (!self) co_return closed();
            // A request whose mail did not go out stays for the next run.
            if (!mailed) continue;
            ++sent;
        }
        auto done
            = m_postgres->call("DELETE FROM vemor_auth_reset_requests WHERE uid = $1", {request.value(0)});
        if (!done) co_return storeFailure(done.error(), "clearing a reset request");
    }
    co_return sent;
}

QCoro::Task<Result<void>> DatabaseAuth::updatePassword(QString newPassword)
{
    const auto user = currentUser();
    if (!user) co_return notSignedIn();
    if (auto invalid = checkNewPassword(newPassword)) co_return *invalid;

    QPointer<DatabaseAuth> self(this);
    const QString hash = co_await secrets::hashPassword(newPassword, m_options.hashCost);
    if (!self) co_return closed();
    if (const auto signedIn = currentUser(); !signedIn || signedIn->uid != user->uid) co_return notSignedIn();
    if (hash.isEmpty()) co_return hashingFailed();

    // The other sessions of the account end; this one stays signed in.
    auto rules = underRules();
    if (!rules) co_return storeFailure(rules.error(), "changing the password");
    Result<bool> updated = false;
    if (*rules) {
        auto verifier = loginVerifier(hash);
        if (!verifier) co_return storeFailure(verifier.error(), "changing the password");
        auto called = m_postgres->call("SELECT vemor_auth_change_password($1, $2, $3, $4::bigint, $5)",
            {m_sessionId, QString::fromLatin1(m_sessionSecret), hash, now(), QString::fromLatin1(*verifier)});
        if (called)
            updated = !called->isEmpty() && called->first().value(0) == u"t";
        else
            updated = called.error();
        // The login role now answers to the new password's secret: the documents log in again,
        // and so does the next start.
        if (updated && *updated) {
            m_loginSecret = docdb::postgres::loginSecret(hash.toLatin1());
            tellSession();
            if (m_sessionKept) {
                const QByteArray kept = keptSession(*user).text();
                co_await keepSession(m_sessionId, kept);
                if (!self) co_return closed();
            }
        }
    } else {
        updated = m_store->setPassword(user->uid, hash, m_sessionId, now());
    }
    if (!updated) co_return storeFailure(updated.error(), "changing the password");
    if (!*updated) {
        signOutLocally();
        co_return notSignedIn();
    }
    // Tokens issued before the change are revoked; the next one is new.
    m_idToken.reset();
    co_return Result<void>();
}

QCoro::Task<Result<void>> DatabaseAuth::deleteCurrentUser()
{
    const auto user = currentUser();
    if (!user) co_return notSignedIn();
    auto rules = underRules();
    if (!rules) co_return storeFailure(rules.error(), "deleting the account");
    if (*rules) {
        auto removed = m_postgres->call(
            "SELECT vemor_auth_delete_account($1, $2)", {m_sessionId, QString::fromLatin1(m_sessionSecret)});
        if (!removed) co_return storeFailure(removed.error(), "deleting the account");
    } else {
        auto removed = m_store->deleteAccount(user->uid);
        if (!removed) co_return storeFailure(removed.error(), "deleting the account");
    }
    signOutLocally();
    co_return Result<void>();
}

QCoro::Task<Result<QString>> DatabaseAuth::idToken()
{
    const auto user = currentUser();
    if (!user) co_return notSignedIn();
    // Tokens are only good while this installation's session lasts: a sign-out, a password change
    // or reset, or the account's deletion elsewhere ends it, and with it the sign-in here.
    auto rules = underRules();
    if (!rules) co_return storeFailure(rules.error(), "checking the session");
    if (*rules) {
        auto owner = sessionUserOnServer(m_sessionId, m_sessionSecret);
        // The person's login no longer answers to this copy's secret: the password was changed
        // elsewhere, which ended this session too.
        if (!owner && personRefused(owner.error())) {
            signOutLocally();
            co_return notSignedIn();
        }
        if (!owner) co_return storeFailure(owner.error(), "checking the session");
        if (!owner->has_value() || (*owner)->user.uid != user->uid) {
            signOutLocally();
            co_return notSignedIn();
        }
    } else {
        auto session = m_store->session(m_sessionId);
        if (!session) co_return storeFailure(session.error(), "checking the session");
        if (!session->has_value() || (*session)->uid != user->uid) {
            signOutLocally();
            co_return notSignedIn();
        }
    }
    const qint64 issuedAt = now();
    if (m_idToken && m_idToken->uid == user->uid && m_idToken->expiresAt - issuedAt >= IdTokenRenewal)
        co_return m_idToken->token;

    const QString token = m_sessionId + u'.' + QString::fromLatin1(secrets::randomToken(32));
    const qint64 expiresAt = issuedAt + IdTokenLifetime;
    if (*rules) {
        auto issued = m_postgres->call("SELECT vemor_auth_issue_token($1, $2, $3, $4::bigint, $5::bigint)",
            {m_sessionId, QString::fromLatin1(m_sessionSecret), secrets::tokenHash(token.toLatin1()),
                expiresAt, issuedAt});
        if (!issued) co_return storeFailure(issued.error(), "issuing an ID token");
        if (issued->isEmpty() || issued->first().value(0) != u"t") {
            signOutLocally();
            co_return notSignedIn();
        }
    } else {
        auto stored
            = m_store->insertIdToken(secrets::tokenHash(token.toLatin1()), user->uid, expiresAt, issuedAt);
        if (!stored) co_return storeFailure(stored.error(), "issuing an ID token");
    }
    m_idToken = IssuedToken {token, user->uid, expiresAt};
    co_return token;
}

} // namespace auth

#include "moc_databaseauth.cpp"
