// The dashboard tab of the large generated team (teamdata.h: ~41,000 line items, ~2,100 of them
// open, ~3,900 shipments, ~2,000 clients) on SQLite: the overview's first paint with its tiles, the
// thirteen months and both cards, and the first screen of the biggest drill-down (every open line
// item counts as overdue).

#include "app/areas.h"
#include "benchprogram.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "dashboard/data/dashboarddata.h"
#include "dashboard/featuremoduelsingleview.h"
#include "dashboard/indexview.h"
#include "finance/data/financedata.h"
#include "model/docpaths.h"
#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "platform/keychain/keychain.h"
#include "store/firestoremanager.h"
#include "store/indexes.h"
#include "store/localcache.h"
#include "store/teammodel.h"
#include "store/usermodel.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using benchprogram::settle;

// Figures for the thirteen months before now, so every row and tile has a value.
QJsonObject aggregate(qint64 now)
{
    QJsonObject document;
    QDate day = QDateTime::fromSecsSinceEpoch(now).date();
    for (int back = 0; back < 13; ++back, day = day.addMonths(-1)) {
        const QString year = QString::number(day.year());
        const QString month = day.toString(QStringLiteral("MM"));
        QJsonObject figures = document.value(year).toObject();
        int n = 0;
        for (const char *key :
            {"orderSale", "income", "expense", "orderCost", "shipping", "purchase", "stockCost"}) {
            QJsonObject figure = figures.value(QLatin1String(key)).toObject();
            figure.insert(month, 1000.25 * ++n + back);
            figures.insert(QLatin1String(key), figure);
        }
        document.insert(year, figures);
    }
    return document;
}

struct Team : benchprogram::Program {
    Team()
        : Program(
            [](const QString &folder) { return benchprogram::openTeamCopy(teamdata::Size::Large, folder); })
    {
        const teamdata::Team generated(teamdata::Size::Large);
        const QString teamId = generated.teamId();
        if (!db->document(docpath::finance(teamId)).set(docdb::FieldMap(aggregate(store->now()))))
            qFatal("cannot write the figures");
        AppTeam team;
        team.id = teamId;
        team.preference.CurrencySymbol.balance = QStringLiteral("€");
        store->team()->setTeam(team);
        AppUser user;
        user.id = generated.userId();
        user.teamId = teamId;
        user.preference.indexModule.overdueOrderDay = 0;
        user.preference.indexModule.overueOrderPurchaseDay = 0;
        store->user()->setCurrentUser(user);
        areas->finance->model()->setTeam(team);
        areas->clients->model().setTeam(team);
        // The open line items and shipments, as the pools' listeners hold them.
        QList<OrderLineItem> items;
        for (const QString &path : generated.activeLineItemPaths()) {
            const auto read = db->document(path).get();
            if (read && read->exists())
                items.append(decodeRecord<OrderLineItem>(read->json()).valueOr(OrderLineItem {}));
        }
        store->setActiveOrderItemPool(items);
        QList<Shipping> shipments;
        const auto all = db->collection(generated.shipmentsPath()).get();
        if (!all) qFatal("cannot read the shipments");
        for (const docdb::DocumentSnapshot &document : all->documents()) {
            Shipping shipping = decodeRecord<Shipping>(document.json()).valueOr(Shipping {});
            if (shipping.status != QStringLiteral("已完成")) shipments.append(shipping);
        }
        store->setActiveShippingPool(shipments);
        while (areas->finance->model()->financeData().isEmpty()
            || areas->clients->model().clientList().isEmpty())
            QCoreApplication::processEvents();
    }
};

Team &team()
{
    return benchprogram::keptForTheRun<Team>();
}

// From choosing the tab until the overview is painted with its tiles, months and cards.
void BM_OverviewFirstPaint(benchmark::State &state)
{
    Team &t = team();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto page = std::make_unique<IndexView>(t.areas->session, *t.areas->dashboard, t.areas->navigator());
        page->resize(1500, 800);
        page->show();
        settle();
        benchmark::DoNotOptimize(page->grab());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["months"] = page->months()->rowCount();
    }
}
BENCHMARK(BM_OverviewFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// From a tap on the overdue-orders tile until the drill-down's first screen is painted.
void BM_DrillDownFirstScreen(benchmark::State &state)
{
    Team &t = team();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto page = std::make_unique<FeatureModuelSingleView>(t.areas->session, *t.areas->dashboard,
            t.areas->navigator(), indexModuleType::ODorder, QList<ClientFinance>(),
            QStringLiteral("clock.badge.exclamationmark"), QStringLiteral("超时订单"),
            QStringLiteral("超时订单"));
        page->resize(500, 650);
        page->show();
        settle();
        benchmark::DoNotOptimize(page->grab());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["rows"] = page->rows()->rowCount();
    }
}
BENCHMARK(BM_DrillDownFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return benchprogram::run(argc, argv);
}
