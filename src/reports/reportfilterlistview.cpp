/*
 * Shows a team's saved reports on one of two stacked panels: a waiting panel with spinner, notes
 * and a retry button, and the listing itself. reloadFilterList() reads the definitions through
 * ReportsData, hands them to the model and lets showListing() pick the panel. The first read waits
 * for the first show event; afterwards a changed team id, the retry button, a destroyed editor
 * sheet or an emptied list brings another. Editor and report dialog share one sheet slot, and
 * m_editItem holds the chosen definition until a sheet is destroyed.
 */
#include "reports/reportfilterlistview.h"

#include "model/demodata.h"
#include "model/failurereason.h"
#include "reports/costomizefilterview.h"
#include "reports/data/reportlistmodel.h"
#include "reports/data/reportsdata.h"
#include "reports/reportdialog.h"
#include "reports/reportfiltercard.h"
#include "store/session.h"
#include "store/storetoasts.h"
#include "store/teammodel.h"
#include "ui/activityindicator.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/monthpickers.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Kind = ReportListModel::Kind;

// Draws the section headings, the saved reports' cards and the "定制报表" buttons.
class ReportRowDelegate : public QStyledItemDelegate {
public:
    ReportRowDelegate(ReportListModel *model, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The inset of 4 on each side makes the gap between rows, and sizeHint() has to allow for
        // it: a heading row of 32 leaves 24 to draw in, a create row of 58 leaves 50.
        const QRectF rect = QRectF(option.rect).adjusted(4, 4, -4, -4);
        switch (m_model->kind(index)) {
        case Kind::heading: {
            painter->save();
            painter->setFont(ui::textFont(ui::TextStyle::subheadline, true));
            painter->setPen(ui::namedColor(u"black"));
            painter->drawText(
                rect.adjusted(0, 0, 0, -4), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
            painter->setPen(QPen(ui::namedColor(u"black").lighter(180), 1));
            painter->drawLine(rect.bottomLeft(), rect.bottomRight());
            painter->restore();
            break;
        }
        // definition() is dereferenced without a test, so this branch relies on a row of this kind
        // having a definition.
        case Kind::definition:
            paintReportFilterCard(
                *painter, rect, *m_model->definition(index), ui::textFont(ui::TextStyle::footnote));
            break;
        case Kind::create: {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QPainterPath face;
            face.addRoundedRect(rect, 12, 12);
            painter->fillPath(face, ui::namedColor(u"bg"));
            painter->setPen(QPen(ui::namedColor(u"black"), 1));
            painter->drawPath(face);
            painter->setFont(ui::textFont(ui::TextStyle::body));
            painter->drawText(rect, Qt::AlignCenter, index.data().toString());
            painter->restore();
            break;
        }
        }
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        switch (m_model->kind(index)) {
        case Kind::heading:
            return {200, 32};
        case Kind::definition:
            // The 8 is the inset of 4 above and below that paint() takes off again, so the card is
            // drawn at exactly the height reportCardHeight() gave. Both places must use the same
            // font.
            return {200, reportCardHeight(ui::textFont(ui::TextStyle::footnote)) + 8};
        case Kind::create:
            return {200, 58};
        }
        return {};
    }

private:
    ReportListModel *m_model;
};

// The label starts without a parent and gets one from the layout it is added to.
QLabel *greyNote(const QString &text = {})
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(ui::textFont(ui::TextStyle::subheadline));
    label->setStyleSheet(QStringLiteral("color: grey"));
    return label;
}

} // namespace

ReportFilterListView::ReportFilterListView(
    ReportsData &data, Navigator &navigator, const QString &fhysicalMonth, bool topTool, QWidget *parent)
    : ReportCentre(parent)
    , m_data(data)
    , m_navigator(navigator)
    , m_month(fhysicalMonth)
    , m_topTool(topTool)
    , m_model(new ReportListModel(this))
    , m_list(new QListView)
    , m_panels(new QStackedLayout(this))
    , m_loading(new QWidget)
    , m_listing(new QWidget)
    , m_spinner(new ui::ActivityIndicator)
    , m_heading(greyNote(QStringLiteral("获取报表设置")))
    , m_notice(greyNote())
    , m_problems(greyNote())
{
    setObjectName(QStringLiteral("ReportFilterListView"));
    setFont(ui::textFont(ui::TextStyle::footnote));

    auto *loading = new QVBoxLayout(m_loading);
    loading->addStretch();
    m_spinner->setObjectName(QStringLiteral("reportSpinner"));
    loading->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_heading->setObjectName(QStringLiteral("reportHeading"));
    loading->addWidget(m_heading);
    m_notice->setObjectName(QStringLiteral("reportNotice"));
    loading->addWidget(m_notice);
    // m_retry is a plain QWidget pointer, so the click is connected here, while the button's own
    // type is at hand.
    auto *retry = new ui::Button3(QStringLiteral("重试"), ui::ColorRef::named(QStringLiteral("black")), 12);
    retry->setObjectName(QStringLiteral("retryReports"));
    retry->setFixedHeight(40);
    connect(retry, &ui::Tappable::clicked, this, &ReportFilterListView::reloadFilterList);
    m_retry = retry;
    m_retry->hide();
    loading->addWidget(m_retry);
    loading->addStretch();

    auto *listing = new QVBoxLayout(m_listing);
    listing->setContentsMargins(0, 0, 0, 0);
    if (m_topTool) {
        auto *title = new QLabel(QStringLiteral("报表月份"));
        title->setFont(ui::textFont(ui::TextStyle::title, true));
        listing->addWidget(title, 0, Qt::AlignHCenter);
        // The month is text with the year in its first four characters and the month in its last
        // two. From "202403" the picker gets "2024" and "03"; choosing year "2025" gives "202503",
        // and choosing month "11" instead gives "202411".
        m_monthPicker = new ui::MonthPicker(m_month.left(4), m_month.right(2));
        connect(m_monthPicker, &ui::MonthPicker::yearChanged, this,
            [this](const QString &year) { setFhysicalMonth(year + m_month.right(2)); });
        connect(m_monthPicker, &ui::MonthPicker::monthChanged, this,
            [this](const QString &month) { setFhysicalMonth(m_month.left(4) + month); });
        listing->addWidget(m_monthPicker, 0, Qt::AlignHCenter);
    } else {
        auto *header = new QHBoxLayout;
        header->addStretch();
        header->addWidget(
            new ui::SubheaderTitleView(QStringLiteral("报表分类"), ui::textFont(ui::TextStyle::headline)));
        auto *add = new QToolButton;
        add->setObjectName(QStringLiteral("newReport"));
        add->setAutoRaise(true);
        add->setIcon(ui::symbolIcon(
            QStringLiteral("rectangle.stack.badge.plus"), ui::ColorRef::named(QStringLiteral("black"))));
        add->setIconSize(QSize(24, 24));
        add->setToolTip(QStringLiteral("定制报表"));
        connect(add, &QToolButton::clicked, this, &ReportFilterListView::openNewFilterEditor);
        header->addWidget(add);
        header->addStretch();
        listing->addLayout(header);
    }
    m_problems->setObjectName(QStringLiteral("reportProblems"));
    m_problems->hide();
    listing->addWidget(m_problems);
    m_list->setObjectName(QStringLiteral("reportList"));
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is passed as its parent too.
    m_list->setItemDelegate(new ReportRowDelegate(m_model, m_list));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // The list emits customContextMenuRequested() only under this policy.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListView::customContextMenuRequested, this, &ReportFilterListView::showContextMenu);
    // A create row is tested first; a heading is neither that nor a definition, so a click on it
    // does nothing.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (m_model->kind(index) == Kind::create) return openNewFilterEditor();
        if (const auto filter = m_model->definition(index)) openReport(*filter);
    });
    listing->addWidget(m_list, 1);

    m_panels->addWidget(m_loading);
    m_panels->addWidget(m_listing);

    // A team that arrives or changes brings its own reports.
    connect(m_data.session().team(), &TeamModel::teamChanged, this, [this] {
        // teamChanged may arrive while the id stays the same, and then the list is kept. A new id
        // is stored even before the view was first shown, but its read is left to showEvent().
        if (m_data.teamId() == m_teamId) return;
        m_teamId = m_data.teamId();
        if (m_shown) reloadFilterList();
    });
    // Remembering the present id keeps a later teamChanged for the same team from causing a read.
    m_teamId = m_data.teamId();
    showListing(false);
}

ReportFilterListView::~ReportFilterListView()
{
    // The sheet goes with the list; its closing must not reload a list being taken down.
    if (m_sheet) m_sheet->disconnect(this);
}

// The test for an equal month ends the round when an owner answers the signal by setting the same
// month again. Nothing is read anew: the month matters here only when openReport() passes it to a
// dialog.
void ReportFilterListView::setFhysicalMonth(const QString &month)
{
    if (month == m_month) return;
    m_month = month;
    Q_EMIT fhysicalMonthChanged(month);
}

// Reading waits until the view is first seen, and later shows keep what is there. m_shown also
// lets the team handler reload from then on.
void ReportFilterListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    reloadFilterList();
}

bool ReportFilterListView::listing() const
{
    return m_panels->currentWidget() == m_listing;
}

QString ReportFilterListView::noticeText() const
{
    return m_notice->text();
}

// isHidden() tells whether the label itself was hidden. isVisible() would also be false while the
// waiting panel is in front or the window is closed, and the problems would seem to be gone.
QString ReportFilterListView::problemText() const
{
    return m_problems->isHidden() ? QString() : m_problems->text();
}

// Sets the waiting panel's texts even when the listing is in front. The team id picks the case: an
// empty id gets the spinner and no retry button, the demo id gets the refusal title and neither of
// the two, another id gets the retry button. For such a team a failure hides the heading and fills
// the notice; without one the heading stays above an empty notice.
void ReportFilterListView::showListing(bool listing, const QString &failure)
{
    m_panels->setCurrentWidget(listing ? m_listing : m_loading);
    const QString teamId = m_data.teamId();
    const bool demo = teamId == DemoData::demoId;
    // Only a team still being looked up is waited for: the demo has no reports to read, and a read
    // that found none is tried again by the user.
    m_spinner->setVisible(teamId.isEmpty());
    m_heading->setText(demo ? DemoData::refusalTitle : QStringLiteral("获取报表设置"));
    m_heading->setVisible(failure.isEmpty());
    m_retry->setVisible(!teamId.isEmpty() && !demo);
    if (teamId.isEmpty())
        m_notice->setText(QStringLiteral("正在验您的团队权限，请稍等.."));
    else if (demo)
        m_notice->setText(QStringLiteral("demo账户为模拟数据，无法生成报表"));
    else
        m_notice->setText(failure);
}

// The read is done when fetchReportFilters() returns, so reloaded() is emitted before this method
// ends, after a failure as well as a success; connect to it before calling. A failed read empties
// the model, so that cards of an earlier read or another team do not linger.
void ReportFilterListView::reloadFilterList()
{
    const Result<reportdefinitions::Listing> listing = m_data.fetchReportFilters();
    if (!listing) {
        m_model->setDefinitions({});
        showListing(false, QStringLiteral("报表设置读取失败：") + readFailureReason(listing.error()));
        Q_EMIT reloaded();
        return;
    }
    m_model->setDefinitions(listing->definitions);
    m_problems->setVisible(!listing->problems.isEmpty());
    // The count is filled in before the problem texts are appended, so a "%1" inside one of them
    // stays as it is. Two problems "a" and "b" give "2 个报表设置无法读取：a", with "b" on the next line.
    m_problems->setText(listing->problems.isEmpty()
            ? QString()
            : QStringLiteral("%1 个报表设置无法读取：").arg(listing->problems.size())
                + listing->problems.join(u'\n'));
    // Definitions that cannot be read are named on the list, with its sections to make new ones.
    showListing(!listing->definitions.isEmpty() || !listing->problems.isEmpty());
    Q_EMIT reloaded();
}

// Puts `content` into a sheet, closing the one before it. Callers build the content first, so it
// has already been given its definition when the end of an older sheet clears m_editItem.
void ReportFilterListView::openSheet(QWidget *content, QSize size, const QString &name)
{
    if (m_sheet) m_sheet->close();
    QDialog *sheet = makeSheet(m_data.session(), this, content, size, name);
    m_sheet = sheet;
    m_sheetContent = content;
    // Tied to the sheet's destruction, this runs whether the content asked to close or the user
    // dismissed it. The name is captured because the dialog can no longer be asked; a report sheet
    // clears the item without a reload.
    connect(sheet, &QObject::destroyed, &m_ownLifetime, [this, name] {
        m_editItem.reset();
        if (name == u"reportEditorSheet") reloadFilterList();
    });
    // open() returns at once, so results come back through signals and not to the caller.
    sheet->open();
}

// Serves new and existing reports alike: with m_editItem empty the editor starts from a default
// ReportFilter, otherwise from the stored one. editReportFilter() therefore has to set the item
// before calling this.
void ReportFilterListView::openNewFilterEditor()
{
    const ReportFilter filter = m_editItem.value_or(ReportFilter());
    auto *editor = new CostomizeFilterView(m_data, filter);
    connect(editor, &CostomizeFilterView::finished, this, [this] {
        if (m_sheet) m_sheet->close();
    });
    openSheet(editor, QSize(400, 600), QStringLiteral("reportEditorSheet"));
}

void ReportFilterListView::editReportFilter(const ReportFilter &filter)
{
    m_editItem = filter;
    openNewFilterEditor();
}

// m_editItem is set here as well, so openNewFilterEditor() called while the report is open starts
// from that report's definition.
void ReportFilterListView::openReport(const ReportFilter &filter)
{
    m_editItem = filter;
    auto *dialog = new ReportDialog(m_data, m_navigator, filter, m_month);
    connect(dialog, &ReportDialog::closeRequested, this, [this] {
        if (m_sheet) m_sheet->close();
    });
    openSheet(dialog, QSize(300, 400), QStringLiteral("reportSheet"));
}

// The row leaves the model before the store is asked. If the deletion fails, a toast says so and
// the row is not put back here; the next reload shows what the store still holds. `filter` is read
// after the row is gone, so it must not refer into the model's own list.
void ReportFilterListView::removeReportFilter(const ReportFilter &filter)
{
    m_model->removeDefinition(filter.id);
    if (const Result<void> removed = m_data.deleteReportFilter(filter); !removed) {
        qWarning().noquote() << "report definition:" << removed.error().message;
        m_data.session().presentToast(
            ToastState::faild, QStringLiteral("删除失败"), failureReason(removed.error()));
    }
    // With the last definition gone, the reload decides whether unreadable ones still keep the
    // listing in front.
    if (m_model->definitions().isEmpty()) {
        showListing(false);
        reloadFilterList();
    }
}

// For a scroll area the requested position is in viewport coordinates, which is what indexAt()
// expects and why the viewport maps it to the screen. Rows without a definition get no menu.
void ReportFilterListView::showContextMenu(const QPoint &at)
{
    const auto filter = m_model->definition(m_list->indexAt(at));
    if (!filter) return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once, so the actions run after this method has ended and need their own
    // copy of the definition.
    const ReportFilter chosen = *filter;
    menu->addAction(QStringLiteral("删除"), this, [this, chosen] { removeReportFilter(chosen); });
    menu->addAction(QStringLiteral("编辑"), this, [this, chosen] { editReportFilter(chosen); });
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

#include "moc_reportfilterlistview.cpp"
