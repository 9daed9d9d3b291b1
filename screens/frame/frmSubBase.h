#pragma once
// The base of the full-window pages the poster wall opens over itself (the detail pages
// and the download page): a dimmed background, a go-back button in the top left corner
// that finishes the page a moment after it is clicked, and the page's texts translated
// into the active language on every show.
#include "uFrameView.h"
#include "uSvgIcons.h"

class QTimer;
class QToolButton;
class TRoundRect;

class TSubBaseFrame : public TFrame {
    Q_OBJECT

public:
    explicit TSubBaseFrame(QWidget* parent = nullptr);
    ~TSubBaseFrame() override;

    // Delay between the go-back click and the finish.
    static constexpr int GoBackDelayMs = 100;

    // Design handlers.
    void btnGoBackClick();
    void tmr2Timer();

    // True once a derived page has run its first set-up; cleared at creation.
    bool InitDone() const { return FInitDone; }

    TRoundRect* rctnglBg = nullptr;
    QWidget* lyt1 = nullptr;
    QToolButton* btnGoBack = nullptr;
    TIconList svgcnmglst1;
    QTimer* tmr2 = nullptr;

protected:
    void DoCreate() override;
    void DoShow() override;
    void DoFree() override;
    void resizeEvent(QResizeEvent* e) override;

    bool FInitDone = false;

private:
    void CreateDesign();
};
