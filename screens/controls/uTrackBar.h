#pragma once
// A horizontal track bar: a thin track, a highlight from the start to the value and an
// optional round thumb. The value is a double from 0 to Max. Changed is emitted for every
// change of the value, whoever made it (the user, a key, the code), as the screens'
// handlers expect; the pointer's presses, moves, releases, entering and leaving are
// reported with their position so a screen can seek, preview or set the value itself.
//
// The bar never takes the keyboard focus: keys stay with the page.
#include <QColor>
#include <QWidget>

class TTrackBar : public QWidget {
    Q_OBJECT
public:
    explicit TTrackBar(QWidget* parent = nullptr);

    double Value() const { return FValue; }
    // Kept between 0 and Max.
    void SetValue(double v);
    double Max() const { return FMax; }
    void SetMax(double m);

    bool ThumbVisible() const { return FThumbVisible; }
    void SetThumbVisible(bool v);
    int TrackHeight() const { return FTrackHeight; }
    void SetTrackHeight(int h);
    // Pressing the track (not only the thumb) starts a drag.
    void SetDragFromTrack(bool v) { FDragFromTrack = v; }
    void SetColors(const QColor& track, const QColor& highlight, const QColor& thumb);

    bool Dragging() const { return FDragging; }
    // The x of a value, and the thumb's rectangle.
    double XOf(double value) const;
    QRectF ThumbRect() const;

signals:
    void Changed();
    void MouseDown(Qt::MouseButton button, double x, bool onThumb);
    void MouseMove(double x);
    void MouseUp(double x);
    void MouseEnter(double x); // x: where the pointer came in
    void MouseLeave();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    double ValueAt(double x) const;
    // Repaints the part of the bar between two positions of the value.
    void UpdateBetween(double x0, double x1);
    double ThumbDiameter() const;

    double FValue = 0;
    double FMax = 100;
    bool FThumbVisible = true;
    int FTrackHeight = 3;
    bool FDragFromTrack = false;
    bool FDragging = false;
    QColor FTrack = QColor(197, 197, 197, 128);
    QColor FHighlight = Qt::white;
    QColor FThumb = Qt::white;
};
