/*
 * The sub-page base's behaviour: a go-back click starts a short timer whose timeout finishes the
 * page without animation, every show translates the page's controls, freeing stops the timer, and
 * each resize stretches the background and top bar to the page.
 */
#include "frmSubBase.h"

#include "uControls.h"
#include "uMultiLang.h"

#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>

TSubBaseFrame::TSubBaseFrame(QWidget* parent) : TFrame(parent)
{
    CreateDesign();
    connect(btnGoBack, &QToolButton::clicked, this, [this] { btnGoBackClick(); });
    connect(tmr2, &QTimer::timeout, this, [this] { tmr2Timer(); });
}

TSubBaseFrame::~TSubBaseFrame() = default;

void TSubBaseFrame::DoCreate()
{
    TFrame::DoCreate();
    // Cleared at each creation, so a derived page runs its first set-up again on a fresh frame.
    FInitDone = false;
}

void TSubBaseFrame::DoShow()
{
    TFrame::DoShow();
    TranslateControlTree(this);
}

void TSubBaseFrame::DoFree()
{
    // Stopped before the base frees the page, so a pending go-back cannot fire on a freed page.
    tmr2->stop();
    TFrame::DoFree();
}

void TSubBaseFrame::btnGoBackClick()
{
    // A page already closing ignores the click; otherwise the finish comes one timer interval
    // later.
    if (IsClosing()) return;
    tmr2->start();
}

void TSubBaseFrame::tmr2Timer()
{
    // The timer repeats, so it is stopped here to finish only once.
    tmr2->stop();
    // Finish is idempotent: a page already going (Escape, a second click) is left alone.
    Finish(TFrameAniType::None);
}

void TSubBaseFrame::resizeEvent(QResizeEvent* e)
{
    TFrame::resizeEvent(e);
    rctnglBg->setGeometry(rect());
    // The top bar keeps its 65-pixel height and spans the page's new width.
    lyt1->setGeometry(0, 0, width(), 65);
}
