#pragma once

#include "backend/backendsettings.h"
#include "backend/network.h"
#include "model/accountrecords.h"
#include "platform/keychain/keychain.h"
#include "support/loopbackserver.h"

#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;
using testsupport::CannedReply;
using testsupport::RecordedRequest;

// A backend on loopback, settings in a temporary INI file, an in-memory keychain and a clock the
// test sets. The network mode starts as "api" with a valid token unless a test says otherwise.
struct BackendFixture {
    testsupport::LoopbackServer server;
    QTemporaryDir dir;
    QSettings settings {dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    MemoryKeychain keychain;
    qint64 now = 1700000000;
    // Long enough for a loaded machine; a test of the time-out itself sets a short one.
    std::chrono::milliseconds timeout = 30s;
    std::unique_ptr<Network> network;

    static VemorAuth sampleAuth()
    {
        VemorAuth auth;
        auth.kind = QStringLiteral("identitytoolkit#VerifyPasswordResponse");
        auth.localId = QStringLiteral("uid-1");
        auth.email = QStringLiteral("a@b.c");
        auth.displayName = QStringLiteral("A");
        auth.idToken = QStringLiteral("old-token");
        auth.registered = true;
        auth.refreshToken = QStringLiteral("refresh-secret");
        auth.expiresIn = QStringLiteral("3600");
        return auth;
    }

    // Puts a token record into the keychain as a previous run would have left it.
    void seedToken(std::optional<qint64> refresh)
    {
        (void)QCoro::waitFor(keychain.write(backendsettings::tokenSecretKey, encodeRecord(sampleAuth())));
        if (refresh)
            (void)QCoro::waitFor(
                keychain.write(backendsettings::tokenRefreshSecretKey, QByteArray::number(*refresh)));
    }

    Network &start(const QString &mode = QStringLiteral("api"))
    {
        if (!mode.isEmpty()) settings.setValue(backendsettings::networkModeKey, mode);
        Network::Options options;
        options.host = server.origin();
        options.settings = &settings;
        options.keychain = &keychain;
        options.clock = [this] { return now; };
        options.timeout = timeout;
        options.monitorReachability = false;
        network = std::make_unique<Network>(std::move(options));
        return *network;
    }
};
