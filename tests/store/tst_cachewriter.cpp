#include "store/cachewriter.h"
#include "support/eventloop.h"
#include "support/testmain.h"
#include "support/virtualtimers.h"

#include <QPromise>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <thread>

namespace tst_cachewriter {

using namespace std::chrono_literals;

// Cached lists written off the change path: a background write's heavy part runs on a worker over
// the value as it stood when the interval ended, its result lands on the writer's thread, a key's
// rounds land in order, and a cancelled key gets nothing written after the cancel.
class TestCacheWriter : public QObject {
    Q_OBJECT
private:
    // A worker the test finishes by hand: each round's heavy part runs when the test says so.
    struct HandWorker {
        struct Round {
            CacheWriter::Work work;
            std::shared_ptr<QPromise<CacheWriter::Apply>> promise;
        };
        QList<Round> rounds;

        CacheWriter::Worker worker()
        {
            return [this](CacheWriter::Work work) {
                auto promise = std::make_shared<QPromise<CacheWriter::Apply>>();
                promise->start();
                rounds.append({std::move(work), promise});
                return promise->future();
            };
        }
        void finish(int round)
        {
            Round &r = rounds[round];
            r.promise->addResult(r.work());
            r.promise->finish();
        }
    };

    // A writer on virtual timers whose rounds the test finishes by hand.
    struct HandDriven {
        testsupport::VirtualTimers timers;
        HandWorker hand;
        CacheWriter writer {1s};
        HandDriven()
        {
            writer.setScheduler(timers.scheduler());
            writer.setWorker(hand.worker());
        }
    };

    // A background write of `value` under "list" that records what landed.
    static std::function<CacheWriter::Work()> writeOf(const int &value, QList<int> &landed)
    {
        return [&value, &landed]() -> CacheWriter::Work {
            const int copy = value;
            return [copy, &landed] { return CacheWriter::Apply([copy, &landed] { landed.append(copy); }); };
        };
    }

private Q_SLOTS:
    // The worker sees the value of the interval's end, not of the change; the result lands on the
    // writer's thread, the heavy part ran elsewhere.
    void heavyPartRunsOnAWorker()
    {
        int value = 1;
        std::atomic<QThread *> workedOn = nullptr;
        QThread *landedOn = nullptr;
        QList<int> landed;
        testsupport::VirtualTimers timers;
        CacheWriter writer(1s);
        writer.setScheduler(timers.scheduler());
        const auto prepare = [&]() -> CacheWriter::Work {
            const int copy = value;
            return [copy, &workedOn, &landedOn, &landed] {
                workedOn = QThread::currentThread();
                return CacheWriter::Apply([copy, &landedOn, &landed] {
                    landedOn = QThread::currentThread();
                    landed.append(copy);
                });
            };
        };
        QSignalSpy written(&writer, &CacheWriter::written);
        writer.scheduleInBackground(QStringLiteral("list"), prepare);
        value = 2;
        writer.scheduleInBackground(QStringLiteral("list"), prepare);
        value = 3;
        QVERIFY(writer.isPending(QStringLiteral("list")));
        timers.advance(1s);
        QVERIFY(testsupport::waitForSignals(written));
        QCOMPARE(landed, QList<int> {3});
        QCOMPARE(landedOn, QThread::currentThread());
        QVERIFY(workedOn.load() != nullptr);
        QVERIFY(workedOn.load() != QThread::currentThread());
        QVERIFY(!writer.isPending(QStringLiteral("list")));
    }

    // A change while a round is under way is written after it, never beside it: the file would
    // otherwise end with whichever round finished last.
    void roundsOfAKeyLandInOrder()
    {
        int value = 1;
        QList<int> landed;
        HandDriven driven;
        auto &[timers, hand, writer] = driven;
        QSignalSpy written(&writer, &CacheWriter::written);
        writer.scheduleInBackground(QStringLiteral("list"), writeOf(value, landed));
        timers.advance(1s);
        QCOMPARE(hand.rounds.size(), 1);
        value = 2;
        writer.scheduleInBackground(QStringLiteral("list"), writeOf(value, landed));
        timers.advance(1s);
        QCOMPARE(hand.rounds.size(), 1); // waits for the first
        hand.finish(0);
        QVERIFY(testsupport::waitForSignals(written, 1));
        QCOMPARE(landed, QList<int> {1});
        timers.advance(1s);
        QCOMPARE(hand.rounds.size(), 2);
        hand.finish(1);
        QVERIFY(testsupport::waitForSignals(written, 2));
        QCOMPARE(landed, (QList<int> {1, 2}));
    }

    // A cancelled key (a log-out removing it) waits for its worker and drops what it made; another
    // key's write, scheduled after, is the sentinel that the dropped one never lands.
    void cancelDropsTheRoundUnderWay_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("cancel") << false;
        QTest::newRow("cancelAll") << true;
    }
    void cancelDropsTheRoundUnderWay()
    {
        QFETCH(bool, all);
        int value = 1;
        int other = 7;
        QList<int> landed;
        HandDriven driven;
        auto &[timers, hand, writer] = driven;
        QSignalSpy written(&writer, &CacheWriter::written);
        writer.scheduleInBackground(QStringLiteral("list"), writeOf(value, landed));
        timers.advance(1s);
        QCOMPARE(hand.rounds.size(), 1);
        std::atomic<bool> worked = false;
        std::thread finisher([&] {
            hand.finish(0);
            worked = true;
        });
        if (all)
            writer.cancelAll();
        else
            writer.cancel(QStringLiteral("list"));
        finisher.join();
        QVERIFY(!writer.isPending(QStringLiteral("list")));
        QVERIFY(worked);

        writer.scheduleInBackground(QStringLiteral("other"), writeOf(other, landed));
        timers.advance(1s);
        // Finished on a thread too, so its result is queued after the dropped one's.
        std::thread([&hand] { hand.finish(1); }).join();
        QVERIFY(testsupport::waitForSignals(written));
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.first().first().toString(), QStringLiteral("other"));
        QCOMPARE(landed, QList<int> {7});
    }

    // A round still waiting for a worker when its key is cancelled is run by the cancel's own wait,
    // on this thread, where its result arrives at once; the cancel still drops it.
    void cancelRunsAWaitingRoundAndDropsIt()
    {
        int value = 1;
        QList<int> landed;
        testsupport::VirtualTimers timers;
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QSemaphore busy;
        pool.start([&busy] { busy.acquire(); });
        const auto freed = qScopeGuard([&] {
            busy.release();
            pool.waitForDone();
        });
        CacheWriter writer {1s};
        writer.setScheduler(timers.scheduler());
        writer.setWorker(
            [&pool](CacheWriter::Work work) { return QtConcurrent::run(&pool, std::move(work)); });
        QSignalSpy written(&writer, &CacheWriter::written);
        writer.scheduleInBackground(QStringLiteral("list"), writeOf(value, landed));
        timers.advance(1s);
        QVERIFY(writer.isPending(QStringLiteral("list")));
        writer.cancel(QStringLiteral("list"));
        QVERIFY(!writer.isPending(QStringLiteral("list")));
        QCoreApplication::processEvents();
        QVERIFY(written.isEmpty());
        QVERIFY(landed.isEmpty());
    }

    // A worker seen between its two last steps: its round is marked finished (and waiters woken)
    // before the writer looks at it, and only afterwards does it tell those who follow it, from its
    // own thread. The round lands once; the writer may also go meanwhile, having put it in place.
    void aRoundFinishingAsItIsFollowedLandsOnce_data()
    {
        QTest::addColumn<bool>("writerGoesFirst");
        QTest::newRow("finished before it is followed") << false;
        QTest::newRow("writer gone before the worker's end") << true;
    }
    void aRoundFinishingAsItIsFollowedLandsOnce()
    {
        QFETCH(bool, writerGoesFirst);
        int value = 1;
        QList<int> landed;
        testsupport::VirtualTimers timers;
        QFutureInterface<CacheWriter::Apply> round;
        auto writer = std::make_unique<CacheWriter>(1s);
        writer->setScheduler(timers.scheduler());
        writer->setWorker([&round, writerGoesFirst](CacheWriter::Work work) {
            round.reportStarted();
            round.reportResult(work());
            if (!writerGoesFirst) round.QFutureInterfaceBase::reportFinished();
            return round.future();
        });
        QSignalSpy written(writer.get(), &CacheWriter::written);
        writer->scheduleInBackground(QStringLiteral("list"), writeOf(value, landed));
        timers.advance(1s);
        if (writerGoesFirst) {
            writer.reset();
            QCOMPARE(landed, QList<int> {1});
        }
        // The worker's last step: it tells those who follow the round.
        std::thread([&round] { round.reportFinished(); }).join();
        if (!writerGoesFirst) QVERIFY(testsupport::waitForSignals(written));
        // Whatever the last step posted has arrived by the second turn.
        testsupport::processPostedEvents(2);
        QCOMPARE(landed, QList<int> {1});
        QCOMPARE(written.size(), 1);
    }

    // At exit everything lands before flush() returns: the round under way first, then the
    // pending value, and plain writes as well.
    void flushPutsEverythingInPlace()
    {
        int value = 1;
        QList<int> landed;
        HandDriven driven;
        auto &[timers, hand, writer] = driven;
        writer.scheduleInBackground(QStringLiteral("list"), writeOf(value, landed));
        timers.advance(1s);
        value = 2;
        writer.scheduleInBackground(QStringLiteral("list"), writeOf(value, landed));
        bool plain = false;
        writer.schedule(QStringLiteral("setting"), [&plain] { plain = true; });
        hand.finish(0);
        writer.flush();
        QCOMPARE(landed, (QList<int> {1, 2}));
        QVERIFY(plain);
        QVERIFY(!writer.isPending(QStringLiteral("list")));
        QCOMPARE(hand.rounds.size(), 1); // the pending value was written in place, not sent away
    }
};

VEMOR_TEST_GUILESS_MAIN(TestCacheWriter)

} // namespace tst_cachewriter

#include "tst_cachewriter.moc"
