#pragma once

#include "model/result.h"
#include "platform/docdb/snapshot.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

namespace docdb {
class Database;
}

namespace search {

/**
 * Search as you type in one collection's full-text index (docdb::Database::search, declared with
 * Database::applySearchIndexes): the current text, the hits shown so far, further pages on request,
 * and the hits kept current while documents of the collection change, here or in another program
 * copy. The index lives in the database itself, so no key and no network are needed.
 *
 * A change of the text searches on the next turn of the event loop, so a burst of keystrokes runs
 * one search, for the last text. A page or a refresh asked for an earlier text or scope is dropped
 * when it comes due; at most one page is asked for at a time.
 *
 * While a shared server is away the database answers from the copy it keeps on the machine (see
 * docdb::PostgresBackend); when the server goes or returns, the hits shown are read again.
 */
class Searcher : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    static constexpr int DefaultPageSize = 30;

    /** Not owning \a db, which must outlive the searcher. */
    explicit Searcher(docdb::Database *db, int pageSize = DefaultPageSize, QObject *parent = nullptr);

    /** The collection searched ("STOCK/<team>/Product"); empty: none, and no hits. Searches again. */
    void setScope(const QString &collectionPath);
    const QString &scope() const { return m_scope; }

    const QString &text() const { return m_text; }
    /** Searches for \a text from its first page; nothing when the text is unchanged. */
    void setText(const QString &text);
    /** Runs the current text again from its first page. */
    void search();

    /** The hits shown so far, newest indexed first. */
    const QList<docdb::DocumentSnapshot> &hits() const { return m_hits; }
    bool canLoadMore() const { return m_next.has_value() && !m_pagePending; }
    /** Appends the next page on the next turn; nothing while one is due or when none follows. */
    void loadMore();
    /** A search, a reading again of the hits shown, or a page is due. */
    bool isBusy() const { return m_searchPending || m_refreshPending || m_pagePending; }

Q_SIGNALS:
    void textChanged(const QString &text);
    /** The hits were replaced: a new search, or the same search after documents changed. */
    void hitsReset();
    /** \a count hits were appended from \a first on. */
    void hitsAppended(int first, int count);
    /** The last search or page failed; the hits stay as they were. */
    void searchFailed(const Error &error);

private:
    void schedule();
    void run(quint64 generation, bool refresh);
    void loadPage(quint64 generation);
    void onDocumentsChanged(const QStringList &paths);
    void onReachabilityChanged();

    QPointer<docdb::Database> m_db;
    int m_pageSize;
    QString m_scope;
    QString m_text;
    QList<docdb::DocumentSnapshot> m_hits;
    std::optional<qint64> m_next;
    // Bumped by every new text, scope or search: what was asked for earlier is dropped.
    quint64 m_generation = 0;
    bool m_searchPending = false;
    bool m_refreshPending = false;
    bool m_pagePending = false;
};

} // namespace search
