/*
 * Shows one text field for the next client number and replaces its starting text with the stored
 * counter at the first showing. Text changes are passed on through nextClientIdChanged, while
 * counterShown reports the loaded number, so a listener can tell what was stored from what was
 * typed.
 */
#include "settings/nextclientidview.h"

#include "settings/data/settingsdata.h"
#include "ui/arrayediting.h"
#include "ui/inputfields.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

NextClientIdView::NextClientIdView(SettingsData &data, const QString &nextClientId, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
{
    setObjectName(QStringLiteral("NextClientIdView"));
    auto *column = new QVBoxLayout(this);
    column->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("客户ID"), ui::textFont(ui::TextStyle::title3)));
    auto *help = new QHBoxLayout;
    help->addWidget(new ui::SymbolView(QStringLiteral("questionmark.circle"), 15), 0, Qt::AlignTop);
    auto *text = new QLabel(QStringLiteral(
        "此处设置的数字将为下次新建客户的ID，并以后如此递增，请勿随便修改，避免客户Id重复，仅接受数字。"));
    text->setWordWrap(true);
    text->setFont(ui::textFont(ui::TextStyle::subheadline));
    help->addWidget(text, 1);
    column->addLayout(help);
    m_field = new ui::RealTimeTextField(QStringLiteral("下次新建客户ID"), nextClientId);
    m_field->setObjectName(QStringLiteral("nextClientId"));
    m_field->setFixedHeight(50);
    connect(m_field, &ui::CaptionedLineField::textChanged, this, &NextClientIdView::nextClientIdChanged);
    column->addWidget(m_field);
    column->addStretch();
}

// The raw text, which may be empty or hold no number; nothing here checks it, so the caller has to
// parse it.
QString NextClientIdView::nextClientId() const
{
    return m_field->text();
}

void NextClientIdView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loaded) return;
    // Set before the load, so a counter that could not be read is not tried again at a later
    // showing.
    m_loaded = true;
    // A counter that is missing (or no whole number) leaves the text as it was.
    if (const std::optional<qint64> stored = m_data.loadNextClientId()) {
        // The field is filled before counterShown goes out, so a listener that reads
        // nextClientId() already gets the stored counter.
        m_field->setText(QString::number(*stored));
        Q_EMIT counterShown(*stored);
    }
}

#include "moc_nextclientidview.cpp"
