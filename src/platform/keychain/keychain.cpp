#include "platform/keychain/keychain.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qt6keychain/keychain.h>

namespace {

Error noKeychain(const QString &detail)
{
    return makeError(ErrorCode::Unavailable, QStringLiteral("no keychain: %1").arg(detail));
}

// Runs a job to its end. The job may finish before we could wait for a signal, so the outcome goes
// through a promise that is connected before the job starts.
QCoro::Task<QKeychain::Error> runJob(QKeychain::Job *job)
{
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

} // namespace

SystemKeychain::SystemKeychain(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<Result<std::optional<QByteArray>>> SystemKeychain::read(QString key)
{
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    job->setKey(key);
    const QKeychain::Error error = co_await runJob(job.get());
    if (error == QKeychain::NoError) co_return std::optional<QByteArray>(job->binaryData());
    if (error == QKeychain::EntryNotFound) co_return std::optional<QByteArray>();
    co_return noKeychain(job->errorString());
}

QCoro::Task<Result<void>> SystemKeychain::write(QString key, QByteArray secret)
{
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    job->setKey(key);
    job->setBinaryData(secret);
    const QKeychain::Error error = co_await runJob(job.get());
    if (error == QKeychain::NoError) co_return Result<void>();
    co_return noKeychain(job->errorString());
}

QCoro::Task<Result<void>> SystemKeychain::remove(QString key)
{
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    job->setKey(key);
    const QKeychain::Error error = co_await runJob(job.get());
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) co_return Result<void>();
    co_return noKeychain(job->errorString());
}

QCoro::Task<Result<std::optional<QByteArray>>> MemoryKeychain::read(QString key)
{
    if (!m_available) co_return noKeychain(QStringLiteral("switched off"));
    const auto it = m_entries.constFind(key);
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
