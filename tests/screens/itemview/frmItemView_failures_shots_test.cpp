// Pictures of what the detail page says when playing fails, for looking at them on a real
// display: a reply naming a path of megabytes, a movie the media server does not have,
// and a toast of a text far too long for it. Saved when TARVEX_SHOTS_DIR names a folder
// (under Xvfb with the xcb platform); the checks run always.
#include "ItemViewPageKit.h"
#include "PointerKit.h"

#include "uToast.h"

#include <gtest/gtest.h>

#include <QToolButton>

using ScreensTest::Shot;

TEST(ItemViewShots, FailedPlaybackToastsInBothLanguages)
{
    const QString dir = ScreensTest::ShotsDir();
    InBothLanguages([&](const QString& l) {
        ShotsPageKit k;
        ASSERT_TRUE(k.f.Start());
        k.f.companion.library.SetPlayData("M002", "/media/" + QString(4 * 1024 * 1024, 'a') + ".mp4", "");
        TItemViewFrame* p = k.Open("M002");
        ScreensTest::ClickAtCentre(p->Pane()->btnPlayMaxBtn);
        ASSERT_TRUE(k.WaitRequests(1));
        Shot(dir, "page-" + l + "-failed-huge-path", 400);
        // Back on the wall, the toasts leave with their time.
        ScreensTest::ClickAtCentre(p->btnClose);
        Shot(dir, "page-" + l + "-failed-huge-path-back", 400);

        k.f.companion.library.SetPlayData("M002", "/media/missing.mp4", "");
        p = k.Open("M002");
        ScreensTest::ClickAtCentre(p->Pane()->btnPlayMaxBtn);
        ASSERT_TRUE(k.WaitOpens(1));
        Shot(dir, "page-" + l + "-failed-open-404", 400);
        p->ToastManager()->Toast(QStringLiteral("Failed to open the file:Can not open file http://127.0.0.1:5281/media/") +
                 QString(200000, 'x') + QStringLiteral(".mp4 with error!"));
        Shot(dir, "page-" + l + "-long-toast", 400);
    });
}
