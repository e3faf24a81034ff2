#include "ui/predictingtextfield.h"

#include "ui/predicting.h"

#include <QPalette>
#include <QTimer>

namespace ui {

PredictingTextField::PredictingTextField(const QStringList &predictableValues, const QString &textFieldInput,
    const QString &textFieldTitle, std::optional<double> predictionInterval, QWidget *parent)
    : QLineEdit(textFieldInput, parent)
    , m_predictableValues(predictableValues)
    , m_timer(new QTimer(this))
{
    setPlaceholderText(textFieldTitle);
    setFrame(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    m_timer->setInterval(qMax(1, qRound(predictionInterval.value_or(1.0) * 1000)));
    connect(m_timer, &QTimer::timeout, this, &PredictingTextField::tick);
    connect(this, &QLineEdit::returnPressed, this, &PredictingTextField::refreshPredictedValues);
    connect(this, &QLineEdit::textChanged, this, &PredictingTextField::textFieldInputChanged);
}

void PredictingTextField::setPredictableValues(const QStringList &values)
{
    m_predictableValues = values;
}

void PredictingTextField::setTextFieldInput(const QString &text)
{
    if (this->text() != text) setText(text);
}

bool PredictingTextField::isTimerRunning() const
{
    return m_timer->isActive();
}

int PredictingTextField::timerInterval() const
{
    return m_timer->interval();
}

void PredictingTextField::refreshPredictedValues()
{
    const QStringList predicted = predictValues(m_predictableValues, text());
    if (predicted == m_predictedValues) return;
    m_predictedValues = predicted;
    Q_EMIT predictedValuesChanged(predicted);
}

void PredictingTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    m_isBeingEdited = true;
    m_timer->start();
}

void PredictingTextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    m_isBeingEdited = false;
}

void PredictingTextField::tick()
{
    refreshPredictedValues();
    if (!m_isBeingEdited) m_timer->stop();
}

} // namespace ui

#include "moc_predictingtextfield.cpp"
