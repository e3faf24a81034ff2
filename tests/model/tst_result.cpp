#include "model/result.h"

#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestResult)
#include "tst_result.moc"
