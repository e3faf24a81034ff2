#pragma once

#include "model/decimal.h"
#include "model/documentrecords.h"
#include "model/result.h"

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

class DocumentsData;

// What the page of one document does: the edits of its metadata on a working copy, written when the
// page goes (only the fields that changed), the stored file fetched for a preview or a copy on disk.
// Showing the document changes nothing: its month moves only with a date the user picks.
class DocumentEditing : public QObject {
    Q_OBJECT
public:
    DocumentEditing(DocumentsData &data, const Document &document, QObject *parent = nullptr);

    const Document &document() const { return m_document; }
    bool isPdf() const { return m_document.meta.ext == u"pdf"; }
    bool changed() const { return m_changed; }

    // The document moves to that day (its time of day kept) and to the month of it.
    void setDay(QDate day);
    void setAmount(const Decimal &amount);
    void setValidForTax(bool on);
    void setIssuer(const QString &issuer);
    void setDocNum(const QString &docNum);
    // Another panel of the page changed the document (its bindings, already stored).
    void adoptDocument(const Document &document);

    // Writes the edited metadata when anything changed; once per change.
    Result<void> save();

    // The stored file; none when it cannot be had.
    QCoro::Task<std::optional<QByteArray>> fetchFile();
    // Writes the file as "preview.<ext>" into the program's private folder and opens it on the
    // desktop. The path.
    QCoro::Task<Result<QString>> preview();
    // Asks where to save a copy ("ERP-Pic-<seconds>" for a picture, the date for a PDF) and writes
    // it; a picture saved tells the user. The path; Cancelled when the user cancelled.
    QCoro::Task<Result<QString>> saveToDisk();

Q_SIGNALS:
    void documentChanged(const Document &document);

private:
    void change(const Document &document);

    DocumentsData &m_data;
    Document m_stored;
    Document m_document;
    bool m_changed = false;
    std::optional<QByteArray> m_file;
};
