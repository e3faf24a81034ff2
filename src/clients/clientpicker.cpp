/*
 * Lets the user pick one client by typing, or create a new one when nothing matches. The top area
 * switches between a search field and a row with the chosen client, and the result list opens
 * below it. Typing runs through setInput(), which fills ClientPickerResults from the client list
 * in memory; a click on a row goes to choose() or createClient(). Both end in
 * setSelectedClientId(), which looks up the record, redraws the top area and reports a changed id.
 */
#include "clients/clientpicker.h"

#include "clients/data/clientmodel.h"
#include "clients/data/clientrules.h"
#include "clients/data/clientsdata.h"
#include "model/demodata.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/inputfields.h"

#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <functional>

namespace {

// Used for the rows' size hint and for the list height in showResults(); both must agree, or the
// last row is cut or a gap is left.
constexpr int kRowHeight = 55;

class ChosenRow : public QLabel {
public:
    std::function<void()> onClick;
    using QLabel::QLabel;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (onClick) onClick();
    }
};

} // namespace

// An empty result still counts as one row, the offer to create a client. Code that takes a row as
// a position in results() has to rule out that case first.
int ClientPickerResults::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid()) return 0;
    return m_results.isEmpty() ? 1 : int(m_results.size());
}

QVariant ClientPickerResults::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (m_results.isEmpty()) {
        switch (role) {
        case Qt::DisplayRole:
            return QStringLiteral("创建一个新客户，并稍后完善信息");
        case CreateRole:
            return true;
        case Qt::BackgroundRole:
            return ui::namedColor(u"blue");
        case Qt::SizeHintRole:
            return QSize(0, kRowHeight);
        default:
            return {};
        }
    }
    const Client &client = m_results.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Name and level go into one arg() call, so a name containing "%3" is not taken for the
        // level's place. Number 12, name Li and level A give "12  Li", a tab, then "A".
        return QStringLiteral("%1  %2\t%3").arg(client.clientId).arg(client.name, client.level);
    case IdRole:
        return client.id;
    case CreateRole:
        return false;
    case Qt::SizeHintRole:
        return QSize(0, kRowHeight);
    default:
        return {};
    }
}

void ClientPickerResults::setResults(const QList<Client> &results)
{
    beginResetModel();
    m_results = results;
    endResetModel();
}

ClientPicker::ClientPicker(
    Session &session, ClientsData &data, const QString &selectedClientId, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_clients(data.model())
    , m_selectedClientId(selectedClientId)
    , m_results(new ClientPickerResults(this))
{
    setObjectName(QStringLiteral("ClientPicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *top = new QWidget;
    top->setFixedHeight(50);
    m_top = new QStackedLayout(top);
    m_field = new ui::RealTimeTextField(QStringLiteral("Client Id"), QString());
    m_field->setObjectName(QStringLiteral("clientSearchField"));
    auto *chosen = new ChosenRow;
    chosen->setObjectName(QStringLiteral("chosenClient"));
    chosen->setCursor(Qt::PointingHandCursor);
    chosen->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 6px; padding-left: 12px; }")
                              .arg(ui::namedColor(u"bg").name()));
    chosen->onClick = [this] { clearChoice(); };
    m_chosen = chosen;
    m_top->addWidget(m_field);
    m_top->addWidget(m_chosen);
    column->addWidget(top);

    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("clientResults"));
    m_list->setModel(m_results);
    m_list->setFont(ui::textFont(ui::TextStyle::subheadline));
    m_list->setUniformItemSizes(true);
    m_list->setVisible(false);
    column->addWidget(m_list);
    connect(m_field, &ui::CaptionedLineField::textChanged, this, &ClientPicker::setInput);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        // The create row has no entry in results(), so it must be handled before the lookup by row
        // below.
        if (index.data(ClientPickerResults::CreateRole).toBool()) {
            createClient();
            return;
        }
        choose(m_results->results().at(index.row()));
    });
    // A client chosen before the list had arrived has no usable record yet. The same id is set
    // again to repeat the lookup, which emits no signal because the id has not changed.
    connect(&m_clients, &ClientModel::clientListChanged, this, [this] {
        if (!m_selectedClientId.isEmpty() && (!m_selectedClient || m_selectedClient->id.isEmpty()))
            setSelectedClientId(m_selectedClientId);
    });
    // m_selectedClientId already holds this id, so the call loads the record and draws the row
    // without emitting selectedClientIdChanged.
    setSelectedClientId(selectedClientId);
}

bool ClientPicker::resultsShown() const
{
    return !m_list->isHidden();
}

// The height fits one to six rows plus 4: no result gives 59 for the create row, three give 169,
// and twenty stay at 334 and scroll. Results have to be set before this call, since it counts
// them.
void ClientPicker::showResults(bool shown)
{
    m_list->setVisible(shown);
    const int rows = std::max(1, int(m_results->results().size()));
    m_list->setFixedHeight(std::min(rows, 6) * kRowHeight + 4);
}

void ClientPicker::setInput(const QString &text)
{
    m_input = text;
    // Typing arrives here through textChanged with the text already in the field; writing it back
    // is avoided.
    if (m_field->text() != text) m_field->setText(text);
    if (text.isEmpty()) {
        showResults(false);
        return;
    }
    // The search runs here at once: typing replaces the results, so no earlier search can win.
    m_results->setResults(clientrules::pickerResults(text, m_clients.clientList()));
    showResults(true);
}

// The record is looked up even for an unchanged id, which the retry after a list change needs. The
// signal goes out last, so a receiver finds the record and the display already updated.
void ClientPicker::setSelectedClientId(const QString &id)
{
    const bool changed = m_selectedClientId != id;
    m_selectedClientId = id;
    if (!id.isEmpty()) {
        const Client client = m_clients.getClient(id);
        m_selectedClient = client;
    } else {
        m_selectedClient.reset();
    }
    refresh();
    if (changed) Q_EMIT selectedClientIdChanged(id);
}

void ClientPicker::refresh()
{
    if (m_selectedClientId.isEmpty()) {
        m_top->setCurrentWidget(m_field);
        return;
    }
    QString number;
    QString name = QStringLiteral("加载中");
    if (m_selectedClient) {
        // A number of 0 is left out, so a client without one shows just the name.
        if (m_selectedClient->clientId != 0) number = QString::number(m_selectedClient->clientId);
        name = m_selectedClient->name;
    }
    // The label shows rich text, so number and name are escaped; a name such as "A<b>" would
    // otherwise be read as markup.
    m_chosen->setText(
        QStringLiteral("<span style=\"color:gray\">客户</span>&nbsp;&nbsp;&nbsp;&nbsp;<b>%1</b> %2")
            .arg(number.toHtmlEscaped(), name.toHtmlEscaped()));
    m_top->setCurrentWidget(m_chosen);
}

void ClientPicker::choose(const Client &client)
{
    showResults(false);
    m_selectedClient = client;
    setSelectedClientId(client.id);
}

// Removing the choice brings the search field back; emptying the input then hides the results of
// the earlier search.
void ClientPicker::clearChoice()
{
    setSelectedClientId(QString());
    setInput(QString());
}

QCoro::Task<void> ClientPicker::createClient()
{
    if (m_session.team()->team().id == QLatin1String("demo")) {
        m_session.presentToast(ToastState::alert, DemoData::additionTitle, DemoData::additionRefused);
        co_return;
    }
    // The picker can be closed while the creation is awaited. After that no member may be used, so
    // the coroutine ends without a toast.
    QPointer<ClientPicker> self(this);
    ClientModel *clients = &m_clients;
    const qint64 number = co_await clients->createClient();
    if (!self) co_return;
    if (number == 0) {
        const QString why = clients->createFailure();
        m_session.presentToast(ToastState::faild, QStringLiteral("创建失败"),
            why.isEmpty() ? QStringLiteral("请稍后重试") : why);
        co_return;
    }
    // Only a creation that happened selects its client; an earlier navigator id is not taken.
    if (!clients->clientNavigator() || clients->clientNavigator()->isEmpty()) co_return;
    // createClient() returns the client's number, not its id, so the id is taken from the
    // navigator.
    setSelectedClientId(*clients->clientNavigator());
    m_session.presentToast(
        ToastState::alert, QStringLiteral("新建了客户"), QStringLiteral("稍后不要忘记完善客户信息"));
    showResults(false);
}

#include "moc_clientpicker.cpp"
