#pragma once
// The lock screen: a black cover over the whole main window while the lock signal is
// raised (the server stopped answering or refused this client). It lies over every
// page and dialog of the window and takes every click and key meant for them; Escape
// does not dismiss it. Only its close buttons (which lower the lock signal) or the wall,
// when the signal falls, take it away.
#include "uFrameView.h"

#include <QPointer>

class QLabel;
class QPushButton;
class TPictureBox;
class TRoundRect;

class TLockedFrame : public TFrame {
    Q_OBJECT

public:
    explicit TLockedFrame(QWidget* parent = nullptr);
    ~TLockedFrame() override;

    // Creates a lock screen covering window (the top-level widget of host), shows it and
    // returns it. It follows the window's size until it is freed (TFrameView::Free).
    static TLockedFrame* CoverWindow(QWidget* host);

    // Both lower the lock signal (UnLockApp).
    void btnCloseClick();
    void btnClose_tvClick();

    TRoundRect* rt1 = nullptr;
    QLabel* txt1 = nullptr;
    QPushButton* btnClose = nullptr;
    QWidget* lyt1 = nullptr;
    QLabel* txt2 = nullptr;
    QPushButton* btnClose_tv = nullptr;
    TPictureBox* SkSvg1 = nullptr;

protected:
    void DoCreate() override;
    void DoShow() override;
    void DoHide() override;
    void DoFinish() override;
    void DoFree() override;
    bool DoCanEscape() override { return false; }
    void DialogKey(int& Key, Qt::KeyboardModifiers Shift) override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    void FollowWindow();
    void RenderReasons();

    QPointer<QWidget> FWindow;
    QPointer<QWidget> FPrevFocus;
};
