/*
 * Edits a private copy of one ReportFilter and hands it to ReportsData only on save. Typing, the
 * type and sort chips and the condition panel all change m_filter, and the dots on the chips are
 * set from it, so it is the one source for what is marked and what is written. A type change
 * passes through reports::changeReportType, which resets sort and conditions; the panel, the sort
 * chips and the dots are then renewed in that order.
 */
#include "reports/costomizefilterview.h"

#include "model/failurereason.h"
#include "reports/data/reporteditorrules.h"
#include "reports/data/reportsdata.h"
#include "reports/reportsubfilterview.h"
#include "reports/selectablebutton.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/style.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The order here is the order on screen. refreshMarks pairs entry i with m_typeChips.at(i), so the
// constructor has to append exactly one chip per entry.
const std::pair<const char16_t *, ReportType> kTypeChips[] = {{u"订单", ReportType::order},
    {u"运单", ReportType::shipping}, {u"库存", ReportType::stock}, {u"记账交易", ReportType::transaction}};

QWidget *heading(const QString &title)
{
    return new ui::SubheaderTitleView(title, ui::textFont(ui::TextStyle::title3));
}

} // namespace

CostomizeFilterView::CostomizeFilterView(ReportsData &data, const ReportFilter &filter, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
    , m_filter(filter)
    , m_name(new ui::RealTimeTextField(QStringLiteral("报表名称"), filter.name, {}))
    , m_sortRows(new QVBoxLayout)
{
    setObjectName(QStringLiteral("CostomizeFilterView"));
    setWindowTitle(QStringLiteral("定制报表"));
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    top->addWidget(heading(QStringLiteral("名称")));
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("closeEditor"));
    connect(close, &ui::Tappable::clicked, this, &CostomizeFilterView::finished);
    top->addWidget(close);
    layout->addLayout(top);
    m_name->setFixedHeight(50);
    connect(m_name, &ui::CaptionedLineField::textChanged, this, &CostomizeFilterView::setName);
    layout->addWidget(m_name);

    layout->addWidget(heading(QStringLiteral("类型")));
    auto *types = new QHBoxLayout;
    for (const auto &[text, type] : kTypeChips) {
        auto *chip = new SelectebleButton(QString::fromUtf16(text));
        // A plain copy for the lambda, since a structured binding cannot be captured before C++20.
        const ReportType chosen = type;
        connect(chip, &ui::Tappable::clicked, this, [this, chosen] { chooseType(chosen); });
        types->addWidget(chip);
        m_typeChips.append(chip);
    }
    layout->addLayout(types);

    layout->addWidget(heading(QStringLiteral("排序")));
    layout->addLayout(m_sortRows);

    auto *conditionsHeading = new QHBoxLayout;
    conditionsHeading->addWidget(heading(QStringLiteral("筛选")));
    auto *note = new QLabel(QStringLiteral("*不选为不限制"));
    note->setFont(ui::textFont(ui::TextStyle::footnote));
    note->setStyleSheet(QStringLiteral("color: grey"));
    conditionsHeading->addWidget(note);
    conditionsHeading->addStretch();
    layout->addLayout(conditionsHeading);
    Session &session = data.session();
    // Both lambdas hold references, so the session and the data must outlive this view. They look
    // up the preference and the brands when called instead of fixing them at construction.
    m_conditions = new ReportSubfilterView(
        [&session] { return session.team()->team().preference; }, [&data] { return data.brands(); });
    // Filled before the connect below, so a signal raised while the stored conditions load cannot
    // write to m_filter.
    m_conditions->setReport(m_filter.type, m_filter.subFilter);
    connect(m_conditions, &ReportSubfilterView::subfilterChanged, this,
        [this](const ReportSubFilter &subfilter) { m_filter.subFilter = subfilter; });
    layout->addWidget(m_conditions);
    layout->addStretch();

    auto *saveButton
        = new ui::Button3(QStringLiteral("保存定制报表"), ui::ColorRef::named(QStringLiteral("black")), 12);
    saveButton->setObjectName(QStringLiteral("saveReport"));
    saveButton->setFixedHeight(50);
    connect(saveButton, &ui::Tappable::clicked, this, &CostomizeFilterView::save);
    layout->addWidget(saveButton);

    // The sort chips have to exist before the dots are set; the type chips were appended above.
    rebuildSortChips();
    refreshMarks();
}

// A tap on the current type returns early and so keeps the sort and the conditions. Otherwise
// m_filter is reset first, because the panel and the chips are filled from it: going from 订单 to 库存
// leaves sort at brand, no conditions and three sort chips.
void CostomizeFilterView::chooseType(ReportType type)
{
    if (type == m_filter.type) return;
    reports::changeReportType(m_filter, type);
    m_conditions->setReport(m_filter.type, m_filter.subFilter);
    rebuildSortChips();
    refreshMarks();
}

// Moves only the dot. Rebuilding the chips here would delete the very chip whose click is still
// being delivered.
void CostomizeFilterView::chooseSort(ReportSortType sort)
{
    m_filter.sort = sort;
    refreshMarks();
}

void CostomizeFilterView::setName(const QString &name)
{
    m_filter.name = name;
}

// Emits the same signal as the close button, but only after a successful write. A failure leaves
// m_filter as it was, so the save can be pressed again.
void CostomizeFilterView::save()
{
    const Result<void> saved = m_data.saveReportFilter(m_filter);
    if (!saved) {
        // Unlike a write handed to a server, a refused one is known here: say so and stay open.
        qWarning().noquote() << "report definition:" << saved.error().message;
        m_data.session().presentToast(
            ToastState::faild, QStringLiteral("保存失败"), failureReason(saved.error()));
        return;
    }
    Q_EMIT finished();
}

void CostomizeFilterView::rebuildSortChips()
{
    // Deleting a layout does not delete the widgets in it, so the chips go first and the emptied
    // row layouts after them.
    qDeleteAll(m_sortChips);
    m_sortChips.clear();
    while (QLayoutItem *row = m_sortRows->takeAt(0))
        delete row;
    QHBoxLayout *line = nullptr;
    int lineIndex = -1;
    for (const reports::SortChip &spec : reports::sortChips(m_filter.type)) {
        // Starting from -1, the first chip opens a line, and each change of row opens the next.
        // Chips of one row must therefore stand together in the list: an order report gives five
        // chips on row 0, then three on row 1.
        if (spec.row != lineIndex) {
            line = new QHBoxLayout;
            m_sortRows->addLayout(line);
            lineIndex = spec.row;
        }
        auto *chip = new SelectebleButton(spec.text);
        const ReportSortType sort = spec.sort;
        connect(chip, &ui::Tappable::clicked, this, [this, sort] { chooseSort(sort); });
        line->addWidget(chip);
        m_sortChips.append(chip);
    }
}

void CostomizeFilterView::refreshMarks()
{
    for (int i = 0; i < m_typeChips.size(); ++i)
        m_typeChips.at(i)->setShowDot(kTypeChips[i].second == m_filter.type);
    // The same call that built m_sortChips, so index i means the same chip in both lists. This
    // holds only while the chips were built for the current type, which is why chooseType rebuilds
    // before it marks.
    const QList<reports::SortChip> specs = reports::sortChips(m_filter.type);
    for (int i = 0; i < m_sortChips.size(); ++i)
        m_sortChips.at(i)->setShowDot(specs.at(i).sort == m_filter.sort);
}

#include "moc_costomizefilterview.cpp"
