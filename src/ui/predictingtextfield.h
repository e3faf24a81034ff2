#pragma once

#include <QLineEdit>
#include <QStringList>
#include <optional>

class QTimer;

namespace ui {

// A plain text field that, while it is edited, refreshes the list of candidates matching the typed
// text on a timer (every `predictionInterval` seconds, 1.0 when none) and on Return. The timer stops
// at its first tick after editing ends, so the suggestions keep that last state.
class PredictingTextField : public QLineEdit {
    Q_OBJECT
public:
    PredictingTextField(const QStringList &predictableValues, const QString &textFieldInput,
        const QString &textFieldTitle = QString(), std::optional<double> predictionInterval = std::nullopt,
        QWidget *parent = nullptr);

    QStringList predictableValues() const { return m_predictableValues; }
    void setPredictableValues(const QStringList &values);
    QStringList predictedValues() const { return m_predictedValues; }
    QString textFieldInput() const { return text(); }
    void setTextFieldInput(const QString &text);
    bool isBeingEdited() const { return m_isBeingEdited; }
    bool isTimerRunning() const;
    int timerInterval() const;

    void refreshPredictedValues();

Q_SIGNALS:
    void predictedValuesChanged(const QStringList &values);
    void textFieldInputChanged(const QString &text);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void tick();

    QStringList m_predictableValues;
    QStringList m_predictedValues;
    bool m_isBeingEdited = false;
    QTimer *m_timer;
};

} // namespace ui
