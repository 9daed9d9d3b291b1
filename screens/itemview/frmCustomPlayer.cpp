/*
 * Lets the user pick the built-in player or an external program, and keeps that choice in the
 * player settings. DoShow loads the saved choice and path into the radio buttons and the edit box.
 * DoHide writes them back, falling back to the built-in player when the path cannot be run. It
 * fires OnPlayerChanged only when the choice itself changed. The chooser action fills in the path,
 * and toggling rbCustom enables or disables the edit box.
 */
#include "frmCustomPlayer.h"

#include "uControls.h"
#include "uExternalPlayer.h"
#include "uMultiLang.h"
#include "uProSettings.h"
#include "uToast.h"

#include <QAction>
#include <QLineEdit>
#include <QRadioButton>

// Each constructor sets this to the newest panel; the destructor clears it only while it still
// points at that panel.
QPointer<TCustomPlayerFrame> CustomPlayerPanel;

std::function<QString(QWidget*, const QString&)> TCustomPlayerFrame::ChoosePlayerFile =
    [](QWidget* owner, const QString& filter) {
        // Static, so every call shares one chooser that starts in /usr/bin.
        static TFileChooser chooser(QStringLiteral("/usr/bin"));
        return chooser.Open(owner, filter);
    };

TCustomPlayerFrame::TCustomPlayerFrame(QWidget* parent) : TFrame(parent)
{
    setObjectName(QStringLiteral("CustomPlayerFrame"));
    SetupDesign(this);
    connect(actSelectPlayer, &QAction::triggered, this, [this] { actSelectPlayerExecute(); });
    connect(rbCustom, &QRadioButton::toggled, this, [this] { actSelectPlayerUpdate(); });
    // Matches the edit box to the design's initial choice, where rbDefault is checked and the box
    // is disabled.
    actSelectPlayerUpdate();
    TranslateControlTree(this);
    CustomPlayerPanel = this;
}

TCustomPlayerFrame::~TCustomPlayerFrame()
{
    if (CustomPlayerPanel == this) CustomPlayerPanel = nullptr;
}

void TCustomPlayerFrame::resizeEvent(QResizeEvent* e)
{
    TFrame::resizeEvent(e);
    rt1->setGeometry(rect());
}

void TCustomPlayerFrame::DoShow()
{
    TFrame::DoShow();
    const bool custom = ProSettings()->Player()->UseCustomPlayer();
    (custom ? rbCustom : rbDefault)->setChecked(true);
    edtPlayerFileName->setText(ProSettings()->Player()->CustomPlayerFileName());
    actSelectPlayerUpdate();
}

void TCustomPlayerFrame::DoHide()
{
    TFrame::DoHide();
    TProSettings_Player* player = ProSettings()->Player();
    const bool old = player->UseCustomPlayer();
    // Trimmed only for the executable check; the text is saved as typed.
    const QString path = edtPlayerFileName->text().trimmed();
    bool custom = rbCustom->isChecked();
    if (custom && !TExternalPlayer::IsExecutable(path)) {
        // An external player must be a program that can be started.
        custom = false;
        rbDefault->setChecked(true);
        ShowToast(TranslateText(path.isEmpty() ? QStringLiteral("未指定外部播放器，继续使用内置播放器")
                                               : QStringLiteral("所选的播放器不是可执行文件，继续使用内置播放器")));
    }
    player->SetUseCustomPlayer(custom);
    player->SetCustomPlayerFileName(edtPlayerFileName->text());
    // Compared with the value read before the write, so a changed path alone reports nothing.
    if (custom != old && OnPlayerChanged) OnPlayerChanged(this);
}

void TCustomPlayerFrame::actSelectPlayerExecute()
{
    const QString filter = TranslateText(QStringLiteral("视频播放器")) + QStringLiteral(" (*)");
    const QString file = ChoosePlayerFile ? ChoosePlayerFile(this, filter) : QString();
    // An empty result, such as a cancelled chooser, keeps the current path.
    if (!file.isEmpty()) edtPlayerFileName->setText(file);
}

void TCustomPlayerFrame::actSelectPlayerUpdate()
{
    edtPlayerFileName->setEnabled(rbCustom->isChecked());
}
