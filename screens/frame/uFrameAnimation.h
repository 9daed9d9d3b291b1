#pragma once
// Transitions shared by frames and dialogs.
//
// Nothing here animates a live page through a graphics effect: an outgoing page is
// replaced at once by a still picture of itself (a "ghost") that fades or slides away,
// and an incoming page either slides in over a ghost of what was there before or
// appears under a ghost that fades out. Ghosts never take input.
#include <QEasingCurve>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QVariantAnimation;

enum class TFrameAniType {
    None,            // no transition
    DefaultAni,      // a short cross-fade
    BottomMoveInOut, // in from the bottom edge, out through it
    RightSlideMenu,  // in from the right edge, out through it
};

namespace FrameAni {

// Duration of the in and out transitions of a kind (0 for None).
int InDurationMs(TFrameAniType ani);
int OutDurationMs(TFrameAniType ani);

// Where a widget of geometry geo starts (in) or ends (out) a slide inside area.
QPoint OffscreenPos(TFrameAniType ani, const QRect& geo, const QRect& area);

// A picture of area inside widget, taken before a change; a null picture when ani is
// None or the widget is not on screen (nothing to blend with then).
QPixmap Snapshot(QWidget* widget, const QRect& area, TFrameAniType ani);

// Runs step(t) for t from 0 to 1 over ms milliseconds, then done(). The animation is a
// child of owner and dies with it (done() is then not called). Complete() on the result
// jumps to the end at once (step(1) and done() run).
QVariantAnimation* Run(QObject* owner, int ms, QEasingCurve::Type curve, std::function<void(qreal)> step,
                       std::function<void()> done);
void Complete(QVariantAnimation* animation);

// A still picture painted with an opacity; transparent for the mouse.
class TGhost : public QWidget {
    Q_OBJECT

public:
    TGhost(QWidget* parent, const QPixmap& picture, const QRect& geometry);
    void SetOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap FPicture;
    qreal FOpacity = 1.0;
};

// Shows picture where a widget was (geo, in parent) and lets it leave with ani; done()
// runs when it has left (also at once when ani is None or there is no picture).
void LeaveWithGhost(QWidget* parent, const QPixmap& picture, const QRect& geo, TFrameAniType ani,
                    std::function<void()> done);

} // namespace FrameAni
