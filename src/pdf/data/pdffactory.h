#pragma once

#include "model/clientrecords.h"
#include "model/orderrecords.h"
#include "model/reportrecords.h"
#include "model/result.h"
#include "model/teamrecords.h"

#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

struct RelateRecords;
namespace imagecache {
class ImageCache;
}
namespace pdflayout {
class Column;
}

// Lays out one PDF document of a team from a copy of its record, its logo and its document
// settings. Made afresh for every document; the file goes to the program's private temporary folder.
// The pictures come through the image cache on the main thread; the layout and the writing, which
// take long enough to be felt, run on a worker while the caller's screen stays live.
class PdfFactory {
public:
    // The logo is the team's own picture through the image cache, or the program's when the team has
    // none or it cannot be loaded. `now` dates the documents.
    static QCoro::Task<PdfFactory> create(AppTeam team, imagecache::ImageCache *images, qint64 now);

    PdfFactory(const AppTeam &team, const QImage &logo, imagecache::ImageCache *images, qint64 now);
    PdfFactory() = default; // for waiting on create() outside a coroutine

    const AppTeam &team() const { return m_team; }
    const QImage &logo() const { return m_logo; }
    // Where the files go; the program's private temporary folder unless set.
    void setFolder(const QString &folder) { m_folder = folder; }
    // Asked on the thread that lays a document out and writes it, between pieces of the work: true
    // when nobody waits for the document any more, which then ends with Cancelled and leaves no file.
    void setStop(std::function<bool()> stop) { m_stop = std::move(stop); }

    // The order's receipt and invoice: letterhead, client address, order facts, line items with the
    // team's extra item, totals, terms, and a last page with the pictures of the goods, fetched one
    // after another. The file path; an error when the file cannot be written.
    QCoro::Task<Result<QString>> makeOrderReceiptPDF(
        Client client, ClientAddress address, Order order, QList<OrderLineItem> items);
    // The custom report of one month: the month, type and count, the table of the records in the
    // order given, and their totals in the team's currencies. Thumbnails come through the image cache,
    // over http(s) or from the program's object folder; one that cannot be fetched leaves its cell
    // empty. The file path; an error when it cannot be written.
    QCoro::Task<Result<QString>> makeReportPDF(RelateRecords records, ReportFilter filter, QString month);

    // The stored-value statement of one top-up or spending: the client, the balances before, the
    // operation's amounts and the balances after, the team's receipt terms. The file path; an error
    // when the file cannot be written.
    QCoro::Task<Result<QString>> makeCreditReceiptPDF(
        Client client, qint64 cash, qint64 credit, bool isSpending);

private:
    AppTeam m_team;
    QImage m_logo;
    imagecache::ImageCache *m_images = nullptr;
    qint64 m_now = 0;
    QString m_folder;
    std::function<bool()> m_stop;
};

namespace pdf {

// Every line a bullet: indented 0 before and 10 points after the dot, in the default text font.
void addBulletList(pdflayout::Column &column, const QStringList &lines);

// The team's document logo, or the program's own when the team has none or it cannot be read.
QCoro::Task<QImage> loadTeamLogo(imagecache::ImageCache *images, QString address);

// The program's private temporary folder; empty when the folder there is not the user's own.
QString privatePdfFolder();

} // namespace pdf
