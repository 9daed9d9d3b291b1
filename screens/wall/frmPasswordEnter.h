#pragma once
// The passcode panel of the poster wall: the user types the passcode of private movies,
// applies it, clears it or closes the panel. Every action goes to the wall through
// OnPEAction; the wall writes the outcome of the next list load back with
// ShowUnlockResult.
//
// The passcode lives only in the edit box and in the wall's memory: this panel never logs
// it and never shows it anywhere else.
#include "uFrameView.h"
#include "uProType.h"
#include "uSvgIcons.h"

#include <QPointer>

class QLineEdit;
class QToolButton;
class QLabel;
class TClickLabel;
class TRoundRect;

class TPasswordEnterFrame : public TFrame {
    Q_OBJECT

public:
    explicit TPasswordEnterFrame(QWidget* parent = nullptr);

    // Colours of txtPrivateCount.
    static constexpr quint32 clNoneUnlocked = 0xFFD8833B;
    static constexpr quint32 clUnlocked = 0xFF1F7A63;
    static constexpr quint32 clWrongPwd = 0xFFEA3323;
    static constexpr quint32 clClearText = 0xFF295DCD;

    // Design handlers.
    void btnXClick();
    void txtClearClick();
    // Enter (key 13) clicks btnDone; other keys do nothing here. Returns true when the
    // key was used.
    bool edtPasswordKeyDown(int Key);
    void btnDoneClick();

    // The wall's result step after a list load made with a passcode: Count > 0 shows the
    // unlocked count in green, anything else the wrong-passcode text in red.
    void ShowUnlockResult(int Count);
    // Back to "nothing unlocked yet" in its colour.
    void ResetUnlockText();

    TPEActionEvent OnPEAction; // FOnPEAction

    // Components, named as in the design.
    TRoundRect* rt1 = nullptr;
    QLineEdit* edtPassword = nullptr;
    QToolButton* btnX = nullptr;
    TIconList svgcnmglst1;
    QLabel* txtPrivateCount = nullptr;
    TClickLabel* txtClear = nullptr;
    QToolButton* btnDone = nullptr;

protected:
    void DoShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class TCountState { NoneUnlocked, Unlocked, Wrong };
    void Fire(TPEActionKind Action);
    void RenderCountText();
    void LayoutTexts();
    void FitCountText();

    TCountState FCountState = TCountState::NoneUnlocked;
    int FUnlockedCount = 0;
};

// The wall's one instance, created on first use and kept (none before that).
extern QPointer<TPasswordEnterFrame> PasswordEnterFrame;
