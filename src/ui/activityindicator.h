#pragma once

#include <QWidget>

class QTimer;

namespace ui {

// The spinning progress indicator; it only animates while shown.
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(int size = 24, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    int m_step = 0;
    QTimer *m_timer;
};

} // namespace ui
