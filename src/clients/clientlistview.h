#pragma once

#include "clients/data/clientmodel.h"
#include "model/clientrecords.h"
#include "store/livelistmodel.h"

#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ClientDetailView;
class ClientsData;
class Navigator;
class QListView;
class QStackedLayout;
class Session;

namespace ui {
class Button3;
class VerticalFilterView;
class ZEKSearchFieldView;
} // namespace ui

// The list column's rows: the matches of the search when it has any, else the first `limit` rows.
class ClientListFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setSearchText(const QString &text);
    const QString &searchText() const { return m_search; }
    void setLimit(int limit);
    int limit() const { return m_limit; }
    // The search found clients (an empty or fruitless search shows the plain list).
    bool isSearching() const { return !m_matches.isEmpty(); }
    // After the source's rows changed: matches found again, the limit applied again.
    void sourceRowsUpdated();
    void setSourceModel(QAbstractItemModel *source) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    void findMatches();

    QString m_search;
    // One key per source row, made at the first search after the rows changed.
    QList<ClientSearchKey> m_keys;
    bool m_keysStale = true;
    QList<QMetaObject::Connection> m_sourceConnections;
    QSet<QString> m_matches;
    int m_limit = 100;
};

// Paints a client row: number (bold, 40 wide), name, and the grade at the trailing edge.
class ClientRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The clients tab: the active or archived clients with search and load-more, and the selected
// client's page beside them. The main window's add button creates a client.
class ClientView : public QWidget {
    Q_OBJECT
public:
    ClientView(Session &session, ClientsData &data, Navigator &navigator, QWidget *parent = nullptr);

    const QString &activeClient() const { return m_activeClient; }
    void setActiveClient(const QString &value);
    void setSearchText(const QString &text);
    int listShowingSize() const { return m_filter->limit(); }
    void showAll();
    bool loadMoreVisible() const;
    QCoro::Task<void> addClient();
    QCoro::Task<void> readInactiveClients();

    QListView *listView() const { return m_list; }
    ClientListFilter *filter() const { return m_filter; }
    ClientDetailView *detailView() const { return m_detail; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void selectNavigator();
    void refreshLoadMore();
    void showDetail();

    Session &m_session;
    ClientsData &m_data;
    ClientModel &m_clients;
    Navigator &m_navigator;
    QString m_activeClient = QStringLiteral("活跃");
    RecordListModel<Client> *m_inactive;
    ClientListFilter *m_filter;
    ui::VerticalFilterView *m_switch;
    ui::ZEKSearchFieldView *m_search;
    QListView *m_list;
    ui::Button3 *m_loadMore;
    QStackedLayout *m_detailArea;
    ClientDetailView *m_detail = nullptr;
    bool m_adding = false;
};
