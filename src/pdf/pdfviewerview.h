#pragma once

#include "model/clientrecords.h"
#include "model/enums.h"
#include "model/orderrecords.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QStackedLayout;
class Session;

// Hands a PDF to the user: "查看" opens it in the desktop's PDF application (in a window of the
// program when the desktop has none), "保存" saves a copy under a suggested name. The order's invoice is
// built when the view first appears ("生成中，马上就好" meanwhile; what went wrong and "重试" when it
// cannot be written); kinds built elsewhere come with their file. No preview of its own, no close
// button: the presenting page closes it.
class PdfViewerView : public QWidget {
    Q_OBJECT
public:
    // `thisItem` (invoices) stands in for its stored copy among `orderItems`; an empty id for none.
    // `client` is the order's client (invoices; an empty client when it is not known). Files are
    // opened and saved through the session's desktop panels unless a test puts its own in place.
    PdfViewerView(Session &session, receiptType type, const OrderLineItem &thisItem,
        const QList<OrderLineItem> &orderItems, const Order &order, const QString &url = {},
        const Client &client = {}, QWidget *parent = nullptr);
    // An invoice being made is given up: its writing stops and leaves no file.
    ~PdfViewerView() override;

    using SaveChooser = std::function<std::optional<QString>(const QString &suggestedName)>;
    // True when an application took the file.
    using FileOpener = std::function<bool(const QUrl &file)>;
    void setSaveChooser(SaveChooser chooser) { m_chooser = std::move(chooser); }
    void setFileOpener(FileOpener opener) { m_opener = std::move(opener); }

    QString url() const { return m_url; }
    bool loaded() const { return m_loaded; }
    // What went wrong building the file; empty while it builds or once it is there.
    QString failure() const { return m_failure; }
    // "重试": builds the file again after it failed.
    void retry();

    // Builds the file of a kind the view makes itself, once per view.
    QCoro::Task<void> generate();
    void openFile();
    // The window showing the file inside the program, once "查看" found no application for it.
    QWidget *insideViewer() const { return m_inside; }
    // Whether a copy was written.
    bool saveFile();
    QString suggestedFileName() const;

Q_SIGNALS:
    // The generation step has run, with or without a file.
    void generated();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setUrl(const QString &url);

    Session &m_session;
    receiptType m_type;
    OrderLineItem m_thisItem;
    QList<OrderLineItem> m_orderItems;
    Order m_order;
    Client m_client;
    QString m_url;
    QString m_failure;
    bool m_loaded = false;
    bool m_started = false;
    SaveChooser m_chooser;
    FileOpener m_opener;
    QStackedLayout *m_pages;
    QWidget *m_waiting;
    QWidget *m_ready;
    QWidget *m_failed;
    QLabel *m_failureText;
    QPointer<QWidget> m_inside;
    // Read by the invoice's worker; set when the view goes.
    std::shared_ptr<std::atomic<bool>> m_closed = std::make_shared<std::atomic<bool>>(false);
};

namespace ui {
class Popover;
} // namespace ui

namespace pdf {

// A window of its own showing the PDF at \a path page by page, deleted when closed; for a desktop
// without a PDF application.
QWidget *showPdfInside(const QString &path, QWidget *parent);

// A PDF made elsewhere (a stored-value statement) in a popover anchored to `anchor`, shown at once and
// deleted when closed; a note when there is no file. It carries the session's toasts.
ui::Popover *openFilePopover(Session &session, QWidget *anchor, receiptType type, const QString &path);

// The order's invoice, made out to `client`, in a popover anchored to `anchor`, shown at once; deleted
// when closed. It carries the session's toasts.
ui::Popover *openInvoicePopover(Session &session, QWidget *anchor, const Order &order,
    const QList<OrderLineItem> &items, const Client &client);

} // namespace pdf
