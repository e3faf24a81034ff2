#pragma once

#include "model/result.h"
#include "platform/docdb/indexbuildretry.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

namespace docdb::sqlite {

/**
 * After each chunk the build committed (1, 2, …), on the build's thread; false stops the build
 * there, as closing the database does.
 */
using ChunkHook = std::function<bool(int chunk)>;

/** How the stepwise build goes: documents read per transaction, its tries, and hooks for tests. */
struct IndexBuildOptions {
    int chunkRows = 2000;
    ChunkHook afterChunk;
    /** Inside each chunk's transaction, its entries written but not committed; false stops the build. */
    ChunkHook beforeCommit;
    /** New tries after a failed one (a busy file), each after four times the wait before; then it stops. */
    int retries = 3;
    int firstRetryDelayMs = 2000;
    /** Before each try (1, 2, …), on the build's thread; an error fails that try. */
    std::function<Result<void>(int attempt)> beforeAttempt;
};

/**
 * Fills the indexes listed as building in an SQLite file, on a connection of its own in another
 * thread: the documents in rowid order, a chunk per short write transaction that reads them and
 * writes their entries, so the program's own commits go in between and every entry is read from
 * the document as it is then. Commits keep the entries of a building index up to date for every
 * document meanwhile, so an index whose collection's documents are all passed is complete: it is
 * then declared in the same transaction, and queries use it from their next run. What a stopped
 * build wrote stays, and the next build goes on from there.
 */
class IndexBuild final : public QObject {
    Q_OBJECT

public:
    /** \a expected: the indexes listed as building when it starts, told at the end if it finds none. */
    IndexBuild(
        const QByteArray &filePath, int expected, IndexBuildOptions options, QObject *parent = nullptr);
    /** Stops the build at once (its transaction is rolled back) and waits for it. */
    ~IndexBuild() override;

    /** Indexes declared so far, and all there were to build; both 0 until the build has looked. */
    int built() const { return m_built; }
    int total() const { return m_total; }
    /** The build's thread is at work; not while it waits to try again (its connection is closed). */
    bool isRunning() const { return m_watcher.isRunning(); }
    /**
     * True from the start of a chunk's transaction to its end, set by the build's thread: the
     * write lock is the build's then, so whatever is written to the log is its own.
     */
    bool isWriting() const;

    /** What the build's thread shares with this object. */
    struct Shared;

Q_SIGNALS:
    /** Once the build knows its total (0 built), after each index, and at the end with built == total. */
    void progress(int built, int total);
    /** The build stopped on an error, its last try; what it wrote stays for the next one. */
    void failed(const Error &error);
    /** A transaction of the build ended (committed or not): isWriting() went false. */
    void chunkEnded();

private:
    void start();

    std::shared_ptr<Shared> m_shared;
    int m_expected = 0;
    int m_built = 0;
    int m_total = 0;
    BuildTries m_tries {this, [this] { start(); }};
    QFutureWatcher<Result<void>> m_watcher;
};

} // namespace docdb::sqlite
