/*
 * Reads the mail server from the settings, checks it and delivers single messages to it with
 * libcurl. serverFromSettings() gives no server, an error, or a Server that passed checkServer();
 * send() checks again, since a Server can also be filled in by hand. The blocking conversation is
 * in sendNow(), which runs on a worker thread with a curl handle of its own, so sends share
 * nothing but libcurl's global set-up.
 */
#include "platform/auth/smtp.h"

#include <QHostAddress>
#include <QSettings>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace auth::smtp {

namespace {

// Only mail that never leaves this computer may travel without TLS.
bool isLoopback(const QString &host)
{
    // QHostAddress parses only numeric addresses, so this name is matched as text. No lookup is
    // made: another name that leads to this computer counts as remote.
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

Error invalid(const QString &why)
{
    return makeError(ErrorCode::InvalidArgument, why);
}

// Returns the first problem found, or nothing when the server may be used.
std::optional<Error> checkServer(const Server &server)
{
    if (server.host.isEmpty()) return invalid(QStringLiteral("no mail server host"));
    if (server.port <= 0 || server.port > 65535)
        return invalid(QStringLiteral("mail server port %1 out of range").arg(server.port));
    if (server.sender.isEmpty()) return invalid(QStringLiteral("no sender address for the mail server"));
    if (server.security == Security::None && !isLoopback(server.host))
        return invalid(
            QStringLiteral("mail server %1 without TLS refused: only a server on this computer may "
                           "be used without it")
                .arg(server.host));
    return std::nullopt;
}

// The message and how much of it libcurl has taken; sent never passes the size of bytes.
struct Upload {
    QByteArray bytes;
    qsizetype sent = 0;
};

size_t readChunk(char *buffer, size_t size, size_t count, void *userData)
{
    auto *upload = static_cast<Upload *>(userData);
    const qsizetype room = qsizetype(size * count);
    // A message of 20000 bytes read through a 16384-byte buffer goes out as 16384 and then 3616;
    // after that n is 0, which tells libcurl that the data has ended.
    const qsizetype n = std::min(room, upload->bytes.size() - upload->sent);
    memcpy(buffer, upload->bytes.constData() + upload->sent, size_t(n));
    upload->sent += n;
    return size_t(n);
}

// Blocks for the whole conversation: runs on a worker thread.
Result<void> sendNow(
    const Server &server, const QByteArray &password, const QByteArray &recipient, const QByteArray &message)
{
    // The deleters free the handle and the list on each way out of the function.
    struct CurlDeleter {
        void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
    };
    struct ListDeleter {
        void operator()(curl_slist *list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return makeError(ErrorCode::ResourceExhausted, QStringLiteral("libcurl could not start"));

    const QByteArray scheme = server.security == Security::ImplicitTls ? "smtps" : "smtp";
    const QByteArray host
        = server.host.contains(u':') ? '[' + server.host.toLatin1() + ']' : QUrl::toAce(server.host);
    const QByteArray url = scheme + "://" + host + ':' + QByteArray::number(server.port);
    const QByteArray from = '<' + server.sender.toUtf8() + '>';
    std::unique_ptr<curl_slist, ListDeleter> recipients(
        curl_slist_append(nullptr, ('<' + recipient + '>').constData()));
    const QByteArray user = (server.user.isEmpty() ? server.sender : server.user).toUtf8();
    // libcurl copies its string options but keeps bare pointers to this upload, the recipient list
    // and the error buffer, so all three must live until the transfer is over.
    Upload upload {message, 0};
    char error[CURL_ERROR_SIZE] = {};

    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // A proxy set for web traffic has no business with mail.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for timeouts, which is not sound in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    // Covers the whole transfer, connecting included, and so limits how long a pool thread is
    // held.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // CURLUSESSL_ALL makes the transfer fail when the server offers no STARTTLS; the "try" level
    // would carry on in clear text.
    if (server.security == Security::StartTls) curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    // Without a password no login is attempted, even when a user name is set.
    if (!password.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return {};
    // libcurl does not fill the buffer for every error; its general text for the code stands in
    // then.
    const QString why = QString::fromUtf8(error[0] ? error : curl_easy_strerror(rc));
    // Only a refused login is told apart; a timeout, a TLS failure and a rejected recipient all
    // come back as Unavailable.
    const ErrorCode code = rc == CURLE_LOGIN_DENIED ? ErrorCode::PermissionDenied : ErrorCode::Unavailable;
    return makeError(
        code, QStringLiteral("mail server %1:%2: %3").arg(server.host).arg(server.port).arg(why));
}

} // namespace

Result<std::optional<Server>> serverFromSettings(const QSettings &settings)
{
    Server server;
    server.host = settings.value(hostKey).toString().trimmed();
    // Checked first, so leftover or broken values in the other settings do no harm while no host
    // is set.
    if (server.host.isEmpty()) return std::optional<Server>();
    const QString security = settings.value(securityKey).toString().trimmed().toLower();
    // Case and outer spaces do not matter. An unknown word is an error and not the default, so a
    // typing mistake does not silently change the protection.
    if (security.isEmpty() || security == u"starttls")
        server.security = Security::StartTls;
    else if (security == u"tls")
        server.security = Security::ImplicitTls;
    else if (security == u"none")
        server.security = Security::None;
    else
        return invalid(QStringLiteral("unknown %1 \"%2\"").arg(securityKey, security));
    const int defaultPort = server.security == Security::ImplicitTls ? 465
        : server.security == Security::None                          ? 25
                                                                     : 587;
    const QVariant port = settings.value(portKey);
    bool isNumber = true;
    // Read through its text form, so a number and a string both work, and a blank value counts as
    // unset. "abc" fails just below, while "70000" passes here and is refused by checkServer().
    server.port = port.isValid() && !port.toString().trimmed().isEmpty() ? port.toString().toInt(&isNumber)
                                                                         : defaultPort;
    if (!isNumber) return invalid(QStringLiteral("%1 is not a number").arg(portKey));
    server.sender = settings.value(senderKey).toString().trimmed();
    server.user = settings.value(userKey).toString().trimmed();
    if (auto problem = checkServer(server)) return *problem;
    return std::optional<Server>(server);
}

Result<std::optional<Server>> configuredServer()
{
    return serverFromSettings(QSettings());
}

// The arguments are taken by value because the coroutine is suspended while the worker runs and
// may outlive the caller's own.
QCoro::Task<Result<void>> send(Server server, QString password, QString recipient, QByteArray message)
{
    if (auto problem = checkServer(server)) co_return *problem;
    // Thread-safe from libcurl 7.84 on, and a no-op once done.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready) co_return makeError(ErrorCode::Internal, QStringLiteral("libcurl could not start"));
    QFuture<Result<void>> future
        = QtConcurrent::run([server, password = password.toUtf8(), to = recipient.toUtf8(), message] {
              return sendNow(server, password, to, message);
          });
    co_return co_await future;
}

} // namespace auth::smtp
