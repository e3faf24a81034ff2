#pragma once

#include "model/documentrecords.h"
#include "model/financerecords.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class FinanceData;
class Navigator;
class QCalendarWidget;
class QHBoxLayout;
class QListView;
class QStackedWidget;
class QStandardItemModel;
class Session;

namespace ui {
class Button3;
class Popover;
class SymbolView;
class currencyTextFieldViewBIG;
class textFieldLong;
} // namespace ui

// The form of one bookkeeping entry: amount, income or expense, category, receipts, date and note;
// "确认" saves it and closes, the trash deletes it after asking. Failures are shown and keep the form
// open, and a second press while a save or delete runs is ignored.
class NewTrasactionView : public QWidget {
    Q_OBJECT
public:
    NewTrasactionView(Session &session, FinanceData &data, Navigator &navigator, bool createMode,
        const Transaction &entry, QWidget *parent = nullptr);

    bool createMode() const { return m_createMode; }
    const Transaction &newTransaction() const { return m_entry; }
    const QList<Document> &doc() const { return m_doc; }
    bool hasPendingFile() const { return m_tmpUrl.has_value(); }
    bool busy() const { return m_busy; }

    // The form's fields, as a user changes them.
    void setAmount(const Decimal &amount);
    void selectKind(bool expense);
    void selectCategory(const QString &category);
    void applyDate(const QDate &date);
    void setNote(const QString &note);
    QStringList categoryOptions() const;
    ui::Button3 *kindButton(bool expense) const { return expense ? m_expense : m_income; }
    ui::Button3 *categoryButton() const { return m_category; }
    ui::Button3 *confirmButton() const { return m_confirm; }
    ui::SymbolView *trashButton() const { return m_trash; }
    // 0 the add tile, 1 the pending picture, 2 the bound receipts.
    int receiptFace() const;
    QListView *receiptList() const { return m_receiptList; }

    // Asked before deleting; a dialog unless a test puts its own answer in place.
    void setDeleteConfirmation(std::function<bool(QWidget *)> confirm)
    {
        m_confirm_delete = std::move(confirm);
    }

    QCoro::Task<void> saveEntry(bool close);
    QCoro::Task<void> deleteEntry();
    QCoro::Task<void> attachPickedFile();
    QCoro::Task<void> addReceiptDocuments();
    QCoro::Task<void> replaceReceiptDocument(Document document);
    void deleteReceiptDocument(const Document &document);
    // A bound receipt in the document viewer with its editing, in a sheet; the receipts are read
    // again when it closes.
    QWidget *presentReceiptDocument(const Document &document);
    // The pending picture, larger, in a popover; null when none is pending.
    ui::Popover *presentPendingPicture();

Q_SIGNALS:
    // The form is done (saved, deleted or closed); its sheet closes.
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> loadBoundDocuments(bool thenSave);
    QWidget *fieldColumn();
    QWidget *dateNoteColumn();
    QWidget *receiptBox();
    void showKinds();
    void showReceipts();
    void showCategoryOptions();
    bool write();

    Session &m_session;
    FinanceData &m_data;
    Navigator &m_navigator;
    bool m_createMode;
    Transaction m_entry;
    QImage m_tmpImg;
    std::optional<QUrl> m_tmpUrl;
    QList<Document> m_doc;
    bool m_busy = false;
    std::function<bool(QWidget *)> m_confirm_delete;

    ui::currencyTextFieldViewBIG *m_amount = nullptr;
    QHBoxLayout *m_kindRow = nullptr;
    ui::Button3 *m_income = nullptr;
    ui::Button3 *m_expense = nullptr;
    ui::Button3 *m_category = nullptr;
    QPointer<ui::Popover> m_categoryPopover;
    QPointer<ui::Popover> m_picturePopover;
    QCalendarWidget *m_calendar = nullptr;
    ui::textFieldLong *m_note = nullptr;
    ui::SymbolView *m_trash = nullptr;
    ui::Button3 *m_confirm = nullptr;
    QStackedWidget *m_receipts = nullptr;
    QWidget *m_pending = nullptr;
    QStandardItemModel *m_receiptModel = nullptr;
    QListView *m_receiptList = nullptr;
    QPoint m_pressedAt;
};
