#pragma once

#include "platform/docdb/backend.h"

#include <QStringList>
#include <memory>

namespace testsupport {

/// A database backend that fails on request, as an unreachable server would: every call while
/// `reachable` is false, and commits that touch a path under one of `failing`.
class FaultyBackend final : public docdb::Backend {
public:
    explicit FaultyBackend(std::unique_ptr<docdb::Backend> inner)
        : m_inner(std::move(inner))
    {
        connect(m_inner.get(), &docdb::Backend::changed, this, &docdb::Backend::changed);
    }

    bool reachable = true;
    QStringList failing;
    // What the failures say: a server away unless a test makes it a refusal (PermissionDenied, …).
    ErrorCode failure = ErrorCode::Unavailable;

    // The server going away or coming back, announced as the shared server's backend does.
    void setReachable(bool up)
    {
        reachable = up;
        Q_EMIT reachabilityChanged(up);
    }
    bool isReachable() const override { return reachable; }
    // Whether the backend says the server enforces access rules (a copy then writes only its own).
    bool enforces = false;
    bool enforcesAccess() const override { return enforces; }
    // Reads answer from the copy's kept documents (a shared server away, its writes journaled).
    bool servingFromCache = false;
    bool isServingFromCache() const override { return servingFromCache; }
    // What the server says of the copy's way in (a person's login shut), announced as the shared
    // server's backend does.
    ServerRefusal refusalNow = ServerRefusal::None;
    ServerRefusal refusal() const override { return refusalNow; }
    void setRefusal(ServerRefusal refusal)
    {
        refusalNow = refusal;
        Q_EMIT refusalChanged();
    }
    // Stands for a team's shared server when set.
    bool server = false;
    bool isServer() const override { return server; }
    // A background index build as the backend reports it when asked; its progress is emitted by hand.
    std::pair<int, int> buildState {0, 0};
    std::pair<int, int> indexBuildState() const override { return buildState; }

    Result<std::optional<docdb::StoredDocument>> get(const QString &path) override
    {
        if (!reachable) return down();
        return m_inner->get(path);
    }
    Result<QList<docdb::StoredDocument>> runQuery(const docdb::QuerySpec &spec) override
    {
        if (!reachable) return down();
        return m_inner->runQuery(spec);
    }
    // The next this many commits fail as if another copy had written what they read.
    int abortCommits = 0;

    Result<void> commit(const QList<docdb::Write> &writes) override
    {
        if (!reachable) return down();
        if (abortCommits > 0) {
            --abortCommits;
            return makeError(ErrorCode::Aborted, QStringLiteral("a concurrent write"));
        }
        for (const docdb::Write &write : writes)
            for (const QString &prefix : std::as_const(failing))
                if (write.path.startsWith(prefix)) return down();
        return m_inner->commit(writes);
    }
    Result<void> ensureIndex(const QString &collectionId, const docdb::FieldPath &field) override
    {
        if (!reachable) return down();
        return m_inner->ensureIndex(collectionId, field);
    }

    // The changes the server refused, as a shared server's backend keeps them, and what was asked of
    // them: sent again (their ids, in order) or let go.
    QList<docdb::RefusedChange> refused;
    QList<qint64> resent;
    QList<qint64> discarded;
    Result<QList<docdb::RefusedChange>> refusedChanges() override { return refused; }
    Result<void> resendRefused(const QList<qint64> &ids) override
    {
        if (!reachable) return down();
        resent += ids;
        refused.removeIf([&ids](const docdb::RefusedChange &change) { return ids.contains(change.id); });
        return {};
    }
    Result<void> discardRefused(const QList<qint64> &ids) override
    {
        discarded += ids;
        refused.removeIf([&ids](const docdb::RefusedChange &change) { return ids.contains(change.id); });
        return {};
    }

private:
    Error down() const { return makeError(failure, QStringLiteral("offline")); }
    std::unique_ptr<docdb::Backend> m_inner;
};

} // namespace testsupport
