#pragma once

#include "model/documentrecords.h"
#include "model/result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class FirestoreManager;

// The quality-control photos of line items: Document records of the kind "QAImages" bound to line
// items through "bind.lineItem". Uploads and deletions are refused in the demo team and while
// offline; an empty upload does nothing at all.
//
// Cheap to make: it holds nothing but the store.
class QualityControlPictures {
public:
    explicit QualityControlPictures(FirestoreManager &store);

    // Every picture bound to any of the line items, in one query, in the order read. Empty when
    // nothing matches or the read fails (printed).
    QList<Document> fetch(const QStringList &lineItemIds) const;

    // The files as pictures of one line item, with the upload's own toasts; the files that could not
    // be read or stored are left out of the result. The program's scratch folder is emptied after.
    QCoro::Task<Result<QList<Document>>> upload(QList<QUrl> files, QString lineItemId);

    // Deletes the records, not the stored files, in order; the first failure is returned after
    // the rest were tried.
    Result<void> remove(const QList<Document> &pictures);

private:
    // The refusal for the demo team or an offline store, with its toast; none when allowed.
    std::optional<Error> refusal(const QString &offlineText) const;

    FirestoreManager &m_store;
};
