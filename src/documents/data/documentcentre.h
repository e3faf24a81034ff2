#pragma once

#include "model/documentrecords.h"
#include "model/enums.h"
#include "model/result.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class DocumentListModel;
class DocumentsData;

// The team's invoices or receipts of one fiscal month: what the document centre lists and does. The
// rows are the read documents that pass the tax switch, newest first; every change of month, type
// or switch reads the month again.
class DocumentCentre : public QObject {
    Q_OBJECT
public:
    explicit DocumentCentre(DocumentsData &data, QObject *parent = nullptr);

    DocumentListModel *rows() const { return m_rows; }
    const QString &fisicalMonth() const { return m_month; }
    documentTaxTypes showingType() const { return m_type; }
    bool showTaxValid() const { return m_showTaxValid; }
    const QList<Document> &presentingList() const { return m_presenting; }

    void setFisicalMonth(const QString &month);
    void setShowingType(documentTaxTypes type);
    void setShowTaxValid(bool on);

    // Reads the month (the shown one when \a month is empty) for the shown type.
    void refreshList(const QString &month = QString());
    // Picks files and stores them as documents of the shown type and month, dated on its first
    // day, then reads the month again (also when nothing was picked).
    QCoro::Task<void> addDocuments();
    // The listed documents into a folder the user picks, named after the month.
    QCoro::Task<void> exportDocuments();
    // The record goes (its stored file stays) and every row of that id leaves. Refused offline and in
    // the demo team, as every deletion is; the rows then stay.
    bool deleteDocument(const Document &document);
    // A document page changed the document: its row shows the change at once.
    void documentEdited(const Document &document);

Q_SIGNALS:
    void fisicalMonthChanged(const QString &month);
    void showingTypeChanged();
    void showTaxValidChanged(bool on);

private:
    void showRows();

    DocumentsData &m_data;
    DocumentListModel *m_rows;
    QString m_month;
    documentTaxTypes m_type = documentTaxTypes::Receipt;
    bool m_showTaxValid = false;
    QList<Document> m_presenting;
};
