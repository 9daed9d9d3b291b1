/*
 * A black cover spread over a whole top-level window, with a warning, a list of possible causes
 * and a close button that calls UnLockApp. CoverWindow builds it as a child of the host's window,
 * installs it as that window's event filter, matches its geometry and remembers the focused widget
 * before showing it without animation. The filter then keeps it sized to the window and stacked
 * above any later child. Keys and Tab focus stay on the cover, and DoHide hands the focus back.
 */
#include "frmLocked.h"

#include "uControls.h"
#include "uLockAppLib.h"
#include "uMultiLang.h"
#include "uSvgIcons.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// One key of the dictionary: three lines joined by CR LF.
const char* const kReasons = "可能原因：\r\n"
                             "1、远程点播服务端程序已退出（请在Tarvex主界面中启动）\r\n"
                             "2、与远程点播服务器电脑之间的网络不通";

} // namespace

TLockedFrame::TLockedFrame(QWidget* parent) : TFrame(parent)
{
    setObjectName(QStringLiteral("LockedFrame"));
    resize(919, 638);
    // Mouse events on the cover are not passed to the parent window beneath it.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);

    rt1 = new TRoundRect(this, Qt::black, Qt::transparent, 0);
    rt1->setObjectName(QStringLiteral("rt1"));
    rt1->setGeometry(rect());

    lyt1 = new QWidget(this);
    lyt1->setObjectName(QStringLiteral("lyt1"));
    lyt1->resize(593, 326);

    SkSvg1 = new TPictureBox(lyt1);
    SkSvg1->setObjectName(QStringLiteral("SkSvg1"));
    SkSvg1->setGeometry(73, 79, 46, 42);
    SkSvg1->SetPicture(SvgIcons::Pixmap(QStringLiteral("alert-triangle"), Qt::white, QSize(46, 42)));

    txt1 = new QLabel(lyt1);
    txt1->setObjectName(QStringLiteral("txt1"));
    txt1->setText(QString::fromUtf8("与远程服务器网络连接出现异常，点播功能将无法正常使用"));
    SetTextColor(txt1, 0xFFFFFFFF);
    txt1->setFont(DesignFont(15));
    txt1->setWordWrap(true);
    txt1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    txt1->setAttribute(Qt::WA_TransparentForMouseEvents);
    txt1->setGeometry(131, 79, 414, 50);

    txt2 = new QLabel(lyt1);
    txt2->setObjectName(QStringLiteral("txt2"));
    // Built from the dictionary in RenderReasons (its key spans three lines).
    txt2->setProperty("noTranslate", QStringLiteral("text"));
    SetTextColor(txt2, 0xFFFF3B30);
    txt2->setFont(DesignFont(14));
    txt2->setWordWrap(true);
    txt2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    txt2->setGeometry(73, 136, 472, 125);

    btnClose = new QPushButton(lyt1);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setText(QString::fromUtf8("关闭"));
    btnClose->setFont(DesignFont(14));
    btnClose->setCursor(Qt::PointingHandCursor);
    btnClose->setGeometry(448, 269, 97, 33);
    // The close button ends the lock through UnLockApp; the cover itself does not hide here.
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });

    btnClose_tv = new QPushButton(lyt1);
    btnClose_tv->setObjectName(QStringLiteral("btnClose_tv"));
    btnClose_tv->setProperty("styleLookup", QStringLiteral("EditBtnStyle"));
    btnClose_tv->setText(QString::fromUtf8("关闭"));
    btnClose_tv->setFont(DesignFont(14));
    // Starts 29 px left of btnClose and is 126 wide, so both end at x 545 (419 + 126 = 448 + 97).
    btnClose_tv->setGeometry(448 - 29, 269, 126, 33);
    btnClose_tv->setVisible(false); // nothing shows it
    connect(btnClose_tv, &QPushButton::clicked, this, [this] { btnClose_tvClick(); });

    // The reasons text is set once at construction and again on every language change.
    RenderReasons();
    AddLangChangedEvent(this, [this] { RenderReasons(); });
}

TLockedFrame::~TLockedFrame()
{
    if (FWindow) FWindow->removeEventFilter(this);
}

// Returns nullptr for a null host. The cover is parented to the top-level window so it spans all
// of it. Focus is captured before Show so DoHide can restore it.
TLockedFrame* TLockedFrame::CoverWindow(QWidget* host)
{
    if (!host) return nullptr;
    QWidget* win = host->window();
    auto* f = new TLockedFrame(win);
    f->FWindow = win;
    win->installEventFilter(f);
    f->FollowWindow();
    f->FPrevFocus = QApplication::focusWidget();
    f->Show(TFrameAniType::None);
    return f;
}

void TLockedFrame::FollowWindow()
{
    if (!FWindow) return;
    setGeometry(FWindow->rect());
    raise();
}

// The three-line key is translated as a single string; removing CR then leaves plain LF line
// breaks in the label.
void TLockedFrame::RenderReasons()
{
    QString text = TranslateText(QString::fromUtf8(kReasons));
    text.remove(QLatin1Char('\r'));
    txt2->setText(text);
}

void TLockedFrame::DoCreate()
{
    TFrame::DoCreate();
}

void TLockedFrame::DoShow()
{
    TFrame::DoShow();
    // txt2 is excluded from the tree translation, so RenderReasons refills it afterwards.
    TranslateControlTree(this);
    RenderReasons();
    raise();
    btnClose->setFocus(Qt::OtherFocusReason);
}

void TLockedFrame::DoHide()
{
    TFrame::DoHide();
    // Give the focus back to what had it before the cover came.
    if (FPrevFocus && FPrevFocus->isVisible() && FPrevFocus->isEnabled()) FPrevFocus->setFocus(Qt::OtherFocusReason);
}

void TLockedFrame::DoFinish()
{
    TFrame::DoFinish();
}

void TLockedFrame::DoFree()
{
    // The destructor also removes the filter; both paths check FWindow first.
    if (FWindow) FWindow->removeEventFilter(this);
    TFrame::DoFree();
}

void TLockedFrame::btnCloseClick()
{
    UnLockApp();
}

void TLockedFrame::btnClose_tvClick()
{
    UnLockApp();
}

void TLockedFrame::DialogKey(int& Key, Qt::KeyboardModifiers Shift)
{
    // Nothing below the cover gets a key, and Escape does not lift it.
    if (Key == Qt::Key_Space || Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        // Space, Return and Enter keep their value only while the close button has focus; every
        // other key is zeroed.
        if (!btnClose->hasFocus()) return;
    }
    Key = 0;
}

void TLockedFrame::keyPressEvent(QKeyEvent* e)
{
    int key = e->key();
    DialogKey(key, e->modifiers());
    // Accepted in all cases, so no key reaches the window underneath.
    e->accept();
}

bool TLockedFrame::focusNextPrevChild(bool)
{
    // Tab stays on the cover.
    btnClose->setFocus(Qt::TabFocusReason);
    return true;
}

void TLockedFrame::resizeEvent(QResizeEvent* e)
{
    TFrame::resizeEvent(e);
    rt1->setGeometry(rect());
    // Centres the content: at the design size 919x638 the content lands at ((919-593)/2,
    // (638-326)/2) = (163, 156).
    lyt1->move((width() - lyt1->width()) / 2, (height() - lyt1->height()) / 2);
}

bool TLockedFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Only events of the covered window are acted on, and the base filter's result is still
    // returned, so none are swallowed.
    if (watched == FWindow) {
        switch (event->type()) {
        case QEvent::Resize:
            FollowWindow();
            break;
        case QEvent::ChildAdded:
        case QEvent::ZOrderChange:
            // A dialog or page added to the window later must not lie over the cover.
            if (isVisible()) QMetaObject::invokeMethod(this, [this] { raise(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return TFrame::eventFilter(watched, event);
}
