/*
 * Builds the help panel and the frameless sheet around it. The view fetches its content once,
 * paints its own rounded background and reports its close button through dismiss, which the sheet
 * turns into a normal dialog rejection.
 */
#include "app/helperview.h"

#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/modifiers.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// The figures are read only here, so a changed month or topic needs a new view.
HelperView::HelperView(Helptype type, const QString &image,
    const std::optional<MonthlyFisycalSummary> &financeData, QWidget *parent)
    : QWidget(parent)
    , m_image(image)
    , m_presentData(helpContent(type, financeData))
{
    setFixedSize(400, 250);
    ui::setTextStyle(this, ui::TextStyle::footnote);
    // Leaves the corners outside the rounded fill of paintEvent() clear instead of painting a full
    // rectangle.
    setAttribute(Qt::WA_TranslucentBackground);

    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title), this);
    connect(close, &ui::Tappable::clicked, this, &HelperView::dismiss);

    auto *symbol = new ui::SymbolView(m_image, 50);
    symbol->setContentsMargins(6, 6, 6, 6);
    auto *title = new QLabel(m_presentData.title);
    title->setObjectName(QStringLiteral("helpTitle"));
    title->setFont(ui::textFont(ui::TextStyle::headline, true));
    title->setContentsMargins(0, 0, 0, 7);
    auto *text = new QLabel(m_presentData.text);
    text->setObjectName(QStringLiteral("helpText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(title);
    column->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    // The stretch gives the text all the width the symbol leaves, and the text wraps within it.
    row->addLayout(column, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 20, 20, 16);
    auto *top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(close);
    layout->addLayout(top);
    layout->addStretch();
    layout->addLayout(row);
    layout->addStretch(2);
}

void HelperView::paintEvent(QPaintEvent *)
{
    ui::paintRoundedFill(this, 20, ui::namedColor(u"bg1"));
}

HelpSheet::HelpSheet(Helptype type, const std::optional<MonthlyFisycalSummary> &financeData, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(true);
    // The sheet paints nothing itself; the fill comes from the view, and both use the radius 20,
    // which has to stay equal.
    setAttribute(Qt::WA_TranslucentBackground);
    ui::roundWindowCorners(this, 20);
    m_view = new HelperView(type, QStringLiteral("graduationcap"), financeData, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // reject() is also what Esc calls, so both ways end in finished, which ContentView relies on
    // to clear the store's flag.
    connect(m_view, &HelperView::dismiss, this, &QDialog::reject);
}

#include "moc_helperview.cpp"
