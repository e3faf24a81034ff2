// How this compiler destroys the arguments of a coroutine called in a co_await: the braced temporary
// that ended the program on every product picture (also as a default left out of the call), and the
// forms the sources use instead.
#include "fixtures/coawait-arguments/coawaitarguments.h"
#include "support/testmain.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <functional>

class TestCoawaitArguments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyArgumentIsDestroyedOnce_data();
    void everyArgumentIsDestroyedOnce();
};

namespace {

QCoro::Task<int> awaitsNamedItem()
{
    Item item;
    co_return co_await takesItem(QStringLiteral("a"), std::move(item), QStringLiteral("b"));
}

QCoro::Task<int> awaitsParenthesisedItem()
{
    co_return co_await takesItem(QStringLiteral("a"), Item(), QStringLiteral("b"));
}

QCoro::Task<int> awaitsItemDefaultedToType()
{
    co_return co_await takesItemDefaultedToType(QStringLiteral("a"), QStringLiteral("b"));
}

} // namespace

void TestCoawaitArguments::everyArgumentIsDestroyedOnce_data()
{
    QTest::addColumn<std::function<QCoro::Task<int>()>>("call");
    QTest::addColumn<bool>("compilerFault");
    QTest::newRow("named local, moved") << std::function(awaitsNamedItem) << false;
    QTest::newRow("Type()") << std::function(awaitsParenthesisedItem) << false;
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
    constexpr bool gcc12 = true;
#else
    constexpr bool gcc12 = false;
#endif
    QTest::newRow("Type {} (refused in the sources)") << std::function(awaitsBracedItem) << gcc12;
    QTest::newRow("left out, defaulted to Type()") << std::function(awaitsItemDefaultedToType) << false;
    QTest::newRow("left out, defaulted to {} (refused in the sources)")
        << std::function(awaitsDefaultedItem) << gcc12;
}

void TestCoawaitArguments::everyArgumentIsDestroyedOnce()
{
    QFETCH(std::function<QCoro::Task<int>()>, call);
    QFETCH(bool, compilerFault);
    Counted::made = 0;
    Counted::destroyed = 0;
    QCOMPARE(QCoro::waitFor(call()), 2);
    if (compilerFault) QEXPECT_FAIL("", "GCC 12 destroys a braced temporary of a co_await statement twice", Continue);
    QCOMPARE(Counted::destroyed, Counted::made);
}

VEMOR_TEST_GUILESS_MAIN(TestCoawaitArguments)
#include "tst_coawaitarguments.moc"
