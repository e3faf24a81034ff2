// Arbitrary bytes into the record decoders and the decimal reader. The first byte picks the target.
//
// Each record is decoded twice: through the cache-text reader (decodeRecord/decodeList, whose fast path
// reads the text directly) and through QJsonDocument plus fromJson. Both must agree on every input, and
// whatever decodes must settle after one pass of encoding and decoding.

#include "model/accountrecords.h"
#include "model/brandrecords.h"
#include "model/clientrecords.h"
#include "model/documentrecords.h"
#include "model/financerecords.h"
#include "model/labelrecords.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/purchaserecords.h"
#include "model/reportrecords.h"
#include "model/shippingrecords.h"
#include "model/teamrecords.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Ends the process through abort, which the fuzzer records as a crash for this input. The text is
// percent-encoded with JSON punctuation left readable, so a newline prints as %0A and a zero byte
// as %00 instead of cutting the message short. The printed input lacks the leading target byte,
// which has to be put back to replay it.
[[noreturn]] void fail(const char *what, const QByteArray &text)
{
    std::fprintf(stderr, "%s\ninput: %s\n", what, text.toPercentEncoding(" {}[]:,\"").constData());
    std::abort();
}

// The reference path that decodeRecord is measured against. A parse failure becomes an ordinary
// error result, because the callers compare only whether both paths succeeded, not their codes or
// messages.
template<class T> Result<T> throughDocument(const QByteArray &text)
{
    QJsonValue json;
    DecodeFailure why;
    if (!coding_detail::parseText(text, json, why)) return makeError(ErrorCode::DataLoss, why.message());
    return fromJson<T>(json);
}

template<class T> Result<QList<T>> listThroughDocument(const QByteArray &text)
{
    QJsonValue json;
    DecodeFailure why;
    if (!coding_detail::parseText(text, json, why)) return makeError(ErrorCode::DataLoss, why.message());
    // QJsonValue::toArray gives an empty array for anything that is not an array, so without this
    // test the text {} would pass here as an empty list.
    if (!json.isArray()) return makeError(ErrorCode::DataLoss, QStringLiteral("not an array"));
    return fromJsonArray<T>(json.toArray());
}

// Encoding and decoding again settles after one pass: a second pass changes nothing. (The first pass may
// drop digits of an amount that a double cannot hold, as JSON numbers are read through doubles.)
template<class T> void checkStable(const T &decoded, const QByteArray &text)
{
    // The first pass is not compared with the decoded record, since amounts may lose digits in it.
    // From here on the record that came out of that pass is the yardstick.
    const Result<T> once = decodeRecord<T>(encodeRecord(decoded));
    if (!once) fail("cache text of a decoded record does not decode", text);
    const Result<T> twice = decodeRecord<T>(encodeRecord(*once));
    if (!twice || !(*twice == *once)) fail("cache text does not round-trip", text);
    // Going through a JSON object also costs one pass, so its result is held against the
    // once-decoded record and not against the input record.
    const Result<T> object = fromJson<T>(toJson(decoded));
    if (!object || !(*object == *once)) fail("JSON object and cache text differ", text);
    if (qHash(*twice, 1) != qHash(*once, 1)) fail("equal records hash differently", text);
    // Compiled only for types that meet the concept. The dictionary is thrown away: the call is
    // there to show a crash, not to check a value.
    if constexpr (DictionaryConvertor<T>) (void)toDictionary(decoded);
}

template<class T> void record(const QByteArray &text)
{
    DecodeFailure why;
    const Result<T> direct = decodeRecord<T>(text, &why);
    const Result<T> document = throughDocument<T>(text);
    // Success is compared before content. Past this line both results hold a record or neither
    // does, so testing one of them is enough before both are dereferenced.
    if (direct.hasValue() != document.hasValue()) fail("text reader and document disagree", text);
    if (!direct) {
        // Both paths refused the text, which is a correct outcome, but the text reader must still
        // have said why.
        if (why.message().isEmpty()) fail("failure without a message", text);
        return;
    }
    if (!(*direct == *document)) fail("text reader and document decode different records", text);
    checkStable(*direct, text);
}

// The list counterpart of record, without the check on failure messages. The two readers are
// compared first, then the encoded list must settle after one pass.
template<class T> void list(const QByteArray &text)
{
    const Result<QList<T>> direct = decodeList<T>(text);
    const Result<QList<T>> document = listThroughDocument<T>(text);
    if (direct.hasValue() != document.hasValue()) fail("list: text reader and document disagree", text);
    if (!direct) return;
    if (!(*direct == *document)) fail("list: different records", text);
    const Result<QList<T>> once = decodeList<T>(encodeList(*direct));
    // A failed first pass is carried over into the second result, so the single test below catches
    // a failure of either pass and never dereferences an empty one.
    const Result<QList<T>> twice = once ? decodeList<T>(encodeList(*once)) : once;
    if (!twice || !(*twice == *once)) fail("list does not round-trip", text);
}

// Text that is no number is simply ignored. A number must survive toString and fromString
// unchanged, unlike record amounts, which may lose digits on their first pass. The input "0" also
// takes the division below through zero by zero.
void decimal(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    const std::optional<Decimal> value = Decimal::fromString(text);
    if (!value) return;
    const std::optional<Decimal> again = Decimal::fromString(value->toString());
    if (!again || !(*again == *value)) fail("decimal text does not round-trip", bytes);
    if (qHash(*again, 0) != qHash(*value, 0)) fail("equal decimals hash differently", bytes);
    // Arithmetic must not trap on any value, including the extremes.
    (void)(*value * *value + *value / *value - value->rounded(2));
    (void)value->toFixed(3);
    (void)value->toJson();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) return 0;
    // The first byte is used up as the selector and the rest is copied. An input of one byte
    // therefore tests the empty text.
    const QByteArray text(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    // The remainder spreads all byte values over the targets: the byte 123 gives 3 and decodes an
    // AppTeam, while 19 has no case and falls to the decimal reader. Changing the divisor or
    // renumbering cases gives saved inputs another target.
    switch (data[0] % 20) {
    case 0:
        record<Order>(text);
        break;
    case 1:
        record<OrderLineItem>(text);
        break;
    case 2:
        record<Client>(text);
        break;
    case 3:
        record<AppTeam>(text);
        break;
    case 4:
        record<Shipping>(text);
        break;
    case 5:
        record<PurchaseOrder>(text);
        break;
    case 6:
        record<Product>(text);
        break;
    case 7:
        record<Document>(text);
        break;
    case 8:
        record<ReportFilter>(text);
        break;
    case 9:
        record<AppUser>(text);
        break;
    case 10:
        record<ClientFinance>(text);
        break;
    case 11:
        record<LabelTracking>(text);
        break;
    case 12:
        record<ShippingLabel>(text);
        break;
    case 13:
        record<CurrencyRateDocFile>(text);
        break;
    case 14:
        record<VemorAuth>(text);
        break;
    case 15:
        list<OrderLineItem>(text);
        break;
    case 16:
        list<Brand>(text);
        break;
    case 17:
        list<Client>(text);
        break;
    case 18:
        record<baiduReturendAddress>(text);
        break;
    default:
        decimal(text);
        break;
    }
    return 0;
}
