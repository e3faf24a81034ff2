#pragma once

#include "model/labelrecords.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class FirestoreManager;
class VemorClient;

// The courier requests the program's backend relays to SF Express and DHL: cancelling an e-waybill
// order, fetching a waybill's printable label, tracking SF and DHL waybills and pre-checking the
// addresses of e-waybill drafts. Progress and failures show through the store's toast where a
// request has them; results go back to the calling screen. Without a backend client every request
// ends as a failed one.
class CourierRequests {
public:
    CourierRequests(FirestoreManager &store, VemorClient *client);
    // Over the store's own backend client.
    explicit CourierRequests(FirestoreManager &store);

    // Cancels the e-waybill order of a shipment; refused offline and in the demo team. True when the
    // backend answered "ok".
    QCoro::Task<bool> cancelSFWayBill(QString labelId, QString shippingId);
    // The label of a waybill as a PDF file in the program's private temporary folder (one file,
    // overwritten by every fetch); none unless the backend answered 2xx with a PDF.
    QCoro::Task<std::optional<QString>> fetchSFWayBillLabel(
        QString orderId, QString waybillNo, QString phoneDigit);
    // The route of an SF waybill; type "3" verifies with the recipient's phone digits.
    QCoro::Task<QList<LabelTracking>> trackSFWayBill(QString trackNo, QString type, QString phoneDigit);
    QCoro::Task<QList<LabelTracking>> trackDHLWayBill(QString trackNo);
    // The courier's verdict on the drafts' addresses, sent with the first draft's pickup address.
    QCoro::Task<QList<PreCheckShippingLabelResult>> precheckSFWayBills(QList<ShippingLabel> labels);

    // Places the courier order of one draft; the backend writes the label. True when it answered "ok".
    // Refused in the demo team.
    QCoro::Task<bool> placeSFWayBill(ShippingLabel label);

    // Whether a backend address is set; without one every request fails at once, and
    // refuseWithoutBackend says so in the store's toast.
    bool hasBackend() const;
    bool refuseWithoutBackend();
    // Where the backend's address is set, for the user.
    QString noBackendHint() const;

    // Phone digits that verified a waybill's tracking, kept per waybill under a prefix of their own so
    // that no waybill number can name a setting.
    QString rememberedDigits(const QString &trackNo) const;
    void rememberDigits(const QString &trackNo, const QString &digits);
    static QString digitsKey(const QString &trackNo);

    // Where fetched labels are written: "printLabel.pdf" in a folder only the user can read.
    static QString labelFilePath();

private:
    FirestoreManager &m_store;
    VemorClient *m_client;
};
