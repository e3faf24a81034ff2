/*
 * Shows one PDF from its making to its opening or saving, in a widget with three pages: waiting,
 * ready and failed. Given a path, the view goes straight to its buttons; without one, the first
 * show event starts generate(), which for an invoice ends on the buttons or on the failure text,
 * and retry() can start it again from there. An empty m_url means there is no file yet, and
 * opening and saving then do nothing. Since generate() may outlast the widget, it checks for it
 * after each wait, and the destructor raises a flag that asks the factory to stop. The functions
 * at the end put the view into popovers or show a file in a window of the program.
 */
#include "pdf/pdfviewerview.h"

#include "pdf/data/orderreceiptrules.h"
#include "pdf/data/pdffactory.h"
#include "store/desktoppanels.h"
#include "store/session.h"
#include "store/storetoasts.h"
#include "store/teammodel.h"
#include "ui/activityindicator.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/elidedlabel.h"
#include "ui/filepanels.h"
#include "ui/popover.h"
#include "ui/style.h"

#include <QDebug>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QSaveFile>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

// m_chooser and m_opener hold \a session by reference, so it must outlive the view. \a url is a
// path on this computer; left empty, an invoice is made from the other arguments once the view is
// shown.
PdfViewerView::PdfViewerView(Session &session, receiptType type, const OrderLineItem &thisItem,
    const QList<OrderLineItem> &orderItems, const Order &order, const QString &url, const Client &client,
    QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_type(type)
    , m_thisItem(thisItem)
    , m_orderItems(orderItems)
    , m_order(order)
    , m_client(client)
    , m_chooser(
          [&session](const QString &name) { return session.panels().chooseSaveURL(name, SaveFileType::pdf); })
    , m_opener([&session](const QUrl &file) { return session.panels().openWithDesktop(file); })
    , m_pages(new QStackedLayout(this))
    , m_waiting(new QWidget)
    , m_ready(new QWidget)
    , m_failed(new QWidget)
    , m_failureText(new QLabel)
{
    setObjectName(QStringLiteral("PdfViewerView"));
    setMinimumWidth(200);

    auto *waiting = new QVBoxLayout(m_waiting);
    waiting->addStretch();
    auto *indicator = new ui::ActivityIndicator;
    waiting->addWidget(indicator, 0, Qt::AlignHCenter);
    auto *note = new QLabel(QStringLiteral("生成中，马上就好"));
    note->setObjectName(QStringLiteral("generatingNote"));
    note->setFont(ui::textFont(ui::TextStyle::footnote));
    waiting->addWidget(note, 0, Qt::AlignHCenter);
    waiting->addStretch();

    auto *ready = new QVBoxLayout(m_ready);
    ready->setContentsMargins(0, 0, 0, 20);
    ready->addStretch();
    auto *row = new QHBoxLayout;
    // The title picks both the object name and the action, so a changed word has to change in this
    // list and in both comparisons.
    for (const QString &title : {QStringLiteral("查看"), QStringLiteral("保存")}) {
        auto *button = new ui::Button3(title, ui::ColorRef::named(QStringLiteral("black")), 12);
        button->setObjectName(title == u"查看" ? QStringLiteral("openPdf") : QStringLiteral("savePdf"));
        button->setFixedHeight(50);
        row->addWidget(button);
        if (title == u"查看")
            connect(button, &ui::Tappable::clicked, this, &PdfViewerView::openFile);
        else
            connect(button, &ui::Tappable::clicked, this, [this] { saveFile(); });
    }
    ready->addLayout(row);

    auto *failed = new QVBoxLayout(m_failed);
    failed->addStretch();
    m_failureText->setObjectName(QStringLiteral("failureText"));
    m_failureText->setFont(ui::textFont(ui::TextStyle::footnote));
    m_failureText->setWordWrap(true);
    m_failureText->setAlignment(Qt::AlignCenter);
    failed->addWidget(m_failureText);
    auto *retry = new ui::Button3(QStringLiteral("重试"), ui::ColorRef::named(QStringLiteral("black")), 12);
    retry->setObjectName(QStringLiteral("retryPdf"));
    retry->setFixedHeight(40);
    failed->addWidget(retry);
    failed->addStretch();
    connect(retry, &ui::Tappable::clicked, this, &PdfViewerView::retry);

    // The pages were made without a parent; adding them to the stacked layout makes them children
    // of this widget, which then deletes them.
    m_pages->addWidget(m_waiting);
    m_pages->addWidget(m_ready);
    m_pages->addWidget(m_failed);
    // Comes last because it selects a page, which must already be in the stack.
    setUrl(url);
}

// The stop check given to the factory holds its own copy of this pointer and not the view, so it
// can still read the flag while the view goes away.
PdfViewerView::~PdfViewerView()
{
    m_closed->store(true);
}

// Choosing the waiting page here doesn't start any work; showEvent and retry do that.
void PdfViewerView::setUrl(const QString &url)
{
    m_url = url;
    m_pages->setCurrentWidget(url.isEmpty() ? m_waiting : m_ready);
}

// A widget can be shown many times, so m_started lets only the first show start the work. The
// timer is bound to this view and doesn't fire once it is destroyed.
void PdfViewerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started || !m_url.isEmpty()) return;
    m_started = true;
    // On the next turn, so the waiting text is drawn before the work starts.
    QTimer::singleShot(0, this, [this] { QCoro::connect(generate(), this, [] {}); });
}

// Runs on the main thread and gives control back at each co_await, during which the view may be
// deleted. No member may be touched after a wait until \a self has been checked.
QCoro::Task<void> PdfViewerView::generate()
{
    if (m_loaded) co_return;
    QPointer<PdfViewerView> self(this);
    if (m_type == receiptType::invoice) {
        const QList<OrderLineItem> items = pdf::invoiceLineItems(m_orderItems, m_thisItem);
        QCoro::Task<PdfFactory> making
            = PdfFactory::create(m_session.team()->team(), m_session.imageCache(), m_session.now());
        PdfFactory factory = co_await std::move(making);
        if (!self) co_return;
        // Captures the flag alone, never the view: a factory may ask from a worker thread, as
        // makeReportPDF does while it writes. It is set before the receipt is begun, so the check
        // is in place from the start.
        factory.setStop([closed = m_closed] { return closed->load(); });
        QCoro::Task<Result<QString>> building
            = factory.makeOrderReceiptPDF(m_client, m_order.shippingAddress, m_order, items);
        const Result<QString> file = co_await std::move(building);
        // A receipt stopped because the view was closed ends here too, so it is neither logged nor
        // shown as a failure.
        if (!self) co_return;
        if (file) {
            setUrl(*file);

        } else {
            // The log gets the actual error, the user a fixed text. m_failure must not be empty
            // here, as retry() takes that as the sign that there is something to repeat.
            qWarning().noquote() << "invoice:" << file.error().message;
            m_failure = QStringLiteral("账单未能生成：账单文件无法写入本机，请检查磁盘空间后重试");
            m_failureText->setText(m_failure);
            m_pages->setCurrentWidget(m_failed);
        }
    }
    // The reports are not built here yet; the other kinds come with their file.
    m_loaded = true;
    // Emitted after a failure as well, and for kinds that made nothing, so it means the attempt is
    // over and not that a file exists.
    Q_EMIT generated();
}

// Clearing m_failure makes a second click do nothing until another attempt has failed. m_loaded
// has to be reset, or generate() would return at once and the waiting page would stay.
void PdfViewerView::retry()
{
    if (m_failure.isEmpty()) return;
    m_failure.clear();
    m_loaded = false;
    m_pages->setCurrentWidget(m_waiting);
    QTimer::singleShot(0, this, [this] { QCoro::connect(generate(), this, [] {}); });
}

// Offers the file to the desktop first and falls back to a window of the program when the opener
// returns false. m_url holds a plain path, hence the conversion to a file address.
void PdfViewerView::openFile()
{
    if (m_url.isEmpty() || !m_opener) return;
    if (m_opener(QUrl::fromLocalFile(m_url))) return;
    // No application took it: shown here instead of nothing happening.
    if (m_inside) {
        m_inside->raise();
        m_inside->activateWindow();
        return;
    }
    // Over the page, never inside a popover, which would take it along when it closes.
    m_inside = pdf::showPdfInside(m_url, panelParent(this));
    // Has to be the last step: closing a popover made by showInPopover deletes it together with
    // this view.
    if (window()->windowType() == Qt::Popup) window()->close();
}

QString PdfViewerView::suggestedFileName() const
{
    const QString teamName = m_session.team()->team().teamName;
    if (m_type != receiptType::invoice) return pdf::suggestedOtherName(teamName, m_session.now());
    // The client's number is used only if this client is the one the order is bound to; otherwise
    // 0 is passed on.
    const qint64 clientNumber = m_client.id == m_order.bindContact ? m_client.clientId : 0;
    return pdf::suggestedInvoiceName(teamName, clientNumber, m_orderItems, m_order.orderNumber);
}

// Reads the file before asking where to save, so an unreadable source ends without a panel, and
// choosing the source itself as the target loses nothing.
bool PdfViewerView::saveFile()
{
    if (m_url.isEmpty() || !m_chooser) return false;
    const QString suggested = suggestedFileName();
    QFile source(m_url);
    if (!source.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = source.readAll();
    const std::optional<QString> target = m_chooser(suggested);
    if (!target) return false;
    // A failed write ends quietly, as a cancelled panel does.
    QSaveFile out(*target);
    // QSaveFile writes to a temporary file and replaces the target in commit(). If opening or
    // writing falls short, commit() isn't reached and an existing target keeps its old content.
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

namespace pdf {

// The window isn't modal and deletes itself on closing, so the returned pointer is valid only
// until then. The document and the page view are its children and go with it.
QWidget *showPdfInside(const QString &path, QWidget *parent)
{
    auto *window = new QDialog(parent);
    window->setObjectName(QStringLiteral("pdfInsideViewer"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QFileInfo(path).fileName());
    auto *document = new QPdfDocument(window);
    document->load(path);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Its own way out, as every sheet of the program has: the name of the file and a close mark.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    auto *name = new ui::ElidedLabel(QFileInfo(path).fileName());
    name->setObjectName(QStringLiteral("pdfName"));
    name->setFont(ui::textFont(ui::TextStyle::headline, true));
    header->addWidget(name, 1);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("closePdf"));
    QObject::connect(close, &ui::Tappable::clicked, window, &QDialog::close);
    header->addWidget(close);
    layout->addLayout(header);
    auto *view = new QPdfView(window);
    view->setObjectName(QStringLiteral("pdfPages"));
    view->setDocument(document);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    layout->addWidget(view, 1);
    // A page's proportions, as tall as the program's window lets it be and never taller: the
    // window's room, not that of a small sheet it was opened from.
    QSize size(640, 820);
    if (QWidget *host = panelParent(parent)) {
        // Climbs from window to parent window until it reaches the outermost one, whose geometry
        // is in screen coordinates and can be used for move() below.
        while (host->parentWidget())
            host = host->parentWidget()->window();
        const QRect area = host->geometry();
        // The lower limit is applied last and so wins. A host of 1000 × 700 leaves 960 × 660 and
        // gives 640 × 660; one of 380 × 380 leaves 340 × 340, which is raised to 360 × 360.
        size = size.boundedTo(area.size() - QSize(40, 40)).expandedTo(QSize(360, 360));
        window->resize(size);
        window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        window->resize(size);
    }
    window->show();
    return window;
}

namespace {

// A popover anchored to \a anchor showing \a content with the store's toasts, opened at once.
ui::Popover *showInPopover(Session &session, QWidget *anchor, const QString &name, QWidget *content)
{
    auto *popover = new ui::Popover(anchor);
    popover->setObjectName(name);
    // Callers get a pointer that is valid only until the popover closes.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *stack = new QWidget;
    auto *layout = new QVBoxLayout(stack);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    popover->setContent(stack);
    followStoreToasts(session, stack);
    // Showing comes after the content is in place, since the viewer's first show event is what
    // starts the making of an invoice.
    popover->showAnchored();
    return popover;
}

} // namespace

ui::Popover *openFilePopover(Session &session, QWidget *anchor, receiptType type, const QString &path)
{
    // Handled before a viewer is made: with an empty path the viewer would take it as a request to
    // generate, here from an empty order.
    if (path.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("没有生成账单"));
        none->setObjectName(QStringLiteral("noReceipt"));
        none->setAlignment(Qt::AlignCenter);
        return showInPopover(session, anchor, QStringLiteral("receiptPreviewPopover"), none);
    }
    // The empty item and order are never used to make anything, because a path is given and
    // showEvent returns early.
    auto *viewer = new PdfViewerView(session, type, OrderLineItem(), {}, Order(), path);
    viewer->setObjectName(QStringLiteral("receiptPreview"));
    viewer->setMinimumWidth(240);
    return showInPopover(session, anchor, QStringLiteral("receiptPreviewPopover"), viewer);
}

ui::Popover *openInvoicePopover(Session &session, QWidget *anchor, const Order &order,
    const QList<OrderLineItem> &items, const Client &client)
{
    // The empty path is what makes the viewer build the invoice on its first show, from \a order,
    // \a items and \a client.
    auto *viewer
        = new PdfViewerView(session, receiptType::invoice, OrderLineItem(), items, order, QString(), client);
    // As tall as what it shows (the note while it is made, then the buttons): no empty band above.
    viewer->setMinimumWidth(240);
    return showInPopover(session, anchor, QStringLiteral("invoicePopover"), viewer);
}

} // namespace pdf

#include "moc_pdfviewerview.cpp"
