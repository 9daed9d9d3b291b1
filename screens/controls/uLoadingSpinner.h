#pragma once
// The loading animation: a ring of dots turning, only while it is visible on screen.
#include <QTimer>
#include <QWidget>

class TLoadingSpinner : public QWidget {
    Q_OBJECT
public:
    explicit TLoadingSpinner(QWidget* parent = nullptr);
    // True while the ring turns.
    bool Turning() const { return FTimer.isActive(); }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QTimer FTimer;
    int FStep = 0;
};
