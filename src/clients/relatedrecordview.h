#pragma once

#include "clients/data/clientmodel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QListView;
class QPushButton;

// The rows of one tab of a client's related records, one text line per record.
class RelatedRecordsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void reset(const QString &tab);
    // Appends a page; false when it brought nothing.
    bool append(const RelateRecords &page);
    // The last record shown, the next page's cursor.
    RelatedRecordCursor cursor() const;
    const RelateRecords &records() const { return m_records; }

private:
    QStringList lines() const;

    QString m_tab;
    RelateRecords m_records;
    QStringList m_lines;
};

// The client's orders, shipments or receipts, a page of 20 at a time. Stands in for the documents
// area's related-records view until that lands.
class RelatedRecordView : public QWidget {
    Q_OBJECT
public:
    RelatedRecordView(ClientModel &clients, QWidget *parent = nullptr);

    // Shows the first page of \a tab ("order", "shipping", "receipt") for the client.
    void show(const QString &clientDocId, const QString &tab);
    QCoro::Task<void> loadMore();
    RelatedRecordsModel *model() const { return m_model; }

private:
    QCoro::Task<void> load(bool first);

    ClientModel &m_clients;
    RelatedRecordsModel *m_model;
    QListView *m_view;
    QPushButton *m_more;
    QString m_clientId;
    QString m_tab;
    quint64 m_generation = 0;
};
