#pragma once

#include "platform/docdb/database.h"

#include <QObject>
#include <functional>
#include <memory>

using DatabaseFactory = std::function<std::unique_ptr<docdb::Database>()>;
// Another connection to the database the factory made last, as a second program copy has it;
// nullptr where there is none (a private in-memory database).
using SecondConnection = std::function<std::unique_ptr<docdb::Database>()>;

// What every backend of the document database must do, written against the public interface only.
// A backend's test program runs it with a factory that makes a fresh, empty database.
class DocdbConformance : public QObject {
    Q_OBJECT

public:
    explicit DocdbConformance(DatabaseFactory factory, SecondConnection second = {})
        : m_factory(std::move(factory))
        , m_second(std::move(second))
    {
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void queryRules_data();
    void queryRules();
    void invalidQueries_data();
    void invalidQueries();
    void invalidPaths_data();
    void invalidPaths();
    void writes_data();
    void writes();

    void batchIsAllOrNothing();
    void incrementTwiceInABatch();
    void addGeneratesAnId();
    void getGivesEveryDocumentAsAdded();
    void collectionGroupQueries();
    void pageThroughItems();
    void inequalityOrdersByItsField_data();
    void inequalityOrdersByItsField();
    void inequalityCursorAfterALaterFilterFails();
    void inListsOfAnyLength();
    void backendAgreesWithReference();
    void missingFieldOnAnIndex();
    void indexArguments();

    void limits_data();
    void limits();
    void queryLimits_data();
    void queryLimits();
    void longValuesAreCutInMessages();
    void transactionCommitsAllOrNothing();
    void transactionReadsBeforeWrites();
    void transactionRetriesOnConflict();
    void transactionGivesUpAfterAttempts();
    void twoConnectionsLoseNoUpdate();

    void listenerChanges_data();
    void listenerChanges();
    void listenersFollowRandomWrites();
    void queriesAskedAgainKeepTheirOrder();
    void listenerIgnoresOtherCollections();
    void documentListener();
    void removeTwice();
    void removeStopsQueuedCall();
    void destroyedContextStopsListener();
    void invalidQueryListenerGetsError();

private:
    DatabaseFactory m_factory;
    SecondConnection m_second;
    std::unique_ptr<docdb::Database> m_db;
};
