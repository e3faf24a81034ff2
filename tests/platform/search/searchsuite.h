#pragma once

#include "platform/docdb/database.h"

#include <QObject>
#include <functional>
#include <memory>

using DatabaseFactory = std::function<std::unique_ptr<docdb::Database>()>;
// Another connection to the database the factory made last, as a second program copy has it.
using SecondConnection = std::function<std::unique_ptr<docdb::Database>()>;

// The full-text search every backend keeps: what matches, the team scope, paging, and that each
// commit brings its documents into the index at once. Each backend's program runs it with a factory
// that makes a fresh, empty database.
class SearchSuite : public QObject {
    Q_OBJECT

public:
    SearchSuite(DatabaseFactory factory, SecondConnection second)
        : m_factory(std::move(factory))
        , m_second(std::move(second))
    {
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void matching_data();
    void matching();
    void emptyQueryListsNewestFirst();
    void otherTeamsNeverShow();
    void writesShowInTheSameCommit();
    void failedBatchIndexesNothing();
    void pagesNeitherSkipNorRepeat();
    void declarationBuildsFromStoredDocumentsAndRebuildsOnChange();
    void undeclaredCollectionIsRefused();
    void secondProgramCopySeesWrites();
    void searcherRunsTheLastKeystrokeOnly();
    void searcherFollowsChangesOfItsCollectionOnly();
    void searcherPagesOneAtATime();

private:
    DatabaseFactory m_factory;
    SecondConnection m_second;
    std::unique_ptr<docdb::Database> m_db;
};
