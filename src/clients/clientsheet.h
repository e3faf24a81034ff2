#pragma once

#include "model/orderrecords.h"

#include <QDialog>
#include <QSize>
#include <QString>
#include <functional>

class FirestoreManager;

namespace clients {

// A modal sheet over \a parent holding \a content on the "bg" face, with the store's and the client
// model's toasts shown over it. Deleted when closed.
QDialog *makeSheet(
    FirestoreManager &store, QWidget *parent, QWidget *content, QSize size, const QString &name);

// What the client page opens for neighbouring areas. The orders area installs its new-order form;
// until it does, "创建订单" says that the form is not available here.
using NewOrderFormFactory = std::function<QWidget *(const Order &order, QWidget *parent)>;
void setNewOrderFormFactory(NewOrderFormFactory factory);
const NewOrderFormFactory &newOrderFormFactory();

// A PDF file (the receipt) to open or save, in a sheet.
QDialog *showPdfPreview(FirestoreManager &store, QWidget *parent, const QString &filePath);

} // namespace clients
