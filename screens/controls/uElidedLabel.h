#pragma once
// A one-line text that ends in "…" when it does not fit (the designs' trimmed texts).
#include <QLabel>

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    // The text as it is painted at the label's width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* e) override;
};
