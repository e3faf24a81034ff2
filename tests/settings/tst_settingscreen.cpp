/*
 * Runs the settings screen on a real database file and compares three places: what a page shows,
 * the published team in memory and the stored document. init() seeds a new file for each test, and
 * each Copy opened on it is one run of the program, so a second one serves as a restart or as a
 * rival writer. Edits of team settings go into the published team at once and into the file when
 * their page or sheet goes, so a test leaves the page before it expects them stored. Refused
 * writes are injected through the FaultyBackend inside Copy.
 */
#include "../store/storefixture.h"
#include "app/areas.h"
#include "backend/backendsettings.h"
#include "backend/network.h"
#include "backend/vemorclient.h"
#include "dashboard/dashboardcards.h"
#include "dashboard/indexview.h"
#include "finance/data/financedata.h"
#include "finance/data/financemodel.h"
#include "finance/data/financerules.h"
#include "finance/financetiles.h"
#include "finance/financeview.h"
#include "model/docpaths.h"
#include "orders/ordersummarypanel.h"
#include "pdf/data/pdffactory.h"
#include "platform/docdb/sqlitebackend.h"
#include "platform/imagecache/imagecache.h"
#include "platform/storage/objectstore.h"
#include "settings/currencysymblowsettingview.h"
#include "settings/data/settingsdata.h"
#include "settings/dictionaryeditingview.h"
#include "settings/indexmoduelsettingview.h"
#include "settings/invoicesettingview.h"
#include "settings/nextclientidview.h"
#include "settings/ratesettingview.h"
#include "settings/settingview.h"
#include "support/eventloop.h"
#include "support/faultybackend.h"
#include "support/loopbackserver.h"
#include "support/recordingnavigator.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/arrayediting.h"
#include "ui/inputfields.h"
#include "ui/pickers.h"
#include "ui/style.h"
#include "ui/thumbnailview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace tst_settingscreen {

using namespace Qt::StringLiterals;

namespace {

void settle()
{
    // processEvents() does not deliver deferred deletions, so they are sent explicitly; without
    // that a replaced page could still be found by findChild(). Several rounds are made because
    // handling one event may post the next.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// One run of the program on the database file `path`: team t1 led by "lead" with the member "m1".
// Commits under a path of `failing` are refused, as the shared server refuses a member's.
struct Copy {
    // Declared first and so destroyed last: the network, client and areas below are built on
    // objects it holds.
    StoreFixture f;
    testsupport::FaultyBackend *backend = nullptr;
    FirestoreManager *store = nullptr;
    std::unique_ptr<Areas> areas;
    testsupport::RecordingNavigator navigator;
    QList<Toast> toasts;

    // Stands before client, which is given a pointer to it and so has to be destroyed first.
    std::unique_ptr<Network> network;
    std::unique_ptr<VemorClient> client;

    // With \a server the program's backend and object store are that server.
    explicit Copy(const QString &path, testsupport::LoopbackServer *server = nullptr,
        imagecache::ImageCache *pictures = nullptr)
    {
        f.images = pictures;
        if (server) {
            f.settings->setValue(backendsettings::networkModeKey, u"sdk"_s);
            f.settings->setValue(backendsettings::objectStoreHostKey, server->origin());
            f.settings->setValue(backendsettings::pictureHostKey, u"https://img.test"_s);
            Network::Options options;
            options.host = server->origin();
            options.settings = f.settings.get();
            options.keychain = &f.keychain;
            // The clock stands still at the fixture's time, so a token that expires at now + 3600
            // is valid whatever the date of the run.
            options.clock = [] { return StoreFixture::now; };
            options.monitorReachability = false;
            network = std::make_unique<Network>(std::move(options));
            client = std::make_unique<VemorClient>(
                VemorClient::Options {network.get(), f.settings.get(), nullptr, {}});
            f.client = client.get();
        }
        auto inner = docdb::SqliteBackend::open(path);
        auto faulty = std::make_unique<testsupport::FaultyBackend>(std::move(*inner));
        // Taken before the move below, which leaves the unique_ptr empty; through this pointer a
        // test can set failing later on.
        backend = faulty.get();
        f.db = std::make_unique<docdb::Database>(std::move(faulty));
        store = &f.makeStore();
        areas = std::make_unique<Areas>(*store);
        // The signal tells of a change, which may be a toast going away, so only toasts being
        // shown are collected and toasts.size() counts messages. The lambda captures this, so a
        // Copy must stay where it was built.
        QObject::connect(store, &FirestoreManager::showToastChanged, store, [this] {
            if (store->showToast().show) toasts << store->showToast();
        });
    }

    // Written straight to the database, without anybody signed in. The numbers belong together:
    // client 119 is the highest in use and 120 the next free one, which nextClientNumber() relies
    // on, and the single payment method is what the list tests count from.
    void seed()
    {
        for (const QString &uid : {u"lead"_s, u"m1"_s})
            f.put(u"USER/"_s + uid, makeUser(uid, u"t1"_s));
        AppTeam team = makeTeam(u"t1"_s, {u"lead"_s, u"m1"_s});
        team.teamLeader = u"lead"_s;
        team.preference.paymentMethod = {u"现金"_s};
        f.put(u"TEAM/t1"_s, team);
        f.putRaw(u"CLIENT/t1"_s, {{u"nextAvailableId"_s, 120}});
        Client client;
        client.id = u"c1"_s;
        client.clientId = 119;
        f.put(u"CLIENT/t1/Client/c1"_s, client);
    }

    // Both loads are awaited, the person before the team, so currentUser() and team() can be read
    // as soon as it returns.
    void signIn(const QString &uid)
    {
        f.auth.signInAs({uid, uid + u"@example.com"_s});
        QCoro::waitFor(store->user()->loadUser(uid));
        QCoro::waitFor(store->team()->teamLogin(uid));
    }

    // The view is built on this Copy's areas and navigator, so the caller has to destroy it before
    // the Copy; the tests do so by declaring it later or by reset().
    std::unique_ptr<SettingView> screen()
    {
        auto view = std::make_unique<SettingView>(areas->session, *areas->settings, navigator);
        view->resize(1100, 760);
        view->show();
        settle();
        return view;
    }

    // The published team in memory, edits not yet stored included; doc() reads the stored document
    // instead. Comparing the two shows when a write happened.
    const AppTeam &team() const { return store->team()->team(); }
    QJsonObject doc(const QString &path) { return f.db->document(path).get()->data(); }
};

// Finds the page either as the detail widget itself or inside a wrapper around it. Null means that
// no page is shown or that it lacks this content, which ratePresetsAreStoredAsTheRuleSays() uses.
template<class T> T *page(SettingView &view)
{
    T *shown = qobject_cast<T *>(view.detail());
    if (!shown && view.detail()) shown = view.detail()->findChild<T *>();
    return shown;
}

// Shows a page as a click on its tile does; a page loads what it shows once it is on screen.
void showPage(SettingView &view, detailType page)
{
    // This also takes the previous page away, and a page stores its edits on leaving, so the tests
    // use the call as their save step.
    view.setPresentDetail(page);
    settle();
}

void type(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    // One key event carrying the whole text, as an input method delivers Chinese.
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text, Qt::NoModifier);
}

} // namespace

// The settings screen on the real pages: who sees which category, each page edited and left, the
// program started again on the same file and the values found again; refused writes shown.
class TestSettingScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_file;

    // A failed check here returns from this helper alone: the test is marked as failed but its
    // caller carries on.
    void snap(QWidget *widget, const QString &name)
    {
        settle();
        QVERIFY(testsupport::saveScreenshot(widget, name));
    }

private Q_SLOTS:
    void initTestCase() { ui::installAppStyle(); }

    void init()
    {
        // QtTest calls init() before each data row as well, and the rows of one function share
        // this file name, so the previous row's file is removed first.
        m_file = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u".sqlite"_s);
        QFile::remove(m_file);
        // A temporary that is gone at the end of the statement, so the seeding run is over before
        // the test opens the file.
        Copy(m_file).seed();
    }

    void whoSeesWhat_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("teamWithoutId");
        QTest::addColumn<QStringList>("picker");
        // Also expected for a leader whose team has no id: the wider choice needs both the
        // leadership and the id.
        const QStringList member {u"团队"_s, u"团队管理员可定义高级业务设置"_s};
        QTest::newRow("the leader") << u"lead"_s << false
                                    << QStringList {
                                           u"团队"_s, u"财务"_s, u"订单"_s, u"客户"_s, u"商品"_s, u"纵览"_s};
        QTest::newRow("a member") << u"m1"_s << false << member;
        QTest::newRow("the leader of a team without id") << u"lead"_s << true << member;
    }
    void whoSeesWhat()
    {
        QFETCH(QString, account);
        QFETCH(bool, teamWithoutId);
        QFETCH(QStringList, picker);
        Copy copy(m_file);
        copy.signIn(account);
        if (teamWithoutId) {
            // Without the listener the stored team, which does have an id, cannot be published
            // over the one set here.
            copy.store->team()->removeTeamListener();
            AppTeam team = copy.team();
            team.id.clear();
            copy.store->team()->setTeam(team);
        }
        auto view = copy.screen();
        QCOMPARE(view->pickerItems(), picker);
        // The screen opens on the support page next to the team's tiles.
        QCOMPARE(view->tileTitles(), (QStringList {u"团队"_s, u"联系客服"_s}));
        QCOMPARE(view->presentDetail(), detailType::contact);
        QCOMPARE(view->detail()->objectName(), u"supportPage"_s);
        snap(view.get(), u"settings-start-"_s + account + (teamWithoutId ? u"-noid"_s : QString()));
        // The note selects nothing: the team stays the only category.
        if (auto *note = view->findChild<QAbstractButton *>(u"leaderOnlyNote"_s)) {
            QTest::mouseClick(note, Qt::LeftButton);
            QCOMPARE(view->setType(), settingCat::team);
        }
        // A member who becomes leader meets the other categories at once.
        if (!teamWithoutId && account == u"m1"_s) {
            AppTeam team = copy.team();
            team.teamLeader = u"m1"_s;
            copy.store->team()->setTeam(team);
            // Compared without settling, so the open view has to follow the published team at
            // once; six is the length of the leader's list above.
            QCOMPARE(view->pickerItems().size(), 6);
        }
    }

    void leaderEditsEveryPageAndFindsItAfterARestart()
    {
        {
            // The block ends this run of the program: what the second Copy finds can have come
            // from the file alone.
            Copy copy(m_file);
            copy.signIn(u"lead"_s);
            auto view = copy.screen();

            view->setSetType(settingCat::finance);
            QCOMPARE(view->presentDetail(), detailType::none);
            QVERIFY(!view->detail());
            showPage(*view, detailType::paymentMethod);
            auto *methods = page<ui::ArrayEditingView>(*view);
            QVERIFY(methods);
            methods->addEntry();
            // New entries go in at the top, hence row 0; the seeded method moves to second place.
            type(methods->rowEdit(0), u"转账"_s);
            // The published team follows every keystroke; the file only when the page goes.
            QCOMPARE(copy.team().preference.paymentMethod, (QStringList {u"转账"_s, u"现金"_s}));
            QCOMPARE(copy.doc(u"TEAM/t1"_s)["preference"_L1]["paymentMethod"_L1].toArray().size(), 1);
            snap(view.get(), u"settings-list"_s);
            showPage(*view, detailType::currency);
            QCOMPARE(copy.doc(u"TEAM/t1"_s)["preference"_L1]["paymentMethod"_L1].toArray().first().toString(),
                u"转账"_s);
            auto *currency = page<CurrencySymblowSettingView>(*view);
            QVERIFY(currency);
            currency->chooseSymbol(u"local"_s, u"$"_s);
            currency->choosePrecision(u"整数"_s);
            QCOMPARE(copy.team().preference.CurrencySymbol.percition, 0);
            snap(view.get(), u"settings-currency"_s);

            view->setSetType(settingCat::order);
            showPage(*view, detailType::rate);
            auto *rates = page<RateSettingView>(*view);
            QVERIFY(rates);
            rates->chooseInitialRateSource(u"BOC"_s);
            rates->addRatePreset();
            rates->addRatePreset();
            // Presets left as they were added are not kept: after the restart 7.25 is the only
            // rate.
            rates->editRatePreset(1, *Decimal::fromString(u"7.25"));
            snap(view.get(), u"settings-rate"_s);

            view->setSetType(settingCat::stock);
            showPage(*view, detailType::sku);
            auto *sizes = page<DictionaryEditingView>(*view);
            QVERIFY(sizes);
            sizes->addKey();
            // addKey() names the new entry 新分类, and its sizes are edited in a sheet of their own.
            QDialog *sheet = sizes->openItems(u"新分类"_s);
            auto *items = sheet->findChild<ui::ArrayEditingView *>();
            items->addEntry();
            type(items->rowEdit(0), u"S/FR36/IT40"_s);
            snap(view.get(), u"settings-sizes"_s);
            sheet->close();

            view->setSetType(settingCat::client);
            showPage(*view, detailType::clientId);
            auto *number = page<NextClientIdView>(*view);
            QVERIFY(number);
            QCOMPARE(number->nextClientId(), u"120"_s);
            // The spaces and the leading zero have to be dropped: the restarted program finds the
            // number 500.
            type(number->field()->lineEdit(), u" 0500 "_s);
            snap(view.get(), u"settings-client-id"_s);
            showPage(*view, detailType::Invoice);
            auto *invoice = page<InvoiceSettingView>(*view);
            QVERIFY(invoice);
            snap(view.get(), u"settings-invoice"_s);
            QDialog *field = invoice->openSetting(u"抬头标题"_s);
            type(field->findChild<ui::RealTimeTextField *>(u"抬头主标题"_s)->lineEdit(), u"MaisonLea"_s);
            snap(field, u"settings-invoice-header"_s);
            // Unlike the list pages, an invoice field is stored when its sheet closes, while the
            // invoice page stays open.
            field->close();
            settle(); // the team as stored comes back before the next edit, as between two clicks
            QCOMPARE(copy.doc(u"TEAM/t1"_s)["invoiceSetting"_L1]["header1"_L1].toString(), u"MaisonLea"_s);
            field = invoice->openSetting(u"订单总价包含服务"_s);
            // The currency sign typed with the price is dropped; 300 is what is published and
            // stored.
            type(field->findChild<ui::RealTimeTextField *>(u"服务价格"_s)->lineEdit(), u"¥300"_s);
            QCOMPARE(copy.team().invoiceSetting.extraItem.value(u"price"_s), u"300"_s);
            snap(field, u"settings-invoice-extra"_s);
            field->close();
            QCOMPARE(
                copy.doc(u"TEAM/t1"_s)["invoiceSetting"_L1]["extraItem"_L1]["price"_L1].toString(), u"300"_s);

            view->setSetType(settingCat::dash);
            showPage(*view, detailType::dash);
            auto *modules = page<IndexModuelSettingView>(*view);
            QVERIFY(modules);
            // These switches go to the person's own record, not the team's, which is why they are
            // read from currentUser() after the restart.
            modules->toggle(u"上月MVC（最具价值客户）"_s)->click();
            type(modules->overdueOrderDayField()->lineEdit(), u"30"_s);
            snap(view.get(), u"settings-dash"_s);
            view.reset(); // leaving the tab stores the page shown
        }
        // The program again, on the same file.
        Copy copy(m_file);
        copy.signIn(u"lead"_s);
        const TeamPreference &preference = copy.team().preference;
        QCOMPARE(preference.paymentMethod, (QStringList {u"转账"_s, u"现金"_s}));
        QCOMPARE(preference.CurrencySymbol, (AppCurrency {u"$"_s, u"¥"_s, 0}));
        QCOMPARE(preference.autoInitRate, std::optional<QString>(u"BOC"_s));
        QCOMPARE(preference.rates, (QList<Decimal> {*Decimal::fromString(u"7.25")}));
        QCOMPARE(preference.sizeType.value(u"新分类"_s), (QStringList {u"S/FR36/IT40"_s}));
        QCOMPARE(copy.team().invoiceSetting.header1, u"MaisonLea"_s);
        QCOMPARE(copy.team().invoiceSetting.extraItem.value(u"price"_s), u"300"_s);
        QCOMPARE(copy.doc(u"CLIENT/t1"_s)["nextAvailableId"_L1].toInteger(), 500);
        const IndexMoudulePref modules = copy.store->user()->currentUser().preference.indexModule;
        QCOMPARE(modules.mvcOn, false);
        QCOMPARE(modules.overdueOrderDay, 30);
        // Not touched above, so it must still be on: the save may not switch off its neighbours.
        QCOMPARE(modules.depositOn, true);
        // The pages show what was stored.
        auto view = copy.screen();
        view->setSetType(settingCat::finance);
        showPage(*view, detailType::currency);
        QCOMPARE(page<CurrencySymblowSettingView>(*view)->precisionTileText(), u"0位"_s);
        view->setSetType(settingCat::dash);
        showPage(*view, detailType::dash);
        QCOMPARE(page<IndexModuelSettingView>(*view)->overdueOrderDayField()->value(), 30);
        view.reset();

        // The stored values reach the screens that use them: the overview leaves out the card switched
        // off, and the finance tiles count in the bookkeeping precision.
        IndexView overview(copy.areas->session, *copy.areas->dashboard, copy.navigator);
        overview.show();
        settle();
        // Without a tile the loop below would pass without checking a thing.
        QVERIFY(!overview.insightCard()->tileViews().isEmpty());
        for (const IndexModuelCardView *tile : overview.insightCard()->tileViews())
            QVERIFY2(tile->tile().title != u"MVC"_s, "a switched-off card is shown");
        // One month's sales with two decimals; at the chosen precision of 0 the tile has to show a
        // whole number. The expected text comes from financeAmountText(), so the format itself is
        // not fixed here.
        copy.f.putRaw(docpath::finance(u"t1"_s),
            {{u"2024"_s, QJsonObject {{u"orderSale"_s, QJsonObject {{u"07"_s, 1234.56}}}}}});
        copy.areas->finance->model()->setTeam(copy.team()); // as the start-up does once the team is in
        FinanceView finance(copy.areas->session, *copy.areas->finance, copy.navigator);
        finance.show();
        QTRY_VERIFY(!finance.figureTiles().isEmpty()
            && finance.figureTiles().first()->value()
                == financeAmountText(*Decimal::fromString(u"1234.56"), 0, preference.CurrencySymbol.balance));

        // The lists are the order form's choices.
        OrderDetailSummaryView orderForm(copy.areas->session, *copy.areas->orders, copy.navigator, true);
        QCOMPARE(orderForm.paymentMethodPicker()->options(), (QStringList {u"转账"_s, u"现金"_s}));

        // The template heads the order's invoice PDF.
        QTemporaryDir folder;
        PdfFactory factory = QCoro::waitFor(PdfFactory::create(copy.team(), nullptr, StoreFixture::now));
        factory.setFolder(folder.path());
        // An empty order is enough, since the heading comes from the team's template and not from
        // the order.
        const Result<QString> receipt = QCoro::waitFor(factory.makeOrderReceiptPDF({}, {}, Order(), {}));
        QVERIFY2(receipt, qPrintable(receipt ? QString() : receipt.error().message));
        QPdfDocument pdf;
        QCOMPARE(pdf.load(*receipt), QPdfDocument::Error::None);
        QVERIFY(pdf.getAllText(0).text().contains(u"MaisonLea"_s));
    }

    // The exchange-rate page has content only for a foreign purchase currency booked in yuan, and its
    // leave stores the presets as the rule says, shown or not.
    void ratePresetsAreStoredAsTheRuleSays()
    {
        Copy copy(m_file);
        // Changed before signing in, so the team is loaded with these values: a ¥ purchase
        // currency gives the rate page nothing to convert, and the rate list starts empty.
        QVERIFY(copy.f.db->document(u"TEAM/t1"_s)
                    .update({{u"preference.CurrencySymbol.purchase"_s, u"¥"_s},
                        {u"preference.rates"_s, QJsonArray()}}));
        copy.signIn(u"lead"_s);
        auto view = copy.screen();
        view->setSetType(settingCat::order);
        showPage(*view, detailType::rate);
        QVERIFY(!page<RateSettingView>(*view));
        showPage(*view, detailType::courier);
        // Leaving the page turns the empty list into a single rate of 1, both in the file and in
        // the published team, although no editor was on screen.
        QCOMPARE(copy.doc(u"TEAM/t1"_s)["preference"_L1]["rates"_L1].toArray().size(), 1);
        QCOMPARE(copy.team().preference.rates, (QList<Decimal> {Decimal(1)}));
    }

    void nextClientNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("othersAdded"); // another copy adds client 120 while the page shows 120
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("refused");
        QTest::newRow("raised") << u"300"_s << false << qint64(300) << false;
        QTest::newRow("unchanged is not written") << u"120"_s << false << qint64(120) << false;
        // The typed 120 equals the number shown, so it is no edit: writing it would set the
        // counter back from 121 to a number already taken.
        QTest::newRow("unchanged while another copy took the number shown")
            << u"120"_s << true << qint64(121) << false;
        // Below 119 like the 7 further down, yet passed over without a toast instead of refused.
        QTest::newRow("the initial 1") << u"1"_s << false << qint64(120) << false;
        QTest::newRow("a number in use") << u"119"_s << false << qint64(120) << true;
        QTest::newRow("below a number in use") << u"7"_s << false << qint64(120) << true;
        QTest::newRow("not a number") << u"12a3"_s << false << qint64(120) << false;
    }
    void nextClientNumber()
    {
        QFETCH(QString, typed);
        QFETCH(bool, othersAdded);
        QFETCH(qint64, stored);
        QFETCH(bool, refused);
        Copy copy(m_file);
        copy.signIn(u"lead"_s);
        // The number as the page showed it goes along with the typed text, so that saving can tell
        // an edit from an unchanged field even if the counter has moved since.
        const std::optional<qint64> shown = copy.areas->settings->loadNextClientId();
        QCOMPARE(shown, std::optional<qint64>(120));
        if (othersAdded) {
            Client taken;
            taken.id = u"c120"_s;
            taken.clientId = 120;
            copy.f.put(u"CLIENT/t1/Client/c120"_s, taken);
            QVERIFY(copy.f.db->document(u"CLIENT/t1"_s).update({{u"nextAvailableId"_s, 121}}));
        }
        // Any write of the unchanged counter would fail and show.
        if (typed == u"120"_s) copy.backend->failing = {u"CLIENT/"_s};
        const Result<settings::ClientNumberSave> saved = copy.areas->settings->saveNextClientId(typed, shown);
        // A number in use is no error of the call: saved is true then as well, and its value is
        // BelowInUse.
        QVERIFY(saved);
        testsupport::processPostedEvents();
        QCOMPARE(copy.doc(u"CLIENT/t1"_s)["nextAvailableId"_L1].toInteger(), stored);
        QCOMPARE(*saved == settings::ClientNumberSave::BelowInUse, refused);
        QCOMPARE(copy.toasts.size(), refused ? 1 : 0);
        if (refused) QCOMPARE(copy.toasts.last().title, u"未保存客户ID"_s);
    }

    // With pictures kept on this computer a new logo keeps the old one's address: the image cache hears
    // that it changed, so the new logo shows at once instead of the old one it holds.
    void replacedLocalLogoShowsAtOnce()
    {
        QTemporaryDir cacheFolder;
        imagecache::Options options;
        options.folder = cacheFolder.path();
        options.localFolder = storage::ObjectStore::defaultLocalRoot();
        // Declared before the Copy, which is handed a pointer to it, and so destroyed after it.
        imagecache::ImageCache pictures(options);
        Copy copy(m_file, nullptr, &pictures);
        copy.signIn(u"lead"_s);
        // Samples a pixel in the middle, away from the edges; a failed load gives an invalid
        // colour, whose components are 0, and so fails the comparisons below.
        const auto shown = [&](const QString &address) {
            const Result<QImage> image = QCoro::waitFor(pictures.load(address, QSize(16, 16)));
            return image ? image->pixelColor(8, 8) : QColor();
        };
        QImage picture(60, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const std::optional<QString> first = QCoro::waitFor(copy.areas->settings->uploadLogo(picture));
        QVERIFY(first);
        // Dividing by 16 leaves room for lossy compression: 240 to 255 all give 15. This first
        // load also puts the red logo into the cache, without which the second half would prove
        // nothing.
        QCOMPARE(shown(*first).red() / 16, 15);
        picture.fill(Qt::blue);
        const std::optional<QString> second = QCoro::waitFor(copy.areas->settings->uploadLogo(picture));
        QVERIFY(second);
        QCOMPARE(*second, *first);
        QCOMPARE(shown(*second).blue() / 16, 15);
    }

    // The logo: the signature asked for signed, for the team's own path only; only a 2xx PUT stores
    // the address, in the published team and the file alike.
    void logoUpload_data()
    {
        QTest::addColumn<QJsonObject>("signature");
        QTest::addColumn<int>("putStatus");
        QTest::addColumn<QString>("lastToast");
        const QJsonObject signed_ {{u"result"_s, u"UPYUN op:sig"_s}, {u"date"_s, u"Sat, 01 Jun 2024"_s}};
        QTest::newRow("stored") << signed_ << 200 << u"图片上传完成"_s;
        QTest::newRow("stored, answered 201") << signed_ << 201 << u"图片上传完成"_s;
        QTest::newRow("stored, answered 204") << signed_ << 204 << u"图片上传完成"_s;
        // The upload status is a success here, so the expected failure can come from the signature
        // alone.
        QTest::newRow("a signature without its date")
            << QJsonObject {{u"result"_s, u"UPYUN op:sig"_s}} << 200 << u"获取签名失败"_s;
        QTest::newRow("the store refuses") << signed_ << 403 << u"网络不佳"_s;
        QTest::newRow("a redirect is no upload") << signed_ << 302 << u"网络不佳"_s;
    }
    void logoUpload()
    {
        QFETCH(QJsonObject, signature);
        QFETCH(int, putStatus);
        QFETCH(QString, lastToast);
        testsupport::LoopbackServer backend;
        backend.on("GET", "/v1/compute/picUploadSignature",
            testsupport::requireSignature("/compute", testsupport::CannedReply::json(signature)));
        backend.onPrefix("PUT", "/vemor-erp/", testsupport::CannedReply::text("", putStatus));
        Copy copy(m_file, &backend);
        // The request for the upload signature has to be signed itself, so the network needs a
        // token first; its expiry is counted from the fixture's fixed clock.
        VemorAuth token;
        token.localId = u"lead"_s;
        token.idToken = u"token"_s;
        token.refreshToken = u"refresh"_s;
        token.expiresIn = u"3600"_s;
        token.refresh = StoreFixture::now + 3600;
        (void)QCoro::waitFor(copy.network->storeToken(token));
        copy.signIn(u"lead"_s);
        QImage picture(600, 160, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        // Through the template page's logo editor, which shows the logo stored.
        InvoiceSettingView invoice(copy.areas->session, *copy.areas->settings);
        invoice.show();
        QDialog *sheet = invoice.openSetting(u"Logo"_s);
        QVERIFY(sheet);
        // Waits for the whole chain: asking for the signature, sending the picture and storing the
        // address.
        QCoro::waitFor(invoice.logoPicked(picture));
        testsupport::processPostedEvents();
        const QString logo = copy.team().invoiceSetting.logo;
        const std::optional<QString> address = logo.isEmpty() ? std::nullopt : std::optional(logo);
        QTRY_COMPARE(sheet->findChild<ui::ThumbnailView *>(u"logo"_s)->url(), logo);
        QVERIFY(!copy.toasts.isEmpty());
        // A toast may carry its message in the subtitle under a general title; the subtitle counts
        // when there is one.
        QCOMPARE(
            copy.toasts.last().subtitle.isEmpty() ? copy.toasts.last().title : copy.toasts.last().subtitle,
            lastToast);
        const QList<testsupport::RecordedRequest> asked
            = backend.requestsTo("GET", "/v1/compute/picUploadSignature");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(
            QUrlQuery(QString::fromUtf8(asked.first().query)).queryItemValue(u"uri"_s, QUrl::FullyDecoded),
            u"/vemor-erp/IMAGE/Logo/t1.jpeg"_s);
        const QString stored = copy.doc(u"TEAM/t1"_s)["invoiceSetting"_L1]["logo"_L1].toString();
        if (putStatus < 200 || putStatus > 299 || !signature.contains(u"date"_s)) {
            QVERIFY(!address);
            QCOMPARE(stored, QString());
            QCOMPARE(copy.team().invoiceSetting.logo, QString());
            return;
        }
        QVERIFY(address);
        // What follows the exclamation mark is made for the upload; the test takes it from the
        // address and expects the same 32 characters in the Content-Secret header.
        const QString secret = address->section(u'!', 1);
        QCOMPARE(secret.size(), 32);
        QCOMPARE(*address, u"https://img.test/IMAGE/Logo/t1.jpeg!"_s + secret);
        QCOMPARE(stored, *address);
        QCOMPARE(copy.team().invoiceSetting.logo, *address);
        const testsupport::RecordedRequest put
            = backend.requestsTo("PUT", "/vemor-erp/IMAGE/Logo/t1.jpeg").first();
        QCOMPARE(put.header("Authorization"), QByteArray("UPYUN op:sig"));
        QCOMPARE(put.header("Content-Length").toLongLong(), put.body.size());
        QCOMPARE(put.header("Content-Secret"), secret.toUtf8());
    }

    // Another copy writes the team while the leader's page holds unsaved edits: the edits stay in the
    // published team, arrive with the other copy's change, and both are stored when the page goes.
    void unsavedEditsOutliveAnotherCopysWrite()
    {
        Copy copy(m_file);
        copy.signIn(u"lead"_s);
        auto view = copy.screen();
        view->setSetType(settingCat::finance);
        showPage(*view, detailType::currency);
        auto *currency = page<CurrencySymblowSettingView>(*view);
        QVERIFY(currency);
        currency->choosePrecision(u"整数"_s);
        QCOMPARE(copy.team().preference.CurrencySymbol.percition, 0);

        // A second connection to the same file, as another running program has; it updates one
        // field directly and does not sign in.
        Copy other(m_file);
        QVERIFY(other.f.db->document(u"TEAM/t1"_s)
                    .update({{u"preference.fashionSeason"_s, QJsonArray {u"2025SS"_s}}}));
        // The change has to be noticed through the file, so it is given longer than the five
        // seconds the QTRY macros wait by default.
        QTRY_COMPARE_WITH_TIMEOUT(copy.team().preference.fashionSeason, QStringList {u"2025SS"_s}, 10000);
        QCOMPARE(copy.team().preference.CurrencySymbol.percition, 0);

        // Leaves the currency page, whose save must put in its own edit without writing back the
        // season list it loaded at the start.
        view->setSetType(settingCat::order);
        const QJsonObject stored = copy.doc(u"TEAM/t1"_s)["preference"_L1].toObject();
        QCOMPARE(stored["CurrencySymbol"_L1]["percition"_L1].toInt(), 0);
        QCOMPARE(stored["fashionSeason"_L1].toArray(), QJsonArray {u"2025SS"_s});
    }

    // The overview's cards are the signed-in person's: his switches are replaced and nothing else
    // of his record; the demo account and nobody write nothing.
    void dashboardCardsAreThePersonsOwn_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("written");
        QTest::newRow("a signed-in member") << u"m1"_s << true;
        QTest::newRow("the demo account") << u"demo"_s << false;
        QTest::newRow("nobody") << QString() << false;
    }
    void dashboardCardsAreThePersonsOwn()
    {
        QFETCH(QString, account);
        QFETCH(bool, written);
        Copy copy(m_file);
        copy.f.put(u"USER/demo"_s, makeUser(u"demo"_s, u"demo"_s));
        // A field kept beside the switches, as a newer version may keep one.
        for (const QString &uid : {u"m1"_s, u"demo"_s})
            QVERIFY(copy.f.db->document(u"USER/"_s + uid).update({{u"preference.theme"_s, u"dark"_s}}));
        // Three states: the member signs in fully, the demo account is merely set as current user,
        // and for nobody the store stays without a user.
        if (account == u"m1"_s)
            copy.signIn(account);
        else if (!account.isEmpty())
            copy.store->user()->setCurrentUser(makeUser(account, account));
        IndexMoudulePref modules;
        modules.mvcOn = false;
        modules.overdueOrderDay = 30;
        QCOMPARE(bool(copy.areas->settings->saveIndexModule(modules)), written);
        // Nobody has no record of his own, so the member's is checked for staying untouched.
        const QString path = u"USER/"_s + (account.isEmpty() ? u"m1"_s : account);
        const QJsonObject preference = copy.doc(path)["preference"_L1].toObject();
        QCOMPARE(preference["indexModule"_L1]["mvcOn"_L1].toBool(), !written);
        // 30 is the new value, 20 the one the records made by makeUser() start with; likewise
        // mvcOn starts on and is switched off by the save.
        QCOMPARE(preference["indexModule"_L1]["overdueOrderDay"_L1].toInteger(), written ? 30 : 20);
        QCOMPARE(preference["theme"_L1].toString(), u"dark"_s);
    }

    // A write the database refuses is shown, and the screens go back to what is stored; the next
    // start finds the stored value.
    void aRefusedWriteIsShownAndUndone()
    {
        {
            Copy copy(m_file);
            copy.signIn(u"lead"_s);
            // Set after signing in; the refusal concerns commits, so the page still opens and
            // takes the edit.
            copy.backend->failing = {u"TEAM/"_s};
            auto view = copy.screen();
            view->setSetType(settingCat::finance);
            showPage(*view, detailType::paymentMethod);
            auto *methods = page<ui::ArrayEditingView>(*view);
            methods->addEntry();
            type(methods->rowEdit(0), u"刷卡"_s);
            // Leaving the page attempts the write. Its refusal must give exactly one toast and put
            // the published list back to the stored one.
            showPage(*view, detailType::expensetype);
            QCOMPARE(copy.toasts.size(), 1);
            QCOMPARE(copy.toasts.last().title, u"保存失败"_s);
            QCOMPARE(copy.team().preference.paymentMethod, QStringList {u"现金"_s});
            snap(view.get(), u"settings-refused"_s);
        }
        // This Copy has a backend with nothing set to fail and reads the file afresh, so a refused
        // entry cannot hide in memory.
        Copy copy(m_file);
        copy.signIn(u"lead"_s);
        QCOMPARE(copy.team().preference.paymentMethod, QStringList {u"现金"_s});
    }
};

VEMOR_TEST_MAIN(TestSettingScreen)

} // namespace tst_settingscreen

#include "tst_settingscreen.moc"
