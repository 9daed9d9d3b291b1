// The design of the sub-page base: background, top bar and go-back button.
#include "frmSubBase.h"

#include "uControls.h"
#include "uPalette.h"

#include <QTimer>
#include <QToolButton>

void TSubBaseFrame::CreateDesign()
{
    // The design size; resizeEvent re-applies the background and top-bar geometries at each
    // resize.
    resize(756, 578);

    rctnglBg = new TRoundRect(this, ArgbColor(Palette::PageDim), Qt::transparent, 0);
    rctnglBg->setObjectName(QStringLiteral("rctnglBg"));
    rctnglBg->setGeometry(rect());

    lyt1 = new QWidget(rctnglBg);
    lyt1->setObjectName(QStringLiteral("lyt1"));
    // A 65-pixel top bar that holds the go-back button.
    lyt1->setGeometry(0, 0, width(), 65);

    svgcnmglst1 = TIconList{{QStringLiteral("arrow-left"), Qt::white}};

    btnGoBack = new QToolButton(lyt1);
    btnGoBack->setObjectName(QStringLiteral("btnGoBack"));
    btnGoBack->setProperty("styleLookup", QStringLiteral("GoBackBtnStyle"));
    btnGoBack->setGeometry(8, 8, 57, 49);
    btnGoBack->setCursor(Qt::PointingHandCursor);
    // The button never takes keyboard focus.
    btnGoBack->setFocusPolicy(Qt::NoFocus);
    // Icon 0 of svgcnmglst1, the white "arrow-left", drawn at 24 by 24.
    svgcnmglst1.Apply(btnGoBack, 0, QSize(24, 24));

    tmr2 = new QTimer(this);
    tmr2->setObjectName(QStringLiteral("tmr2"));
    tmr2->setInterval(GoBackDelayMs);
    // A repeating timer; tmr2Timer stops it at its first timeout, so the page finishes
    // GoBackDelayMs (100 ms) after the click.
    tmr2->setSingleShot(false);
}
