#pragma once

#include "backend/network.h"
#include "backend/uploads.h"
#include "model/clientrecords.h"
#include "model/financerecords.h"
#include "model/labelrecords.h"
#include "model/teamrecords.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QSettings;

namespace docdb {
class Database;
}

// The operations of the program's backend. Each turns its reply into the plain result its callers
// need and gives the stated failure value (empty text, false, absent, empty list) for every
// failure; nothing is shown to the user.
class VemorClient {
public:
    struct Options {
        Network *network = nullptr; // not owned
        QSettings *settings = nullptr; // user defaults; not owned
        docdb::Database *db = nullptr; // not owned; the team lookup of the direct mode
        // Reports a failure to the analytics "error" event.
        std::function<void(const QString &description)> logError;
    };

    explicit VemorClient(Options options);

    // Over Network::shared() and the application's settings; the store hands in its database.
    static VemorClient &shared();
    void setDatabase(docdb::Database *db) { m_options.db = db; }
    void setErrorLogger(std::function<void(const QString &)> logError)
    {
        m_options.logError = std::move(logError);
    }

    Network &network() const { return *m_options.network; }
    bool isSDKNetworkMode() const;
    std::optional<QString> currentUserId() const;

    // The product search key; stored under "ProductSearchKey" when the reply holds "key".
    QCoro::Task<QString> fetchSearchKey();
    // The picture of the payment code for the caller's "amount" and "orderid".
    QCoro::Task<std::optional<QImage>> requestAlipayQRCode(http::Params params);
    // The backend draws the QR code of the text; absent when the bytes are no picture.
    QCoro::Task<std::optional<QImage>> makeQRImage(QString text);
    // True exactly when the reply is a map of texts with "code" = "10000".
    QCoro::Task<bool> refundPayment(http::Params params);
    // True exactly when the reply is the JSON text "ok".
    QCoro::Task<bool> deleteMyAccount(http::Params params);
    // The object store's signature of a PUT to `path`, asked for signed as every other call. Absent
    // for any failure, a reply without both keys included.
    QCoro::Task<std::optional<JsonResult>> requestUploadSignature(QString path);
    // Posts a support ticket, signed as every other call; true exactly for a 2xx reply whose body is
    // the bare text ok.
    QCoro::Task<bool> sendSupportMail(QJsonObject ticket);
    // True exactly when the reply body is the bare text ok.
    QCoro::Task<bool> placeCourierOrder(ShippingLabel label);
    QCoro::Task<bool> cancelCourierOrder(QMap<QString, QString> order);
    QCoro::Task<QList<PreCheckShippingLabelResult>> precheckCourierOrder(PreCheckShippingLabel label);
    // The tracking number is sent as one escaped path segment.
    QCoro::Task<QList<LabelTracking>> trackDHL(QString trackingNumber);
    // The signed-in user's team: from the backend in the "api" mode; in the direct mode the cached
    // "team" when it lists the user, else the database.
    QCoro::Task<std::optional<AppTeam>> teamLogin();
    // The team's monthly finance aggregate ("/finance"); absent for a failure, an empty body or a body
    // that is not a JSON object.
    QCoro::Task<std::optional<QJsonObject>> fetchFinance();
    // Today's quotes of one currency code ("/finance/rate/<code>"), in the shape of the rate
    // document ({"data": [...]}); absent as for fetchFinance.
    QCoro::Task<std::optional<QJsonObject>> fetchRates(QString code);
    // The team's clients; stored under "clientList" when they arrive.
    QCoro::Task<QList<Client>> fetchClients();

private:
    std::optional<AppTeam> teamInDirectMode() const;
    std::optional<AppTeam> teamFromDatabase(const QString &userId) const;

    Options m_options;
};
