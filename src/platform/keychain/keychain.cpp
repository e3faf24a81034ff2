/*
 * Stores, reads and removes secrets by service and key, either in the desktop's keychain through
 * QtKeychain or in a hash in memory. A SystemKeychain adds its service name and passes the call to
 * a KeychainBackend, which queues it behind the operation before it, checks whether it has given
 * up, and then runs the raw operation as a QtKeychain job. The queue's tail and the given-up flag
 * live in the backend without a lock, so calls are meant to come from one thread.
 */
#include "platform/keychain/keychain.h"

#include <QDebug>
#include <QScopeGuard>
#include <qcoro/qcorofuture.h>
#include <qt6keychain/keychain.h>
#include <utility>

namespace {

Error noKeychain(const QString &detail)
{
    return makeError(ErrorCode::Unavailable, QStringLiteral("no keychain: %1").arg(detail));
}

// Runs a job to its end. The job may finish before we could wait for a signal, so the outcome goes
// through a promise that is connected before the job starts.
QCoro::Task<QKeychain::Error> runJob(QKeychain::Job *job)
{
    // The caller owns the job and still reads its data and error text after this returns, so the
    // job must not delete itself when it finishes.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QObject::connect(job, &QKeychain::Job::finished, job, [promise] { promise->finish(); });
    job->start();
    co_await done;
    co_return job->error();
}

class QtKeychainBackend final : public KeychainBackend {
protected:
    QCoro::Task<Result<std::optional<QByteArray>>> readNow(QString service, QString key) override
    {
        std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(service));
        job->setKey(key);
        const QKeychain::Error error = co_await runJob(job.get());
        if (error == QKeychain::NoError) co_return std::optional<QByteArray>(job->binaryData());
        // A missing entry is a success that holds no value. Returned as an error, it would make
        // read() give up the keychain for the rest of the run.
        if (error == QKeychain::EntryNotFound) co_return std::optional<QByteArray>();
        co_return noKeychain(job->errorString());
    }

    QCoro::Task<Result<void>> writeNow(QString service, QString key, QByteArray secret) override
    {
        std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(service));
        job->setKey(key);
        job->setBinaryData(secret);
        const QKeychain::Error error = co_await runJob(job.get());
        if (error == QKeychain::NoError) co_return Result<void>();
        co_return noKeychain(job->errorString());
    }

    QCoro::Task<Result<void>> removeNow(QString service, QString key) override
    {
        std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(service));
        job->setKey(key);
        const QKeychain::Error error = co_await runJob(job.get());
        // Removing what is not there reaches the wanted state, so it must not count as a failure
        // and close the backend.
        if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) co_return Result<void>();
        co_return noKeychain(job->errorString());
    }
};

} // namespace

KeychainBackend &KeychainBackend::desktop()
{
    static QtKeychainBackend backend;
    return backend;
}

QCoro::Task<std::shared_ptr<QPromise<void>>> KeychainBackend::takeTurn()
{
    auto turn = std::make_shared<QPromise<void>>();
    turn->start();
    // Puts this turn at the tail before the first wait, so operations that arrive meanwhile line
    // up behind it. With A running, B waits for A's future and C for B's, not A's.
    const QFuture<void> before = std::exchange(m_lastTurn, turn->future());
    // A default future counts as finished: the first operation goes at once.
    if (!before.isFinished()) co_await before;
    co_return turn;
}

void KeychainBackend::giveUp(const Error &error)
{
    if (m_givenUp) return;
    m_givenUp = true;
    qDebug().noquote() << "keychain: not used again until the next start:" << error.message;
}

QCoro::Task<Result<std::optional<QByteArray>>> KeychainBackend::read(QString service, QString key)
{
    const auto turn = co_await takeTurn();
    // Ends the turn on each way out, the early return below included, and so lets the next
    // operation start.
    const auto done = qScopeGuard([turn] { turn->finish(); });
    // Looked at after the wait, not before: an operation queued while an earlier one was failing
    // must see that failure and leave the desktop alone.
    if (m_givenUp) co_return noKeychain(QStringLiteral("not available in this run"));
    auto result = co_await readNow(std::move(service), std::move(key));
    if (!result) giveUp(result.error());
    co_return result;
}

QCoro::Task<Result<void>> KeychainBackend::write(QString service, QString key, QByteArray secret)
{
    const auto turn = co_await takeTurn();
    const auto done = qScopeGuard([turn] { turn->finish(); });
    if (m_givenUp) co_return noKeychain(QStringLiteral("not available in this run"));
    auto result = co_await writeNow(std::move(service), std::move(key), std::move(secret));
    if (!result) giveUp(result.error());
    co_return result;
}

QCoro::Task<Result<void>> KeychainBackend::remove(QString service, QString key)
{
    const auto turn = co_await takeTurn();
    const auto done = qScopeGuard([turn] { turn->finish(); });
    if (m_givenUp) co_return noKeychain(QStringLiteral("not available in this run"));
    auto result = co_await removeNow(std::move(service), std::move(key));
    if (!result) giveUp(result.error());
    co_return result;
}

SystemKeychain::SystemKeychain(QString service)
    : SystemKeychain(std::move(service), KeychainBackend::desktop())
{
}

SystemKeychain::SystemKeychain(QString service, KeychainBackend &backend)
    : m_service(std::move(service))
    , m_backend(&backend)
{
}

QCoro::Task<Result<std::optional<QByteArray>>> SystemKeychain::read(QString key)
{
    // The backend's task is handed on as it is and has its own copy of the service name, so it
    // does not need this object while it runs. It does need the backend.
    return m_backend->read(m_service, std::move(key));
}

QCoro::Task<Result<void>> SystemKeychain::write(QString key, QByteArray secret)
{
    return m_backend->write(m_service, std::move(key), std::move(secret));
}

QCoro::Task<Result<void>> SystemKeychain::remove(QString key)
{
    return m_backend->remove(m_service, std::move(key));
}

QCoro::Task<Result<std::optional<QByteArray>>> MemoryKeychain::read(QString key)
{
    if (!m_available) co_return noKeychain(QStringLiteral("switched off"));
    const auto it = m_entries.constFind(key);
    // Looks the entry up rather than testing its value, so a stored empty secret stays distinct
    // from no entry.
    if (it == m_entries.cend()) co_return std::optional<QByteArray>();
    co_return std::optional<QByteArray>(*it);
}

QCoro::Task<Result<void>> MemoryKeychain::write(QString key, QByteArray secret)
{
    if (!m_available) co_return noKeychain(QStringLiteral("switched off"));
    m_entries.insert(key, secret);
    co_return Result<void>();
}

QCoro::Task<Result<void>> MemoryKeychain::remove(QString key)
{
    if (!m_available) co_return noKeychain(QStringLiteral("switched off"));
    m_entries.remove(key);
    co_return Result<void>();
}
