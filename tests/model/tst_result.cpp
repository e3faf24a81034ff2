#include "model/result.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_result {

class TestResult : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void valueAndError()
    {
        Result<int> ok = 7;
        QVERIFY(ok);
        QCOMPARE(*ok, 7);
        Result<int> bad = makeError(ErrorCode::NotFound, QStringLiteral("gone"));
        QVERIFY(!bad);
        QCOMPARE(bad.error().code, ErrorCode::NotFound);
        QCOMPARE(bad.valueOr(3), 3);
        Result<void> fine;
        QVERIFY(fine);
    }

    // Failure messages are often built before the check; reading error() of a value must be safe.
    void errorOfAValueIsHarmless()
    {
        Result<QString> ok = QStringLiteral("x");
        QCOMPARE(ok.error().code, ErrorCode::Ok);
        QVERIFY(ok.error().message.isEmpty());
        QCOMPARE(Result<void>().error().code, ErrorCode::Ok);
    }

    // Coroutine plumbing default-constructs results; such a result must never pass for a value.
    void unsetResultIsAFailure()
    {
        Result<int> unset;
        QVERIFY(!unset);
        QCOMPARE(unset.error().code, ErrorCode::Unknown);
    }
};

VEMOR_TEST_GUILESS_MAIN(TestResult)

} // namespace tst_result

#include "tst_result.moc"
