#pragma once

#include "model/documentrecords.h"
#include "model/orderrecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>

class FirestoreManager;
class ShippingData;

// The state of the quality-control gallery: its line items, the one whose pictures the grid shows,
// the pictures of all of them as last read, and the selection of the deletion mode. The pictures
// change only by loadDocuments: on appearance, after adding and after deleting.
class QualityControlState : public QObject {
    Q_OBJECT
public:
    // The session's file panel by default; tests put their own in place.
    using FilePicker = std::function<QCoro::Task<QList<QUrl>>()>;

    QualityControlState(ShippingData &data, QList<OrderLineItem> lineItems, QObject *parent = nullptr);

    ShippingData &data() const { return m_data; }
    FirestoreManager &store() const;
    const QList<OrderLineItem> &lineItems() const { return m_lineItems; }
    const QString &selectedLineitem() const { return m_selectedLineitem; }
    void setSelectedLineitem(const QString &id);
    const QList<Document> &documents() const { return m_documents; }
    bool deleteMode() const { return m_deleteMode; }
    const QList<Document> &deleDocs() const { return m_deleDocs; }
    bool isMarked(const QString &documentId) const;

    // The grid's pictures: the selected line item's, newest first.
    QList<Document> shownPictures() const;
    int pictureCount(const QString &lineItemId) const;

    void setFilePicker(FilePicker picker) { m_pickFiles = std::move(picker); }

    // Each time the gallery is shown: the first line item is selected when none is, then the
    // pictures are read.
    void appear();
    // One query for the pictures of every line item of the gallery.
    void loadDocuments();
    // The open panel, then the chosen files go to the line item selected when it closes; the
    // pictures are read again also after a cancelled panel.
    QCoro::Task<void> addPictures();
    QCoro::Task<void> uploadPictures(QList<QUrl> files, QString lineItemId);
    // "批量选择" / "取消": the selection is dropped either way.
    void toggleDeleteMode();
    void toggleDeletion(const Document &picture);
    // "删除选中": deletes the selected records, leaves the mode and reads the pictures again.
    void deleteSelectedPictures();

Q_SIGNALS:
    void selectedLineitemChanged();
    void documentsChanged();
    // deleteMode or deleDocs changed.
    void deletionChanged();

private:
    ShippingData &m_data;
    QList<OrderLineItem> m_lineItems;
    QString m_selectedLineitem;
    QList<Document> m_documents;
    bool m_deleteMode = false;
    QList<Document> m_deleDocs;
    FilePicker m_pickFiles;
};
