#pragma once
// The main menu of the poster wall: a pop-up under the wall's menu button with four
// actions (online/offline mode, the download page, the settings, quit). It only reports
// the chosen action through OnPEAction; the wall carries it out and closes the menu.
#include "uFrameView.h"
#include "uProType.h"
#include "uSvgIcons.h"

#include <QPointer>

class QPushButton;
class TRoundRect;

class TMainmenuFrame : public TFrame {
    Q_OBJECT

public:
    explicit TMainmenuFrame(QWidget* parent = nullptr);

    // Icon indexes of svgcnmglst1 that the wall uses for btnWorkOffline.
    static constexpr int iiWifiOff = 5;
    static constexpr int iiWifiOn = 6;

    void btnWorkOfflineClick();
    void btnDownloadTasksClick();
    void btnSettingsClick();
    void btnExitClick();

    // The caption and icon of btnWorkOffline for the current mode: offline offers going
    // online ("切换在线模式", icon 6), online offers going offline ("进入离线模式", icon 5).
    void UpdateWorkOfflineButton(bool Offline);

    TPEActionEvent OnPEAction; // FOnPEAction

    TRoundRect* rt1 = nullptr;
    TIconList svgcnmglst1;
    QPushButton* btnWorkOffline = nullptr;
    QPushButton* btnSettings = nullptr;
    QPushButton* btnExit = nullptr;
    QPushButton* btnDownloadTasks = nullptr;
    QWidget* ln1 = nullptr;

protected:
    void DoCreate() override;
    void DoShow() override;

private:
    QPushButton* MakeItem(const char* name, const char* caption, int icon, int y);
    void Fire(TPEActionKind Action);
};

// The wall's one instance, created on first use and kept (none before that).
extern QPointer<TMainmenuFrame> MainmenuFrame;
