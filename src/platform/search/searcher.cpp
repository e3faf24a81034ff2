/*
 * Turns changes of text, scope, documents and reachability into reads queued on the event loop,
 * and keeps their hits. search() and the two change handlers only set flags and call schedule(),
 * whose queued call leads to run() and replaces the hits; loadMore() queues loadPage(), which
 * appends to them. Queued calls carry the generation number of their time and do nothing once
 * search() has raised it. Both reading methods store in m_next where the following page starts.
 */
#include "platform/search/searcher.h"

#include "platform/docdb/backend.h"
#include "platform/docdb/database.h"
#include "platform/docdb/fieldpath.h"

#include <QDebug>
#include <algorithm>

namespace search {

namespace {

// A refresh reads again what is shown, up to the most one search page may hold.
constexpr int MaxRefresh = 1000;

} // namespace

Searcher::Searcher(docdb::Database *db, int pageSize, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_pageSize(std::clamp(pageSize, 1, MaxRefresh))
{
    if (db && db->backend()) {
        connect(db->backend(), &docdb::Backend::changed, this, &Searcher::onDocumentsChanged);
        connect(db->backend(), &docdb::Backend::reachabilityChanged, this, &Searcher::onReachabilityChanged);
    }
}

void Searcher::setScope(const QString &collectionPath)
{
    if (m_scope == collectionPath) return;
    m_scope = collectionPath;
    search();
}

void Searcher::setText(const QString &text)
{
    if (m_text == text) return;
    m_text = text;
    Q_EMIT textChanged(m_text);
    search();
}

void Searcher::search()
{
    // Calls queued under the old number return without effect, so the flags they would have served
    // are cleared here; otherwise isBusy() would stay true.
    ++m_generation;
    m_pagePending = false;
    m_refreshPending = false;
    m_searchPending = true;
    schedule();
}

void Searcher::loadMore()
{
    if (!m_next || m_pagePending || m_searchPending) return;
    m_pagePending = true;
    const quint64 generation = m_generation;
    QPointer<Searcher> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, generation] {
            if (self) self->loadPage(generation);
        },
        Qt::QueuedConnection);
}

void Searcher::onDocumentsChanged(const QStringList &paths)
{
    // A search or refresh already due reads the database after this change and so covers it.
    if (m_scope.isEmpty() || m_searchPending || m_refreshPending) return;
    // An empty list comes from another program copy: anything may have changed.
    const bool touched = paths.isEmpty()
        || std::any_of(paths.cbegin(), paths.cend(),
            [this](const QString &path) { return docdb::parentPath(path) == m_scope; });
    if (!touched) return;
    m_refreshPending = true;
    schedule();
}

void Searcher::onReachabilityChanged()
{
    // The server and the copy kept while it is away answer with places of their own: what is shown
    // is read again from the side that now answers, and a page asked for on the other is dropped.
    m_pagePending = false;
    if (m_scope.isEmpty() || m_searchPending || m_refreshPending) return;
    m_refreshPending = true;
    schedule();
}

void Searcher::schedule()
{
    const quint64 generation = m_generation;
    QPointer<Searcher> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, generation] {
            if (!self || self->m_generation != generation) return;
            const bool refresh = !self->m_searchPending;
            if (!self->m_searchPending && !self->m_refreshPending) return;
            self->run(generation, refresh);
        },
        Qt::QueuedConnection);
}

void Searcher::run(quint64 generation, bool refresh)
{
    m_searchPending = false;
    m_refreshPending = false;
    if (!m_db || m_scope.isEmpty()) {
        m_next.reset();
        // A search reports its empty result even when nothing was shown; a refresh reports only
        // hits that went away.
        if (!m_hits.isEmpty() || !refresh) {
            m_hits.clear();
            Q_EMIT hitsReset();
        }
        return;
    }
    // With pages of 30, a refresh of 75 hits reads 75, of 10 hits reads 30, and of 1200 hits reads
    // 1000, so the list then shrinks. The constructor keeps m_pageSize within 1 to MaxRefresh, as
    // std::clamp needs its bounds in order.
    const int limit = refresh ? std::clamp(int(m_hits.size()), m_pageSize, MaxRefresh) : m_pageSize;
    const Result<docdb::Database::SearchPage> page = m_db->search(m_scope, m_text, limit);
    if (generation != m_generation) return;
    if (!page) {
        qWarning().noquote() << "search:" << page.error().message;
        Q_EMIT searchFailed(page.error());
        return;
    }
    // A refresh leaves the generation as it is, so only this flag stops a page queued before it
    // from being appended to the new hits.
    m_pagePending = false;
    m_next = page->next;
    if (refresh && page->documents == m_hits) return;
    m_hits = page->documents;
    Q_EMIT hitsReset();
}

void Searcher::loadPage(quint64 generation)
{
    if (generation != m_generation || !m_pagePending) return;
    m_pagePending = false;
    if (!m_db || !m_next) return;
    const Result<docdb::Database::SearchPage> page = m_db->search(m_scope, m_text, m_pageSize, m_next);
    // On failure m_next keeps its value, so loadMore() can ask for the same page again.
    if (!page) {
        qWarning().noquote() << "search:" << page.error().message;
        Q_EMIT searchFailed(page.error());
        return;
    }
    m_next = page->next;
    if (page->documents.isEmpty()) return;
    const int first = int(m_hits.size());
    m_hits.append(page->documents);
    Q_EMIT hitsAppended(first, int(page->documents.size()));
}

} // namespace search

#include "moc_searcher.cpp"
