#include "frmMainBody.h"

#include "dbRESTAPI.h"
#include "frmMain.h"
#include "uDownloadTaskLib.h"
#include "uMainFrameHook.h"
#include "uMainThread.h"
#include "uQLog.h"
#include "uSVGIconImageList.h"
#include "uTaskPool.h"
#include "uUIHooks.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>

#include <atomic>
#include <malloc.h>

QPointer<TMainBodyForm> MainBodyForm;
QString LogFileName;

void LimitHeapArenas()
{
    mallopt(M_ARENA_MAX, 2);
}

TMainBodyForm::TMainBodyForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainBodyForm"));
    setWindowTitle(QStringLiteral("TarvexClient"));
    resize(1200, 870);
    // Below this the top bar of the poster wall would lose controls.
    setMinimumSize(TMainFrame::MinimumWindowSize());
    setWindowState(windowState() | Qt::WindowMaximized);
    setWindowFlag(Qt::WindowFullscreenButtonHint, true);
    setAutoFillBackground(true);

    stylbk1 = StyleBookText();
    setStyleSheet(stylbk1);
    svgcnmglst1 = new TSVGIconImageList(this);
    svgcnmglst1->setObjectName(QStringLiteral("svgcnmglst1"));
    for (const QString& name : IconNames()) svgcnmglst1->AddResource(name);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    qApp->installEventFilter(this);
}

QStringList TMainBodyForm::IconNames()
{
    return {QStringLiteral("search"), QStringLiteral("lock"),         QStringLiteral("trash-2"),
            QStringLiteral("pause"),  QStringLiteral("play"),         QStringLiteral("clock"),
            QStringLiteral("alert-circle"), QStringLiteral("check-circle"), QStringLiteral("folder"),
            QStringLiteral("activity")};
}

TMainBodyForm::~TMainBodyForm()
{
    if (qApp) qApp->removeEventFilter(this);
}

void TMainBodyForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Shown again after being minimised: the wall exists already.
    if (FShown) return;
    FShown = true;
    FormShow(this);
}

void TMainBodyForm::FormShow(QObject*)
{
    MainFrame = TFrameView::ShowFrame<TMainFrame>(centralWidget(), QStringLiteral("Tarvex - 点播端"),
                                                  TFrameAniType::None);
    RegisterMainFrame(MainFrame.data());
    // What start-up found before there was a window to tell it in.
    UIHooks::ShowStartNotices();
}

void TMainBodyForm::closeEvent(QCloseEvent* e)
{
    if (!FClosed) {
        FClosed = true;
        FormClose(this);
    }
    e->accept(); // the close is never refused
}

void TMainBodyForm::FormClose(QObject*)
{
    AppClosing = true;
    // Downloads start nothing new from now on, and the running ones stop at once (their
    // partial files stay for the next start to resume).
    if (DownloadManager) DownloadManager->Close();
    TRESTAPIDataModule* dm = RESTAPIDataModule;
    if (!dm) return;
    // The goodbye may meet a server that does not answer: it gets a short while, then
    // its request is cancelled; the window closes in any case.
    auto done = std::make_shared<std::atomic<bool>>(false);
    TaskPool::Run([dm, done] {
        dm->SendClientExitMsg();
        *done = true;
    });
    if (!WaitOnMain([done] { return done->load(); }, ClientExitWaitMs)) {
        dm->RReqClientExit->Cancel();
        WaitOnMain([done] { return done->load(); }, 500);
    }
}

bool TMainBodyForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    auto* w = qobject_cast<QWidget*>(watched);
    // Every key pressed in this window goes to the poster wall first, once per key
    // (the application sees a key again while it is passed on to parent widgets).
    auto* k = static_cast<QKeyEvent*>(event);
    if (!w || w->window() != this || !MainFrame) return QMainWindow::eventFilter(watched, event);
    if (event == FLastKey && k->timestamp() == FLastKeyTime && k->key() == FLastKeyCode)
        return QMainWindow::eventFilter(watched, event);
    FLastKey = event;
    FLastKeyTime = k->timestamp();
    FLastKeyCode = k->key();
    int key = k->key();
    QChar ch = k->text().isEmpty() ? QChar() : k->text().at(0);
    MainFrame->FrameKeyDown(key, ch, k->modifiers());
    if (key == 0) {
        event->accept();
        return true; // the wall (or the page it passed the key to) used it
    }
    return QMainWindow::eventFilter(watched, event);
}
