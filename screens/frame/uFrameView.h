#pragma once
// The frame base of every screen.
//
// A frame is a plain widget. Pages (ShowFrame, StartFrame) fill their parent and are
// stacked inside it: starting a page hides the current one and remembers it, finishing
// the page shows it again. Pop-ups (created, given a parent, then Show/Hide) keep the
// geometry the screen gives them and are reused.
//
// Hooks, in the order a frame meets them: DoCreate (once, when the frame first has a
// parent), DoShow (each time it becomes shown), DoHide (each time it becomes hidden),
// DoFinish (once, when it is finished), DoCanFree (only when it is the only frame lying
// directly on a window and is finished or closed: answering false keeps the window
// open), DoFree (once, just before the frame is deleted; derived screens call the base
// last). The events OnShow, OnHide, OnFinish and OnFree are fired by the base hooks.
//
// A frame is never deleted under its own feet: finishing or closing it from one of its
// own handlers runs DoFree from the event loop later and deletes it after that. Frames
// that die with their parent (a window being destroyed) get DoFree first, newest first.
//
// Every call here belongs to the main thread.
#include "uFrameAnimation.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class TDialog;
class TFrameView;
class TToastManager;

using TFrameNotifyEvent = std::function<void(TFrameView* Sender)>;
// Makes a frame (a "frame class"); the frame is created with the given parent.
using TFrameFactory = std::function<TFrameView*(QWidget* parent)>;

class TFrameView : public QWidget {
    Q_OBJECT

public:
    // The frame starts hidden; it appears through Show, ShowFrame or StartFrame.
    explicit TFrameView(QWidget* parent = nullptr);
    ~TFrameView() override;

    // Creates a page filling parent, stores title (the window caption is not changed)
    // and shows it.
    static TFrameView* ShowFrame(const TFrameFactory& frameClass, QWidget* parent, const QString& title = {},
                                 TFrameAniType ani = TFrameAniType::DefaultAni);
    template <class T>
    static T* ShowFrame(QWidget* parent, const QString& title = {}, TFrameAniType ani = TFrameAniType::DefaultAni)
    {
        return static_cast<T*>(ShowFrame(MakeFactory<T>(), parent, title, ani));
    }

    // Creates a page in current's parent, hides current, shows the new page and
    // remembers current as its previous page. Returns the new page.
    static TFrameView* StartFrame(TFrameView* current, const TFrameFactory& frameClass,
                                  TFrameAniType ani = TFrameAniType::DefaultAni);
    template <class T>
    static T* StartFrame(TFrameView* current, TFrameAniType ani = TFrameAniType::DefaultAni)
    {
        return static_cast<T*>(StartFrame(current, MakeFactory<T>(), ani));
    }

    template <class T>
    static TFrameFactory MakeFactory()
    {
        return [](QWidget* parent) -> TFrameView* { return new T(parent); };
    }

    // Pop-ups kept for reuse: shows or hides the frame where the screen placed it.
    void Show(TFrameAniType ani = TFrameAniType::DefaultAni);
    void Hide(TFrameAniType ani = TFrameAniType::DefaultAni);

    // Hide hook, finish hook (OnFinish fires once), shows the previous page again,
    // then closes the frame. Further calls do nothing.
    void Finish(TFrameAniType ani = TFrameAniType::DefaultAni);
    // Hides the frame and frees it after its closing transition (no finish hook, the
    // previous page stays as it is).
    void Close(TFrameAniType ani = TFrameAniType::DefaultAni);
    // Runs the hide hook and DoFree now and deletes the frame from the event loop;
    // never ends the application. For frames a screen owns outright (a navigation bar
    // inside a page, pop-ups at the end of their owner).
    void Free();

    // A frame finished, closed or freed takes no further calls.
    bool IsClosing() const { return FState != TState::Alive; }
    bool IsShown() const { return FShown; }
    // The frame is the one the user faces: shown, not closing, no page of its stack shown
    // above it and no dialog over its window (unless it lies in that dialog). Keys and
    // other input meant for the screen in front go to such a frame only.
    bool IsInFront() const;

    QString Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }
    TFrameView* Previous() const { return FPrevious.data(); }
    // The frame's own toast manager, made on its first show.
    TToastManager* ToastManager() const { return FToastManager; }

    TFrameNotifyEvent OnShow;
    TFrameNotifyEvent OnHide;
    TFrameNotifyEvent OnFinish;
    TFrameNotifyEvent OnFree;

    // show(), hide() and setVisible() run the show and hide hooks too.
    void setVisible(bool visible) override;

protected:
    virtual void DoCreate();
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoFinish();
    virtual void DoFree();
    virtual bool DoCanFree();
    // Asked when Escape or Back reaches a page: answering true finishes it.
    // Default: the page is visible and enabled.
    virtual bool DoCanEscape();
    // Asked when the dialog holding the view is cancelled (a click beside it, Escape or
    // Back): true lets it close; a view that answers false may close it itself later.
    virtual bool DoDialogCancel();
    // Key hook of pages and pop-ups; the base finishes a page on Escape or Back when
    // DoCanEscape answers true, and sets Key to 0 when it has used the key. Screens that
    // use keys themselves override it and call the base for the keys they leave.
    virtual void DialogKey(int& Key, Qt::KeyboardModifiers Shift);

    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TDialog;
    enum class TState { Alive, Closing, Freed };

    void EnsureCreated();
    void MakePage(QWidget* parent);
    void ShowNow(TFrameAniType ani, const QPixmap* before);
    void HideNow(TFrameAniType ani);
    void RunFinishHook();
    void FreeNow();
    void ScheduleFree();
    void CloseFrame(TFrameAniType ani, bool finishing);
    bool IsOnlyFrameOnWindow() const;
    bool HasFocusInside() const;
    TDialog* HostDialog() const;
    void StartInTransition(TFrameAniType ani, const QPixmap& before);
    void StopTransition();
    void WatchParent();
    static void FreeFramesOf(QObject* parent);

    TState FState = TState::Alive;
    bool FCreated = false;
    bool FShown = false;
    bool FFinishFired = false;
    bool FFinishRequested = false;
    bool FIsPage = false;
    QString FTitle;
    QPointer<TFrameView> FPrevious;
    QPointer<QWidget> FWatchedParent;
    QMetaObject::Connection FParentGone;
    QPointer<QVariantAnimation> FTransition;
    TToastManager* FToastManager = nullptr;
};

// The short name the screens derive from.
using TFrame = TFrameView;

// The window that application-wide services (toasts, confirmations, dialogs without an
// owner) attach to: the active normal window, else the first visible one; none when no
// window is shown.
QWidget* ActiveAppWindow();
