#pragma once

#include "platform/docdb/database.h"

#include <QObject>
#include <functional>
#include <memory>

using DatabaseFactory = std::function<std::unique_ptr<docdb::Database>()>;

// What every backend of the document database must do, written against the public interface only.
// A backend's test program runs it with a factory that makes a fresh, empty database.
class DocdbConformance : public QObject {
    Q_OBJECT

public:
    explicit DocdbConformance(DatabaseFactory factory)
        : m_factory(std::move(factory))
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
    void collectionGroupQueries();
    void pageThroughItems();
    void inListsOfAnyLength();
    void backendAgreesWithReference();
    void indexArguments();

    void listenerChanges_data();
    void listenerChanges();
    void listenersFollowRandomWrites();
    void listenerIgnoresOtherCollections();
    void documentListener();
    void removeTwice();
    void removeStopsQueuedCall();
    void destroyedContextStopsListener();
    void invalidQueryListenerGetsError();

private:
    DatabaseFactory m_factory;
    std::unique_ptr<docdb::Database> m_db;
};
