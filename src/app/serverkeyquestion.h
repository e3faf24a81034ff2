#pragma once

#include "model/serverkey.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class FirestoreManager;
class QWidget;

// The team server's key, asked for before the window opens (the server refused what the copy had);
// none when the person gives none.
std::optional<QByteArray> askServerKeyNow(const QString &server, ServerKeyAsk why);

// The same over \a window, while a sign-in or sign-up waits for it. The question waits for the
// person, so the loading toast of \a store is taken down meanwhile (it would cover the dialog) and
// put back once a key is given and the step goes on.
QCoro::Task<std::optional<QByteArray>> askServerKeyOver(
    QPointer<QWidget> window, QPointer<FirestoreManager> store, QString server, ServerKeyAsk why);
