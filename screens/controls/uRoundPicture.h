#pragma once
// A picture filling its widget with rounded corners (the designs' rectangles with a bitmap
// fill, stretched).
#include <QImage>
#include <QWidget>

class TRoundPicture : public QWidget {
    Q_OBJECT
public:
    explicit TRoundPicture(QWidget* parent = nullptr, qreal radius = 4);
    void SetPicture(const QImage& picture);
    QImage Picture() const { return FPicture; }
    // Width / height of the widget (0.675 when it has no height yet).
    double Ratio() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage FPicture;
    qreal FRadius;
};
