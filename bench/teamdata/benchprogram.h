#pragma once

// What the benchmarks of a screen share: one copy of the program (store and areas) over a database
// of its own, a few turns of the event loop, and a main() that runs offscreen.

#include "app/areas.h"
#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "platform/imagecache/imagecache.h"
#include "platform/keychain/keychain.h"
#include "store/firestoremanager.h"
#include "store/indexes.h"
#include "store/localcache.h"
#include "teamdata.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace benchprogram {

inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A copy of the cached generated team's file in \a folder, opened with the program's indexes.
inline std::unique_ptr<docdb::Database> openTeamCopy(teamdata::Size size, const QString &folder)
{
    const QString file = folder + QStringLiteral("/team.sqlite");
    if (!teamdata::copyDatabaseFile(teamdata::cachedTeamFile(size, programIndexes()), file))
        qFatal("cannot copy the team");
    auto opened = docdb::Database::openSqlite(file);
    if (!opened) qFatal("cannot open the team");
    if (!(*opened)->applyIndexes(programIndexes())) qFatal("cannot declare the indexes");
    return std::move(*opened);
}

// The store and areas of one copy over the database \a open makes in the copy's own folder. Members
// go in reverse order, so the store is gone before its database.
struct Program {
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    MemoryKeychain keychain;
    auth::MemoryAuth auth;
    std::unique_ptr<docdb::Database> db;
    std::unique_ptr<LocalCache> cache;
    std::unique_ptr<imagecache::ImageCache> images;
    std::unique_ptr<FirestoreManager> store;
    std::unique_ptr<Areas> areas;

    // With \a pictureFolder, the program's picture cache keeps its files there; none otherwise. With
    // \a objectFolder, `file:` pictures are read from that local object folder.
    explicit Program(const std::function<std::unique_ptr<docdb::Database>(const QString &folder)> &open,
        const QString &pictureFolder = {}, const QString &objectFolder = {})
    {
        db = open(dir.path());
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        cache = std::make_unique<LocalCache>(*settings, &keychain);
        if (!pictureFolder.isEmpty()) {
            imagecache::Options pictures;
            pictures.folder = pictureFolder;
            pictures.localFolder = objectFolder;
            images = std::make_unique<imagecache::ImageCache>(pictures);
        }
        FirestoreManager::Options options;
        options.context = StoreContext {db.get(), &auth, cache.get(), nullptr, nullptr};
        options.context.images = images.get();
        store = std::make_unique<FirestoreManager>(options);
        areas = std::make_unique<Areas>(*store);
    }
};

// What run() undoes after the last benchmark, while the application still stands.
inline std::vector<std::function<void()>> &atEnd()
{
    static std::vector<std::function<void()>> calls;
    return calls;
}

// One \a T for every benchmark of the run, made when first asked for and gone after the last one
// (with its folder: a copy of the huge team's file is hundreds of megabytes).
template<class T> T &keptForTheRun()
{
    static T *made = nullptr;
    if (!made) {
        made = new T;
        atEnd().push_back([] { delete std::exchange(made, nullptr); });
    }
    return *made;
}

// The benchmarks of this program, offscreen unless a platform is asked for.
inline int run(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::function<void()> &call : std::exchange(atEnd(), {}))
        call();
    return 0;
}

} // namespace benchprogram
