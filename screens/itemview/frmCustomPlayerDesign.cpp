#include "frmCustomPlayerDesign.h"

#include "uControls.h"
#include "uPalette.h"

#include <QAction>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

void TCustomPlayerDesign::SetupDesign(QWidget* panel)
{
    panel->resize(PanelWidth, PanelHeight);
    rt1 = new TRoundRect(panel, ArgbColor(Palette::SidePanel), ArgbColor(Palette::SidePanelOutline), 6);
    rt1->setObjectName(QStringLiteral("rt1"));
    auto* outer = new QVBoxLayout(rt1);
    outer->setContentsMargins(10, 14, 10, 10);

    lyt31 = new QWidget(rt1);
    lyt31->setObjectName(QStringLiteral("lyt31"));
    auto* box = new QVBoxLayout(lyt31);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    txt22 = new QLabel(QString::fromUtf8("自定义播放器"), lyt31);
    txt22->setObjectName(QStringLiteral("txt22"));
    txt22->setFont(DesignFont(15));
    SetTextColor(txt22, 0xFFFFFFFF);
    box->addWidget(txt22);
    auto* line = new QFrame(lyt31);
    line->setObjectName(QStringLiteral("ln1"));
    line->setFixedHeight(1);
    line->setProperty("styleLookup", QStringLiteral("PanelLine"));
    box->addWidget(line);

    rbDefault = new QRadioButton(QString::fromUtf8("内置播放器"), lyt31);
    rbDefault->setObjectName(QStringLiteral("rbDefault"));
    rbCustom = new QRadioButton(QString::fromUtf8("指定外部播放器"), lyt31);
    rbCustom->setObjectName(QStringLiteral("rbCustom"));
    auto* group = new QButtonGroup(lyt31);
    group->setObjectName(QStringLiteral("1"));
    for (QRadioButton* r : {rbDefault, rbCustom}) {
        r->setFont(DesignFont(14));
        r->setProperty("styleLookup", QStringLiteral("PanelRadio"));
        r->setFocusPolicy(Qt::NoFocus);
        group->addButton(r);
        // As wide as its caption: a press beside the caption selects nothing.
        box->addWidget(r, 0, Qt::AlignLeft);
    }
    rbDefault->setChecked(true);

    auto* row = new QWidget(lyt31);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    edtPlayerFileName = new QLineEdit(row);
    edtPlayerFileName->setObjectName(QStringLiteral("edtPlayerFileName"));
    edtPlayerFileName->setProperty("noTranslate", true);
    // The design's 260 wide; narrower where the chooser's caption needs the room.
    edtPlayerFileName->setFixedHeight(22);
    edtPlayerFileName->setMinimumWidth(160);
    edtPlayerFileName->setMaximumWidth(260);
    edtPlayerFileName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edtPlayerFileName->setProperty("styleLookup", QStringLiteral("PanelEdit"));
    h->addWidget(edtPlayerFileName, 1);
    actSelectPlayer = new QAction(QString::fromUtf8("选择..."), panel);
    actSelectPlayer->setObjectName(QStringLiteral("actSelectPlayer"));
    btnSelectPlayer = new QToolButton(row);
    btnSelectPlayer->setObjectName(QStringLiteral("btnSelectPlayer"));
    btnSelectPlayer->setProperty("styleLookup", QStringLiteral("SubtitleSizeBtnItemStyle"));
    // The action's text on the button as it stands (a button that shows an action drops
    // its trailing dots); a click runs the action.
    btnSelectPlayer->setText(actSelectPlayer->text());
    QObject::connect(btnSelectPlayer, &QToolButton::clicked, actSelectPlayer, &QAction::trigger);
    // The design's 56 wide, wider for a longer caption (English) so it is never cut.
    btnSelectPlayer->setFixedHeight(24);
    btnSelectPlayer->setMinimumWidth(56);
    btnSelectPlayer->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    btnSelectPlayer->setFont(DesignFont(14));
    btnSelectPlayer->setFocusPolicy(Qt::NoFocus);
    h->addWidget(btnSelectPlayer);
    h->addStretch();
    box->addWidget(row);

    txt1 = new QLabel(lyt31);
    txt1->setObjectName(QStringLiteral("txt1"));
    // One key of the dictionary: the heading, an empty line and the text.
    // The players named are those that the shipped sub.cfg has a subtitle argument for.
    txt1->setText(QString::fromUtf8("关于使用外部播放器的说明：\r\n\r\n目前已支持自动外挂字幕播放器有：mpv、VLC、SMPlayer、"
                                    "MPlayer，其它的播放器需要自己研究一下它的命令行参数，手动将它添加到程序目录中的sub.cfg文件里"));
    txt1->setFont(DesignFont(11));
    SetTextColor(txt1, Palette::HelpText);
    txt1->setWordWrap(true);
    txt1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->addWidget(txt1);
    box->addStretch(1);
    outer->addWidget(lyt31);
}
