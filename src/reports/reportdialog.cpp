/*
 * Shows a report while it is made and then its outcome, on three stacked pages: waiting, failed
 * and ready. The first show queues generate(), which awaits the data's makeReport and picks the
 * page from the result; the retry button calls it again after a failure. m_running and m_path
 * allow one run at a time and none once a file exists. The shared m_closed flag tells the work
 * that the dialog is gone.
 */
#include "reports/reportdialog.h"

#include "reports/data/reportsdata.h"
#include "reports/reportfiltercard.h"
#include "store/navigator.h"
#include "ui/activityindicator.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

ReportDialog::ReportDialog(ReportsData &data, Navigator &navigator, const ReportFilter &filter,
    const QString &month, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
    , m_navigator(navigator)
    , m_filter(filter)
    , m_month(month)
    , m_pages(new QStackedLayout)
    , m_waiting(new QWidget)
    , m_failed(new QWidget)
    , m_ready(new QWidget)
    , m_error(new QLabel)
    , m_problems(new QLabel)
{
    setObjectName(QStringLiteral("ReportDialog"));
    auto *layout = new QVBoxLayout(this);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("closeReport"));
    connect(close, &ui::Tappable::clicked, this, &ReportDialog::closeRequested);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    auto *title = new QHBoxLayout;
    auto *symbol = new QLabel;
    symbol->setPixmap(ui::symbolPixmap(QStringLiteral("list.star"), 36, ui::namedColor(u"black")));
    title->addWidget(symbol);
    title->addStretch();
    auto *words = new QLabel(QStringLiteral("查看/保存报表"));
    words->setFont(ui::textFont(ui::TextStyle::title2, true));
    title->addWidget(words);
    layout->addLayout(title);
    layout->addWidget(new ReportFilterCard(filter));

    auto *waiting = new QVBoxLayout(m_waiting);
    waiting->addStretch();
    waiting->addWidget(new ui::ActivityIndicator, 0, Qt::AlignHCenter);
    auto *note = new QLabel(QStringLiteral("生成中，马上就好"));
    note->setFont(ui::textFont(ui::TextStyle::footnote));
    waiting->addWidget(note, 0, Qt::AlignHCenter);
    waiting->addStretch();

    auto *failed = new QVBoxLayout(m_failed);
    failed->addStretch();
    m_error->setObjectName(QStringLiteral("reportError"));
    m_error->setWordWrap(true);
    m_error->setFont(ui::textFont(ui::TextStyle::footnote));
    failed->addWidget(m_error);
    auto *retry = new ui::Button3(QStringLiteral("重试"), ui::ColorRef::named(QStringLiteral("black")), 12);
    retry->setObjectName(QStringLiteral("retryReport"));
    retry->setFixedHeight(50);
    // A click during a run has no effect, because generate() returns at once while m_running is
    // set.
    connect(retry, &ui::Tappable::clicked, this, [this] { QCoro::connect(generate(), this, [] {}); });
    failed->addWidget(retry);
    failed->addStretch();

    auto *ready = new QVBoxLayout(m_ready);
    ready->setContentsMargins(0, 0, 0, 0);
    m_problems->setObjectName(QStringLiteral("reportProblems"));
    m_problems->setWordWrap(true);
    m_problems->setFont(ui::textFont(ui::TextStyle::footnote));
    m_problems->hide();
    ready->addWidget(m_problems);

    // A stacked layout makes the first page added its current one, so the waiting page shows
    // before generate() has run.
    m_pages->addWidget(m_waiting);
    m_pages->addWidget(m_failed);
    m_pages->addWidget(m_ready);
    layout->addLayout(m_pages, 1);
}

ReportDialog::~ReportDialog()
{
    // The stop callback holds its own reference to the flag, so it can still be read after the
    // dialog is destroyed.
    m_closed->store(true);
}

QString ReportDialog::errorText() const
{
    // The label keeps an old message during a retry, so the current page decides whether there is
    // an error to give.
    return m_pages->currentWidget() == m_failed ? m_error->text() : QString();
}

QString ReportDialog::problemText() const
{
    // isHidden() reads the label's own state, so the text is returned even while the dialog itself
    // is not on screen.
    return m_problems->isHidden() ? QString() : m_problems->text();
}

void ReportDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the dialog again after a hide also arrives here; the flag keeps that from starting
    // another run, even after a failure.
    if (m_started) return;
    m_started = true;
    // On the next turn, so the waiting text is drawn before the work starts.
    QTimer::singleShot(0, this, [this] { QCoro::connect(generate(), this, [] {}); });
}

QCoro::Task<void> ReportDialog::generate()
{
    // After a failure m_path is still empty, so a retry passes this test; after a success it no
    // longer does.
    if (m_running || !m_path.isEmpty()) co_return;
    m_running = true;
    m_pages->setCurrentWidget(m_waiting);
    QPointer<ReportDialog> self(this);
    // The callback captures the flag and not the dialog, because it is also called on the worker
    // and may outlive the dialog.
    QCoro::Task<Result<ReportsData::ReportFile>> making
        = m_data.makeReport(m_filter, m_month, [closed = m_closed] { return closed->load(); });
    const Result<ReportsData::ReportFile> file = co_await std::move(making);
    // Must come before any member is touched, m_running included.
    if (!self) co_return;
    m_running = false;
    if (!file) {
        // The reports' data words why; the technical text is in the log.
        m_error->setText(QStringLiteral("报表生成失败：") + file.error().message);
        m_pages->setCurrentWidget(m_failed);
        Q_EMIT generated();
        co_return;
    }
    // From here on further calls of generate() return at once.
    m_path = file->path;
    if (!file->problems.isEmpty()) {
        // With two unreadable documents the text starts with "2 条记录无法读取，未列入报表：" and then names
        // each on its own line.
        m_problems->setText(QStringLiteral("%1 条记录无法读取，未列入报表：\n").arg(file->problems.size())
            + file->problems.join(u'\n'));
        m_problems->show();
    }
    const receiptType kind
        = m_filter.type == ReportType::order ? receiptType::orderReport : receiptType::stockReport;
    m_viewer = m_navigator.pdfViewer(kind, m_path, m_ready);
    m_ready->layout()->addWidget(m_viewer);
    m_pages->setCurrentWidget(m_ready);
    // Emitted last, so a receiver already finds the path, the viewer and the problem text in
    // place.
    Q_EMIT generated();
}

#include "moc_reportdialog.cpp"
