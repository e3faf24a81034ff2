/*
 * Builds the order receipt and the stored-value statement as documents in memory and writes each
 * to a PDF file, giving back its path or an error. create() waits for the logo and then makes the
 * factory. Both make methods work out their values with the rule functions, fill header, footer
 * and content, choose folder and name, and pass the document to writeOffThread. They read the
 * factory's members after waiting, so the factory must stay alive and in place until their task is
 * done. Folder and stop function are read just before the write.
 */
#include "pdf/data/pdffactory.h"

#include "model/dates.h"
#include "model/moneyformat.h"
#include "pdf/data/creditreceiptrules.h"
#include "pdf/data/orderreceiptrules.h"
#include "platform/imagecache/imagecache.h"
#include "platform/pdflayout/pdflayout.h"
#include "store/imageutils.h"
#include "ui/colors.h"
#include "ui/utilities.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <qcoro/qcorofuture.h>

using namespace pdflayout;

namespace {

// Texts before any font is chosen.
const TextStyle kDefaultText {17, false, Qt::black, Qt::AlignLeft};
const LineStyle kDarkGrayLine {LineKind::full, QColor(85, 85, 85), 1};
const QSize kPictureTarget(1200, 1200);

// Alignment comes before colour here, the reverse of the order in TextStyle, so the two must be
// swapped when the value is built.
TextStyle style(qreal size, bool bold, Qt::Alignment alignment = Qt::AlignLeft, QColor color = Qt::black)
{
    return {size, bold, color, alignment};
}

// Lays the document out and writes it on a worker; resumes on the caller's thread.
QCoro::Task<Result<void>> writeOffThread(
    std::shared_ptr<Document> document, QString path, std::function<bool()> stop)
{
    // The caller hands the document over and no longer touches it.
    QFuture<Result<void>> writing
        = QtConcurrent::run([document, path, stop] { return document->write(path, stop); });
    // The worker's lambda has its own copies of the pointer, the path and the stop function, so
    // the document lives until the write ends even if this coroutine is destroyed while it waits.
    co_return co_await writing;
}

QList<Cell> cells(const QStringList &texts)
{
    // One text per column, from left to right: a row needs as many texts as its table has widths
    // and alignments.
    QList<Cell> row;
    for (const QString &text : texts)
        row.append(Cell {text, {}});
    return row;
}

} // namespace

namespace pdf {

void addBulletList(Column &column, const QStringList &lines)
{
    column.addBulletList(lines, kDefaultText, 0, 10);
}

QCoro::Task<QImage> loadTeamLogo(imagecache::ImageCache *images, QString address)
{
    // Without a cache or an address nothing is fetched and the default logo is used at once.
    if (images && !address.isEmpty()) {
        QCoro::Task<Result<QImage>> loading
            = images->load(address, QSize(kLogoPictureLimit, kLogoPictureLimit));
        const Result<QImage> loaded = co_await std::move(loading);
        // A failed load and a null picture both fall through to the default logo, so a caller gets
        // no error from here.
        if (loaded && !loaded->isNull()) co_return *loaded;
    }
    co_return pdflayout::defaultLogo();
}

QString privatePdfFolder()
{
    // Private to the user by construction (never a link or another account's folder); empty when
    // none could be made.
    return ui::appTemporaryDirectory();
}

} // namespace pdf

QCoro::Task<PdfFactory> PdfFactory::create(AppTeam team, imagecache::ImageCache *images, qint64 now)
{
    // The team is a copy held by the coroutine, so its logo address stays valid during the wait.
    // The cache is a plain pointer that must outlive the factory, which uses it again for the
    // goods' pictures.
    QCoro::Task<QImage> loading = pdf::loadTeamLogo(images, team.invoiceSetting.logo);
    const QImage logo = co_await std::move(loading);
    co_return PdfFactory(team, logo, images, now);
}

// The logo is checked here again because this constructor can also be called directly with a null
// picture. The default constructor does neither this nor the font lookup. The cache is kept but
// not owned.
PdfFactory::PdfFactory(const AppTeam &team, const QImage &logo, imagecache::ImageCache *images, qint64 now)
    : m_team(team)
    , m_logo(logo.isNull() ? defaultLogo() : logo)
    , m_images(images)
    , m_now(now)
{
    // Settled here on the main thread: the font database is asked for the CJK family only once.
    cjkFontFamily();
}

// The arguments are taken by value because the method is suspended while pictures load and the
// file is written, when the caller's own objects may be gone.
QCoro::Task<Result<QString>> PdfFactory::makeOrderReceiptPDF(
    Client client, ClientAddress address, Order order, QList<OrderLineItem> items)
{
    // A reference into m_team, still used after the address and tables are laid out.
    const InvoiceSetting &setting = m_team.invoiceSetting;
    // One colour for the whole receipt: the payment status fills the header cells of all three
    // tables.
    const QString colour = pdf::paidStatusColor(order.paymentStatus);
    const QString symbol = m_team.preference.CurrencySymbol.balance;
    const qint64 precision = m_team.preference.CurrencySymbol.percition;
    const pdf::ExtraItem extra = pdf::extraItemOf(setting);
    // Worked out once from the whole order, because each piece carries the same part of the extra
    // price. It is empty when there is nothing to spread, and lineItemRow then leaves the prices
    // as they are.
    const std::optional<Decimal> share = pdf::extraItemShare(extra, pdf::liveQuantity(items));

    auto made = std::make_shared<Document>(QStringLiteral("Order Receipt"), Frame::none);
    // This reference and the column references taken from it are for filling the document only;
    // they must not be used once the pointer is handed to the worker.
    Document &document = *made;
    // The order number is what names this document, as the receipt number does a statement.
    document.setSubject(QStringLiteral("Order Receipt：") + order.orderNumber);
    document.setMargins(30, 30, 30, 30);
    document.setSpacing(15, 15);

    Column &headerLeft = document.header(Qt::AlignLeft);
    headerLeft.addSpace(7);
    headerLeft.addPicture(Picture {m_logo, {}, QSizeF(150, 40), 5, 0.85});
    Column &headerRight = document.header(Qt::AlignRight);
    headerRight.addText(setting.header1, style(25, true, Qt::AlignRight));
    headerRight.addText(setting.header2, style(20, true, Qt::AlignRight));

    Column &footerLeft = document.footer(Qt::AlignLeft);
    // m_now is in seconds since the epoch and becomes a date in the local time zone, so the day
    // printed depends on the machine's zone. Its format follows the default locale.
    const QDate today = QDateTime::fromSecsSinceEpoch(m_now).date();
    footerLeft.addText(
        QStringLiteral("凭据日期:") + QLocale().toString(today, QLocale::ShortFormat), style(15, true));
    footerLeft.addText(setting.footernothion, style(15, true));
    Column &footerRight = document.footer(Qt::AlignRight);
    footerRight.addSpace(-7);
    // An order number Code 128 cannot encode leaves the place empty.
    if (const std::optional<QImage> barcode = code128Image(order.orderNumber))
        footerRight.addPicture(Picture {*barcode, {}, QSizeF(120, 50), 0, 0.85}, Qt::AlignRight);
    document.footer(Qt::AlignHCenter)
        .addPageNumbers(QStringLiteral("%1 / %2"), 1, 20,
            style(15, true, Qt::AlignHCenter, ui::namedColor(u"pureBlack", ui::ColorScheme::Light)));

    Column &content = document.content();
    content.addSeparator(kDarkGrayLine);
    content.addSpace(20);

    // The client's address and the order's facts.
    const auto facts = content.addSection({0.6, 0.4});
    // The section's two columns are filled separately: the address goes to the left one and the
    // facts table to the right one.
    Column &clientBlock = facts->column(0);
    clientBlock.addText(setting.clientHeader, style(13, true));
    clientBlock.addSpace(5);
    for (const QString &line : pdf::clientBlockLines(client, address))
        clientBlock.addText(line, style(13, false));
    Table factTable;
    factTable.widths = {0.5, 0.5};
    factTable.alignments = {Qt::AlignLeft, Qt::AlignRight};
    // True makes the first column the header, so the labels on the left are filled and bold while
    // the values stay plain.
    factTable.style = pdf::pdfTextStyles(true, colour, 13);
    factTable.rows = {cells({QStringLiteral("Invoice 凭证号"), order.orderNumber}),
        cells({QStringLiteral("Status 状态"), order.paymentStatus}),
        cells({QStringLiteral("Date 日期"), shortDateString(order.orderDate)})};
    facts->column(1).addTable(factTable);
    content.addSpace(20);

    // The line items, then the team's extra item.
    Table itemTable;
    // The four widths are shares that add up to 1. Widths, alignments and the texts of each row
    // must change together when a column is added.
    itemTable.widths = {0.6, 0.15, 0.1, 0.15};
    itemTable.alignments = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter};
    itemTable.style = pdf::pdfTextStyles(false, colour, 13);
    // Must be the first row appended, since the style above marks the first row as the header.
    itemTable.rows.append(cells({QStringLiteral("Article 明细"), QStringLiteral("Prix 价格"),
        QStringLiteral("Qty"), QStringLiteral("Totale 小计")}));
    // Starts as true so that an order without items counts as all cancelled, and the extra item's
    // row then shows quantity 0.
    bool allCancelled = true;
    for (const OrderLineItem &item : items) {
        const pdf::ReceiptRow row
            = pdf::lineItemRow(item, setting.lineitemIncludedService, share, symbol, precision);
        itemTable.rows.append(cells({row.article, row.price, row.quantity, row.total}));
        if (!pdf::isCancelled(item)) allCancelled = false;
    }
    // Needs only a name. With a price that is no number the row still appears, but the share is
    // empty and no unit price was lowered.
    if (!extra.name.isEmpty()) {
        const pdf::ReceiptRow row = pdf::extraItemRow(extra, allCancelled, symbol, precision);
        itemTable.rows.append(cells({row.article, row.price, row.quantity, row.total}));
    }
    content.addSection({1})->column(0).addTable(itemTable);

    // The terms' heading beside the totals.
    const auto totals = content.addSection({0.59, 0.41});
    Column &heading = totals->column(0);
    heading.addSpace(31);
    heading.addText(QStringLiteral("付款代表您同意下列服务条款"), style(13, true, Qt::AlignHCenter));
    heading.addSpace(5);
    heading.addSeparator(kDarkGrayLine);
    Table totalTable;
    totalTable.widths = {0.376, 0.624};
    totalTable.alignments = {Qt::AlignHCenter, Qt::AlignRight};
    totalTable.style = pdf::pdfTextStyles(true, colour, 13);
    // The same amount fills both rows of the table. It matches the rows above apart from the
    // share's rounding: for 2 pieces at 50 and an extra price of 10 the share is 5, the item's row
    // shows 90, the extra row 10, and this sum is 100.
    const QString sum = moneyText(symbol, pdf::orderSum(items), precision);
    totalTable.rows = {cells({QStringLiteral("小计"), sum}), cells({QStringLiteral("总价"), sum})};
    totals->column(1).addTable(totalTable);
    // Goes below the heading in the left column, not below the totals table on the right.
    heading.addSpace(20);

    pdf::addBulletList(content.addSection({1})->column(0), pdf::termLines(setting.terms));

    // The goods' pictures, one fetch after another so they keep the items' order.
    QList<Picture> pictures;
    for (const OrderLineItem &item : items) {
        // The cache is tested here because it may be null, and then the receipt is made without
        // pictures. Cancelled items are not skipped; their caption marks them.
        if (item.image.isEmpty() || !pdf::fetchesPicture(item.image) || !m_images) continue;
        QCoro::Task<Result<QImage>> loading = m_images->load(item.image, kPictureTarget);
        const Result<QImage> loaded = co_await std::move(loading);
        // A picture that fails does not stop the receipt. The next ones move up, so the position
        // in the list no longer matches the item's, and the caption must be taken from the item
        // here.
        if (!loaded) continue;
        pictures.append(Picture {*loaded, pdf::pictureCaption(item), {}, 10, 0.85});
    }
    // The page and its heading are added even when there are no pictures; the loop below then adds
    // nothing.
    content.addPageBreak();
    // Stays in use after the handle returned by addSection is gone, so it relies on the content
    // column keeping the section.
    Column &goods = content.addSection({1})->column(0);
    goods.addSpace(10);
    goods.addText(
        QStringLiteral("委托商品款式"), {kDefaultText.pointSize, false, Qt::black, Qt::AlignHCenter});
    goods.addSpace(10);
    // A single picture is centred alone. Three pictures make a row of the first two and a row of
    // the third beside an empty one.
    if (pictures.size() == 1) {
        goods.addPicture(pictures.constFirst(), Qt::AlignHCenter);
    } else {
        // A last row of one keeps the width of a row of two.
        for (qsizetype i = 0; i < pictures.size(); i += 2)
            goods.addPictureRow(
                i + 1 < pictures.size() ? pictures.mid(i, 2) : QList {pictures.at(i), Picture {}}, 10);
    }

    // A folder given through setFolder is taken as it is; only without one is the private folder
    // asked for, and that may come back empty.
    QString folder = m_folder.isEmpty() ? pdf::privatePdfFolder() : m_folder;
    if (folder.isEmpty())
        co_return makeError(ErrorCode::PermissionDenied, QStringLiteral("no private folder for the PDF"));
    // The name holds no time, so making the receipt again for the same order, items and folder
    // leads to the same path.
    const QString path = QDir(folder).filePath(
        pdf::orderReceiptFileName(m_team.teamName, client.clientId, items, order.orderNumber));
    // Gives up this method's hold on the document. From here on only the path is needed, and it is
    // returned once the write has succeeded.
    QCoro::Task<Result<void>> writing = writeOffThread(std::move(made), path, m_stop);
    const Result<void> written = co_await std::move(writing);
    if (!written) {
        // Cancelled is an expected end when the stop function asks for it, so it is passed to the
        // caller without a warning in the log.
        if (written.error().code != ErrorCode::Cancelled)
            qWarning().noquote() << "order receipt:" << written.error().message;
        co_return written.error();
    }
    co_return path;
}

// The amounts come in without a sign for the direction; isSpending decides it. The client must
// still hold the balances from before the operation, because they are printed as the old ones and
// the new ones are computed from them: 500 in cash and a spending of 120 give 380.
QCoro::Task<Result<QString>> PdfFactory::makeCreditReceiptPDF(
    Client client, qint64 cash, qint64 credit, bool isSpending)
{
    const QString symbol = m_team.preference.CurrencySymbol.balance;
    const QString operation = pdf::creditOperationText(isSpending);
    const pdf::CreditBalances balances = pdf::creditBalances(client, cash, credit, isSpending);
    // The creation time doubles as the receipt number, so the subject, the facts table, the dates
    // and the file name all derive from one value.
    const QString number = QString::number(m_now);
    // Stored-value amounts are shown without decimals, so the team's precision is not read here as
    // it is for an order.
    const auto amount = [&](qint64 value) { return pdf::creditAmountText(symbol, value); };

    auto made = std::make_shared<Document>(QStringLiteral("Credit Receipt"), Frame::none);
    Document &document = *made;
    document.setSubject(QStringLiteral("Credit Receipt：") + number);
    document.setMargins(30, 30, 30, 30);
    document.setSpacing(15, 15);

    Column &headerLeft = document.header(Qt::AlignLeft);
    headerLeft.addSpace(5);
    headerLeft.addPicture(Picture {m_logo, {}, QSizeF(150, 40), 5, 0.85});
    Column &headerRight = document.header(Qt::AlignRight);
    headerRight.addText(QStringLiteral("Credit Receipt"), style(25, true, Qt::AlignRight));
    headerRight.addText(QStringLiteral("储值余额账单"), style(20, true, Qt::AlignRight));

    Column &footerLeft = document.footer(Qt::AlignLeft);
    const QDate today = QDateTime::fromSecsSinceEpoch(m_now).date();
    footerLeft.addText(
        QStringLiteral("凭据日期:") + QLocale().toString(today, QLocale::ShortFormat), style(15, true));
    footerLeft.addText(QStringLiteral("感谢支持"), style(15, true));
    document.footer(Qt::AlignRight)
        .addPageNumbers(QStringLiteral("%1 / %2"), 1, 20,
            style(15, true, Qt::AlignRight, ui::namedColor(u"pureBlack", ui::ColorScheme::Light)));

    Column &content = document.content();
    content.addSeparator(kDarkGrayLine);
    content.addSpace(20);

    // Gives every table of the statement the same yellow header and text size; callers choose only
    // the widths, the alignments, the rows and whether the header is the first column or the first
    // row.
    const auto table = [](QList<qreal> widths, QList<Qt::Alignment> alignments, bool firstColumnHeader,
                           QList<QList<Cell>> rows) {
        Table t;
        t.widths = std::move(widths);
        t.alignments = std::move(alignments);
        t.style = pdf::pdfTextStyles(firstColumnHeader, QStringLiteral("yellow"), 13);
        t.rows = std::move(rows);
        return t;
    };
    const auto facts = content.addSection({0.5, 0.5});
    facts->column(0).addTable(table({0.5, 0.5}, {Qt::AlignLeft, Qt::AlignRight}, true,
        {cells({QStringLiteral("Account 账户"), QString::number(client.clientId) + u' ' + client.name}),
            cells({QStringLiteral("Date 日期"), shortDateString(m_now)}),
            cells({QStringLiteral("Receipt 流水号"), number})}));
    // The right half shows the state before the operation; the new balances follow in the last
    // table.
    facts->column(1).addTable(table({0.5, 0.5}, {Qt::AlignLeft, Qt::AlignRight}, true,
        {cells({QStringLiteral("Status 状态"), operation}),
            cells({QStringLiteral("Cash 原余额"), amount(balances.cashBefore)}),
            cells({QStringLiteral("Credit 原赠金"), amount(balances.creditBefore)})}));
    content.addSpace(20);
    // Shows the amounts as passed in, so a spending of 120 appears as 120 and the type beside it
    // tells the direction.
    content.addSection({1})->column(0).addTable(
        table({0.4, 0.3, 0.3}, {Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter}, false,
            {cells({QStringLiteral("Type 类别"), QStringLiteral("Cash 余额"), QStringLiteral("Credit 赠金")}),
                cells({operation, amount(cash), amount(credit)})}));
    content.addSpace(20);
    // These balances may be negative, since creditBalances does not stop at zero.
    content.addSection({1})->column(0).addTable(table({0.4, 0.6}, {Qt::AlignHCenter, Qt::AlignRight}, true,
        {cells({QStringLiteral("现余额"), amount(balances.cashAfter)}),
            cells({QStringLiteral("现赠金"), amount(balances.creditAfter)})}));
    content.addSpace(20);
    // Uses the team's receipt terms, a separate setting from the terms printed on an order's
    // receipt.
    pdf::addBulletList(content.addSection({1})->column(0), pdf::termLines(m_team.invoiceSetting.receiptTerm));

    const QString folder = m_folder.isEmpty() ? pdf::privatePdfFolder() : m_folder;
    if (folder.isEmpty())
        co_return makeError(ErrorCode::PermissionDenied, QStringLiteral("no private folder for the PDF"));
    // The name is built from the team, the kind of operation and m_now; the client is not part of
    // it.
    const QString path
        = QDir(folder).filePath(pdf::creditReceiptFileName(m_team.teamName, isSpending, m_now));
    // The first wait of this method: with no pictures to fetch, everything above runs in one go on
    // the caller's thread.
    QCoro::Task<Result<void>> writing = writeOffThread(std::move(made), path, m_stop);
    const Result<void> written = co_await std::move(writing);
    if (!written) {
        if (written.error().code != ErrorCode::Cancelled)
            qWarning().noquote() << "credit receipt:" << written.error().message;
        co_return written.error();
    }
    co_return path;
}
