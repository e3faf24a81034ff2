/*
 * Offers the clients that DocumentRelations finds for the search text and binds the one picked.
 * showOffered() refills m_offered and the list model together and in the same order, so a view row
 * is also an index into m_offered. relate() emits related() after the binding has succeeded; the
 * close button merely emits dismissRequested().
 */
#include "documents/clientrelationchooser.h"

#include "documents/data/documentrelations.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QVBoxLayout>

ClientRelationChooser::ClientRelationChooser(DocumentRelations *relations, QWidget *parent)
    : QWidget(parent)
    , m_relations(relations)
    , m_search(new QLineEdit)
    , m_list(new QListView)
    , m_model(new QStandardItemModel(this))
    , m_relate(new ui::Button3(QStringLiteral("关联"), ui::ColorRef::named(QStringLiteral("black")), 12))
{
    setObjectName(QStringLiteral("ClientRelationChooser"));
    auto *layout = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    header->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("关联客户"), ui::textFont(ui::TextStyle::title3)), 1);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("closeChooser"));
    close->setFixedSize(22, 22);
    header->addWidget(close);
    layout->addLayout(header);
    connect(close, &ui::Tappable::clicked, this, &ClientRelationChooser::dismissRequested);
    m_search->setObjectName(QStringLiteral("clientSearch"));
    m_search->setPlaceholderText(QStringLiteral("客户名、客户号、收件人或电话"));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);
    m_list->setObjectName(QStringLiteral("offeredClients"));
    m_list->setModel(m_model);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    layout->addWidget(m_list, 1);
    m_relate->setObjectName(QStringLiteral("relateClient"));
    m_relate->setFixedHeight(40);
    m_relate->setEnabled(false);
    layout->addWidget(m_relate);

    connect(m_search, &QLineEdit::textChanged, this, &ClientRelationChooser::setSearchText);
    // setModel() gave the view a new selection model, so this connection has to follow it; setting
    // another model later would lose it.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) { m_relate->setEnabled(current.isValid()); });
    connect(m_relate, &ui::Tappable::clicked, this, [this] { relate(m_list->currentIndex().row()); });
    showOffered();
}

void ClientRelationChooser::setSearchText(const QString &text)
{
    // setText() calls this method again through textChanged; the texts are then equal, which ends
    // the round.
    if (m_search->text() != text) m_search->setText(text);
    showOffered();
}

void ClientRelationChooser::showOffered()
{
    // Blanks around the text are not searched for: " 12 " looks up "12".
    m_offered = m_relations->clientsToOffer(m_search->text().trimmed());
    m_model->clear();
    for (const Client &client : std::as_const(m_offered)) {
        auto *row = new QStandardItem(QStringLiteral("#%1  %2").arg(client.clientId).arg(client.name));
        row->setEditable(false);
        m_model->appendRow(row);
    }
    // clear() resets the selection without emitting currentRowChanged, so the button would stay
    // enabled with no client selected.
    m_relate->setEnabled(false);
}

bool ClientRelationChooser::relate(int row)
{
    // Without a current row the button's handler passes -1, which ends here.
    if (row < 0 || row >= m_offered.size()) return false;
    const Client client = m_offered.at(row);
    // A failed binding emits nothing and leaves the list and its selection as they are.
    if (!m_relations->bindClient(client)) return false;
    Q_EMIT related(client);
    return true;
}
