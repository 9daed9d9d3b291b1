// The design of the download page: top bar with the title, the bar of filters and
// controls, the list, and the options bar at the right.
#include "frmDownloadList.h"

#include "uControls.h"
#include "uDownloadListDelegate.h"
#include "uDownloadListModel.h"
#include "uDownloadListView.h"
#include "uPalette.h"
#include "uWrapLabel.h"

#include <QAction>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVariantAnimation>

namespace {

// The base's top bar height; the bar of filters and controls sits below it, so the list starts at
// 40 + 57 = 97.
constexpr int kTopBarHeight = 40;
// Buttons 38 high are centred in this bar: their top is (57 - 38) / 2 = 9.
constexpr int kSecondBarHeight = 57;
// Least widths. A control takes kControlWidth minus the gap (104) because the 6-pixel gap between
// controls is added separately.
constexpr int kFilterWidth = 130, kControlWidth = 110, kButtonHeight = 38;
constexpr int kControlGap = 6;

// The look of every bar button. The "styleLookup" property names its style. The icon sits beside
// the text, and the button takes no keyboard focus.
QToolButton* MakeButton(QWidget* parent, const char* name, const char* style, int fontSize)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("styleLookup", QString::fromLatin1(style));
    b->setFont(DesignFont(fontSize));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Plain text, so a caption is never read as rich text.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int fontSize)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setText(QString::fromUtf8(text));
    l->setFont(DesignFont(fontSize));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The action's 18×18 icon is the one at index icon of the list, so indices must follow FIcons'
// order.
QAction* MakeAction(QObject* parent, const char* name, const char* text, const TIconList& icons, int icon)
{
    auto* a = new QAction(QString::fromUtf8(text), parent);
    a->setObjectName(QString::fromLatin1(name));
    a->setIcon(icons.Icon(icon, QSize(18, 18)));
    return a;
}

} // namespace

void TDownloadListFrame::CreateDesign()
{
    setObjectName(QStringLiteral("DownloadListFrame"));
    resize(1096, 701);
    const QColor icon = ArgbColor(Palette::BarIcon);
    // The order fixes the indices used below: 0 back, 1 play, 2 pause, 3 settings, 4 check-circle,
    // 5 download, 6 align-center, 7 clock, 8 trash-2, and 9 check, which is white for the apply
    // button.
    FIcons = TIconList{{QStringLiteral("arrow-left"), icon},   {QStringLiteral("play"), icon},
                       {QStringLiteral("pause"), icon},        {QStringLiteral("settings"), icon},
                       {QStringLiteral("check-circle"), icon}, {QStringLiteral("download"), icon},
                       {QStringLiteral("align-center"), icon}, {QStringLiteral("clock"), icon},
                       {QStringLiteral("trash-2"), icon},      {QStringLiteral("check"), Qt::white}};

    // The page is white; the base's top bar is 40 high and its back button dark.
    rctnglBg->SetFill(Qt::white);
    btnGoBack->setProperty("styleLookup", QStringLiteral("SubCloseBtnStyle"));
    FIcons.Apply(btnGoBack, 0, QSize(22, 22));

    // The title lives in the base's top bar (lyt1), and LayoutDesign places it right of the back
    // button.
    txtTitle = MakeLabel(lyt1, "txtTitle", "离线下载", 26);
    auto* shadow = new QGraphicsDropShadowEffect(txtTitle);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 50));
    txtTitle->setGraphicsEffect(shadow);

    // The bar of filters and controls.
    lytTopBar = new QWidget(rctnglBg);
    lytTopBar->setObjectName(QStringLiteral("lytTopBar"));
    lytTopBar->setAttribute(Qt::WA_StyledBackground);
    lytFilter = new QWidget(lytTopBar);
    lytFilter->setObjectName(QStringLiteral("lytFilter"));
    struct FilterSpec {
        QToolButton** button;
        const char* name;
        const char* text;
        int tag;
        int icon;
    };
    // tag is the filter's index, read back through the "Tag" property. icon indexes FIcons, for
    // example 6 for align-center on "all tasks".
    const FilterSpec filters[] = {{&btnAll, "btnAll", "全部任务", 0, 6},
                                  {&btnDownloading, "btnDownloading", "下载中", 1, 5},
                                  {&btnWaiting, "btnWaiting", "等待中", 2, 7},
                                  {&btnDownloadCompleted, "btnDownloadCompleted", "已完成", 3, 4}};
    for (const FilterSpec& f : filters) {
        // Every filter but the first gets a separator named lineFilter<tag>. FitBarButtons finds
        // it by that name, so the names must match.
        if (f.tag > 0) {
            auto* line = new TRoundRect(lytFilter, ArgbColor(Palette::FilterSeparator));
            line->setObjectName(QStringLiteral("lineFilter%1").arg(f.tag));
        }
        QToolButton* b = MakeButton(lytFilter, f.name, "ClassesItemStyle", 15);
        b->setText(QString::fromUtf8(f.text));
        b->setCheckable(true);
        b->setProperty("Tag", f.tag);
        b->setProperty("groupName", QStringLiteral("D1"));
        // The captions carry the counts and are written in the active language by code.
        b->setProperty("noTranslate", QStringLiteral("text"));
        FIcons.Apply(b, f.icon, QSize(18, 18));
        *f.button = b;
    }

    lytControl = new QWidget(lytTopBar);
    lytControl->setObjectName(QStringLiteral("lytControl"));
    // The actions belong to the page. The buttons show them through setDefaultAction, so a
    // button's caption, icon and enabled state follow its action.
    actStartAll = MakeAction(this, "actStartAll", "开始全部", FIcons, 1);
    actStopAll = MakeAction(this, "actStopAll", "全部停止", FIcons, 2);
    actClear = MakeAction(this, "actClear", "全部清除", FIcons, 8);
    actOptions = MakeAction(this, "actOptions", "下载选项", FIcons, 3);
    struct ControlSpec {
        QToolButton** button;
        const char* name;
        QAction* action;
    };
    const ControlSpec controls[] = {{&btnStartAll, "btnStartAll", actStartAll},
                                    {&btnStopAll, "btnStopAll", actStopAll},
                                    {&btnClear, "btnClear", actClear},
                                    {&btnOptions, "btnOptions", actOptions}};
    for (const ControlSpec& c : controls) {
        QToolButton* b = MakeButton(lytControl, c.name, "DownloadBarBtnStyle", 14);
        b->setDefaultAction(c.action);
        b->setIconSize(QSize(18, 18));
        *c.button = b;
    }

    // The list.
    lstDownload = new TDownloadListView(rctnglBg);
    lstDownload->setObjectName(QStringLiteral("lstDownload"));
    lstDownload->setProperty("styleLookup", QStringLiteral("mytransparentlistboxstyle"));
    // The model is owned by the page and the delegate by the list view, so both are freed with
    // their parents.
    FModel = new TDownloadListModel(this);
    FDelegate = new TDownloadListDelegate(lstDownload);
    lstDownload->setModel(FModel);
    lstDownload->setItemDelegate(FDelegate);

    // The options bar; its contents keep their place at its right edge while it opens.
    lytRightBar = new TRoundRect(rctnglBg, Qt::white);
    lytRightBar->setObjectName(QStringLiteral("lytRightBar"));
    auto* line = new TRoundRect(lytRightBar, ArgbColor(Palette::BarLine));
    line->setObjectName(QStringLiteral("lineRightBar"));
    auto* content = new QWidget(lytRightBar);
    content->setObjectName(QStringLiteral("lytRightBarContent"));
    // The content keeps the full bar width. SetOptionsWidth moves it to bw - RightBarWidth, so its
    // right edge stays at the bar's right edge while the bar is narrower.
    content->resize(RightBarWidth, 400);
    lblMaxDownloadingTask = MakeLabel(content, "lblMaxDownloadingTask", "最大同时下载数：", 14);
    lblMaxDownloadingTask->setGeometry(16, 18, 272, 22);
    edtMaxDownloadingTask = new QLineEdit(content);
    edtMaxDownloadingTask->setObjectName(QStringLiteral("edtMaxDownloadingTask"));
    edtMaxDownloadingTask->setProperty("styleLookup", QStringLiteral("NormalEditStyle"));
    edtMaxDownloadingTask->setProperty("noTranslate", QStringLiteral("text"));
    edtMaxDownloadingTask->setPlaceholderText(QString::fromUtf8("例：3"));
    edtMaxDownloadingTask->setFont(DesignFont(14));
    edtMaxDownloadingTask->setGeometry(16, 46, 272, 34);
    // The apply button sits inside the edit, 3 pixels from its right edge: x = 272 - 72 - 3 = 197.
    // The text margin of 78 keeps typed text from running under it.
    btnApplyMDT = MakeButton(edtMaxDownloadingTask, "btnApplyMDT", "EditBtnStyle", 13);
    btnApplyMDT->setText(QString::fromUtf8("应用"));
    FIcons.Apply(btnApplyMDT, 9, QSize(14, 14));
    btnApplyMDT->setGeometry(272 - 72 - 3, 3, 72, 28);
    edtMaxDownloadingTask->setTextMargins(0, 0, 72 + 6, 0);

    lblSavePath = MakeLabel(content, "lblSavePath", "离线数据保存位置：", 14);
    lblSavePath->setGeometry(16, 100, 272, 22);
    btnSelectSavePath = MakeButton(content, "btnSelectSavePath", "DownloadBarBtnStyle", 13);
    btnSelectSavePath->setText(QString::fromUtf8("设置..."));
    btnSelectSavePath1 = MakeButton(content, "btnSelectSavePath1", "DownloadBarBtnStyle", 13);
    btnSelectSavePath1->setText(QString::fromUtf8("查看"));
    // A folder name longer than the bar is wide breaks at a character.
    txtSavePath = new TWrapLabel(content);
    txtSavePath->setObjectName(QStringLiteral("txtSavePath"));
    txtSavePath->setFont(DesignFont(13));
    txtSavePath->setProperty("noTranslate", true);
    txtSavePath->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label is 270 wide and 243 high, filling the content below the folder buttons.
    txtSavePath->setGeometry(16, 168, 286 - 16, 243);

    // Runs from 0 to RightBarWidth (304) in RightBarMs (200 ms).
    faRightBar = new QVariantAnimation(this);
    faRightBar->setObjectName(QStringLiteral("faRightBar"));
    faRightBar->setStartValue(0);
    faRightBar->setEndValue(RightBarWidth);
    faRightBar->setDuration(RightBarMs);
}

// The bar buttons keep their design widths and grow to show their whole caption (the
// English ones are longer); the filters are measured in the bold face of the chosen one.
void TDownloadListFrame::FitBarButtons()
{
    // Caption advance plus icon width plus 34 of padding. For example, text of 60 with an 18 icon
    // needs 112, so the filter stays at its 130 design width.
    auto needed = [](QToolButton* b, bool bold) {
        QFont f = b->font();
        f.setBold(bold);
        return QFontMetrics(f).horizontalAdvance(b->text()) + b->iconSize().width() + 34;
    };
    // 9 for a 38-high button in the 57-high bar.
    const int top = (kSecondBarHeight - kButtonHeight) / 2;
    int x = 0;
    for (QToolButton* b : FilterButtons()) {
        // Each filter after the first is preceded by a 1×20 separator. It is centred vertically at
        // (57 - 20) / 2 = 18 and adds 1 pixel to x.
        if (x > 0) {
            const int tag = b->property("Tag").toInt();
            if (auto* line = lytFilter->findChild<QWidget*>(QStringLiteral("lineFilter%1").arg(tag)))
                line->setGeometry(x, (kSecondBarHeight - 20) / 2, 1, 20);
            x += 1;
        }
        // Measured bold so a caption still fits when its filter is the chosen, bold one. Otherwise
        // selecting a filter could clip its count.
        const int w = qMax(kFilterWidth, needed(b, true));
        b->setGeometry(x, top, w, kButtonHeight);
        x += w;
    }
    // The filter bar is as wide as its buttons and separators. With four 130-wide filters that is
    // 4 × 130 + 3 = 523.
    lytFilter->resize(x, kSecondBarHeight);
    // The controls drop their captions (kept as tool tips) when the page is too narrow
    // for both bars.
    const QList<QToolButton*> controls{btnStartAll, btnStopAll, btnClear, btnOptions};
    // Controls go left to right with 6-pixel gaps. With captions, each is at least 104 wide.
    // Icon-only, each is 44 wide (38 + 6).
    auto placeControls = [&](bool captions) {
        int cx = 0;
        for (QToolButton* b : controls) {
            if (cx > 0) cx += kControlGap;
            b->setToolButtonStyle(captions ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
            b->setToolTip(captions ? QString() : b->text());
            const int w = captions ? qMax(kControlWidth - kControlGap, needed(b, false)) : kButtonHeight + 6;
            b->setGeometry(cx, top, w, kButtonHeight);
            cx += w;
        }
        lytControl->resize(cx, kSecondBarHeight);
    };
    placeControls(true);
    // The 10-pixel margins at both ends and between the bars must fit. For example, 10 + 523 + 10
    // + 434 + 10 = 987, so a page narrower than 987 shows icon-only controls (4 × 44 + 18 = 194
    // wide).
    if (10 + lytFilter->width() + 10 + lytControl->width() + 10 > width()) placeControls(false);
    // The folder buttons of the options bar.
    const int chooserWidth = qMax(77, needed(btnSelectSavePath, false) - 18);
    btnSelectSavePath->setGeometry(16, 128, chooserWidth, 29);
    btnSelectSavePath1->setGeometry(16 + chooserWidth + 6, 128, qMax(72, needed(btnSelectSavePath1, false) - 18), 29);
}

// FitBarButtons must run before lytControl is moved, because it sets the width the right-alignment
// uses.
void TDownloadListFrame::LayoutDesign()
{
    const int w = width(), h = height();
    lyt1->setGeometry(0, 0, w, kTopBarHeight);
    btnGoBack->setGeometry(6, 4, 44, 32);
    txtTitle->setGeometry(58, 0, qMax(0, w - 58), kTopBarHeight);
    lytTopBar->setGeometry(0, kTopBarHeight, w, kSecondBarHeight);
    FitBarButtons();
    lytFilter->move(10, 0);
    // The controls are right-aligned 10 from the edge. On a narrow page they never start before 10
    // past the filter bar's right edge, and may overflow at the right instead.
    lytControl->move(qMax(lytFilter->geometry().right() + 10, w - lytControl->width() - 10), 0);
    const int listTop = kTopBarHeight + kSecondBarHeight;
    // The list fills everything below the two bars; the height is clamped to 0 on a very short
    // page.
    lstDownload->setGeometry(0, listTop, w, qMax(0, h - listTop));
    // Reapplies the options bar's current width so it follows the new page size, whether open,
    // closed or mid-animation.
    SetOptionsWidth(lytRightBar->width());
}

// bw is the visible width, from 0 (hidden) to RightBarWidth. For example, with bw 152 the content
// sits at x -152, so its right half shows.
void TDownloadListFrame::SetOptionsWidth(int bw)
{
    const int listTop = kTopBarHeight + kSecondBarHeight;
    lytRightBar->setGeometry(width() - bw, listTop, bw, qMax(0, height() - listTop));
    lytRightBar->setVisible(bw > 0);
    if (auto* line = lytRightBar->findChild<QWidget*>(QStringLiteral("lineRightBar")))
        line->setGeometry(0, 0, 2, lytRightBar->height());
    if (auto* content = lytRightBar->findChild<QWidget*>(QStringLiteral("lytRightBarContent")))
        content->move(bw - RightBarWidth, 0);
    // Keeps the bar above the list, which shares the same parent.
    lytRightBar->raise();
}
