/*
 * Times decimal arithmetic, conversion to and from text, and a JSON round trip. Fixed operands are
 * built before the timed loops, so preparing them stays out of the figures, and DoNotOptimize
 * keeps the compiler from dropping results that nothing reads. The cases differ mainly in the size
 * and spacing of their operands.
 */
#include "model/decimal.h"

#include <QList>
#include <benchmark/benchmark.h>

namespace {

Decimal dec(const char *text)
{
    // Text that does not parse becomes NaN, so a mistyped operand would time NaN arithmetic
    // without any error.
    return Decimal::fromString(QString::fromLatin1(text)).value_or(Decimal::nan());
}

void BM_AddCents(benchmark::State &state)
{
    const Decimal a = dec("1234.56");
    const Decimal b = dec("0.07");
    for (auto _ : state)
        benchmark::DoNotOptimize(a + b);
}
BENCHMARK(BM_AddCents);

void BM_AddFarApart(benchmark::State &state)
{
    // Written out in full, the exact sum takes 46 digits, while b has 38.
    const Decimal a = dec("1e45");
    const Decimal b = dec("12345678901234567890123456789012345678");
    for (auto _ : state)
        benchmark::DoNotOptimize(a + b);
}
BENCHMARK(BM_AddFarApart);

void BM_MultiplyRate(benchmark::State &state)
{
    const Decimal cost = dec("725.45");
    const Decimal rate = dec("7.8123");
    for (auto _ : state)
        benchmark::DoNotOptimize((cost * rate).rounded(2));
}
BENCHMARK(BM_MultiplyRate);

void BM_Divide(benchmark::State &state)
{
    const Decimal a = dec("1000");
    // Argument 0 divides by 7, where the quotient never terminates; argument 1 divides by a
    // 23-digit number.
    const Decimal b = dec(state.range(0) ? "12345678901234567890123" : "7");
    for (auto _ : state)
        benchmark::DoNotOptimize(a / b);
}
BENCHMARK(BM_Divide)->Arg(0)->Arg(1);

void BM_SumOfAmounts(benchmark::State &state)
{
    QList<Decimal> amounts;
    for (int i = 0; i < 10000; ++i)
        amounts.append(Decimal(i) / Decimal(100));
    for (auto _ : state) {
        Decimal total;
        for (const Decimal &d : amounts)
            total += d;
        benchmark::DoNotOptimize(total);
    }
    // Reports the rate per amount added, 10000 to a pass.
    state.SetItemsProcessed(state.iterations() * amounts.size());
}
BENCHMARK(BM_SumOfAmounts);

void BM_FromString(benchmark::State &state)
{
    const QString text = QStringLiteral("-12345.6789");
    for (auto _ : state)
        benchmark::DoNotOptimize(Decimal::fromString(text));
}
BENCHMARK(BM_FromString);

void BM_ToString(benchmark::State &state)
{
    const Decimal d = dec("-12345.6789");
    for (auto _ : state)
        benchmark::DoNotOptimize(d.toString());
}
BENCHMARK(BM_ToString);

void BM_JsonRoundTrip(benchmark::State &state)
{
    const Decimal d = dec("19.99");
    for (auto _ : state)
        benchmark::DoNotOptimize(Decimal::fromJson(d.toJson()));
}
BENCHMARK(BM_JsonRoundTrip);

} // namespace

BENCHMARK_MAIN();
