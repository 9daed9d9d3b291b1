/*
 * Builds the poster wall's main-menu pop-up: a white rounded panel with four icon buttons and a
 * thin divider line. Each button's click is turned into one action kind and passed out through
 * OnPEAction, and the frame carries out none of the actions itself. UpdateWorkOfflineButton
 * switches the first item's caption and icon between the online and offline offers. MainmenuFrame
 * holds the single shared instance as a QPointer.
 */
#include "frmMainmenu.h"

#include "uControls.h"
#include "uMultiLang.h"

#include <QPushButton>

// As a QPointer, this reads null again once the frame is destroyed, so callers can test it before
// use.
QPointer<TMainmenuFrame> MainmenuFrame;

namespace {

const QColor kIconColor(0x45, 0x4A, 0x52);

} // namespace

// The icon list is indexed by position. Indexes 5 and 6 (iiWifiOff, iiWifiOn) are the wifi-off and
// wifi2 icons, and the items below use 2 (download), 3 (settings) and 4 (x-octagon).
TMainmenuFrame::TMainmenuFrame(QWidget* parent)
    : TFrame(parent),
      svgcnmglst1{{QStringLiteral("x"), kIconColor},        {QStringLiteral("check"), kIconColor},
                  {QStringLiteral("download"), kIconColor}, {QStringLiteral("settings"), kIconColor},
                  {QStringLiteral("x-octagon"), kIconColor}, {QStringLiteral("wifi-off"), kIconColor},
                  {QStringLiteral("wifi2"), kIconColor}}
{
    setObjectName(QStringLiteral("MainmenuFrame"));
    resize(255, 206);

    rt1 = new TRoundRect(this, Qt::white, ArgbColor(0xFFBDBEBE), 6);
    rt1->setObjectName(QStringLiteral("rt1"));
    // The panel is 20 pixels smaller than the frame in each direction, which leaves a free strip
    // on the right and at the bottom.
    rt1->setGeometry(0, 0, 255 - 20, 206 - 20);

    // The items sit at y 6, 48, 90 and 142, each 38 high, so the divider at y 135 falls between
    // the settings item and the exit item.
    btnWorkOffline = MakeItem("btnWorkOffline", "进入离线模式", iiWifiOff, 6);
    btnSettings = MakeItem("btnSettings", "选项设置", 3, 90);
    btnExit = MakeItem("btnExit", "退出程序", 4, 142);
    btnDownloadTasks = MakeItem("btnDownloadTasks", "管理下载任务", 2, 48);

    ln1 = new QWidget(rt1);
    ln1->setObjectName(QStringLiteral("ln1"));
    ln1->setAutoFillBackground(true);
    QPalette pal = ln1->palette();
    pal.setColor(QPalette::Window, ArgbColor(0xFFF1F2F3));
    ln1->setPalette(pal);
    ln1->setGeometry(5, 135, 224, 1);

    connect(btnWorkOffline, &QPushButton::clicked, this, [this] { btnWorkOfflineClick(); });
    connect(btnDownloadTasks, &QPushButton::clicked, this, [this] { btnDownloadTasksClick(); });
    connect(btnSettings, &QPushButton::clicked, this, [this] { btnSettingsClick(); });
    connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
}

QPushButton* TMainmenuFrame::MakeItem(const char* name, const char* caption, int icon, int y)
{
    auto* b = new QPushButton(rt1);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("styleLookup", QStringLiteral("MainMenuItemStyle"));
    b->setText(QString::fromUtf8(caption));
    b->setFont(DesignFont(15));
    
    b->setCursor(Qt::PointingHandCursor);
    // The items take no keyboard focus, so they are reached only by the mouse.
    b->setFocusPolicy(Qt::NoFocus);
    svgcnmglst1.Apply(b, icon, QSize(20, 20));
    b->setGeometry(5, y, 224, 38);
    return b;
}

void TMainmenuFrame::DoCreate()
{
    TFrame::DoCreate();
    // The captions are set in Chinese and switched to the active language once the base creation
    // has run.
    TranslateControlTree(this);
}

void TMainmenuFrame::DoShow()
{
    TFrame::DoShow();
}

void TMainmenuFrame::UpdateWorkOfflineButton(bool Offline)
{
    // The caption is passed through TranslateText each time, so it follows the active language
    // just like the other items.
    btnWorkOffline->setText(TranslateText(QString::fromUtf8(Offline ? "切换在线模式" : "进入离线模式")));
    svgcnmglst1.Apply(btnWorkOffline, Offline ? iiWifiOn : iiWifiOff, QSize(20, 20));
}

void TMainmenuFrame::Fire(TPEActionKind Action)
{
    // With no handler set, a click does nothing.
    if (OnPEAction) OnPEAction(this, Action);
}

void TMainmenuFrame::btnWorkOfflineClick()
{
    Fire(peakWorkOffine);
}

void TMainmenuFrame::btnDownloadTasksClick()
{
    Fire(peakDownloadTasks);
}

void TMainmenuFrame::btnSettingsClick()
{
    Fire(peakSettings);
}

void TMainmenuFrame::btnExitClick()
{
    Fire(peakClose);
}
