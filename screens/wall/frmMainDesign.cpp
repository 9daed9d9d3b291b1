// The design of the poster wall: its components with their names, texts and geometry.
// Behaviour is bound to them in frmMain.cpp; their look is in the style book.
#include "frmMain.h"

#include "uControls.h"
#include "uLoadingSpinner.h"
#include "uPalette.h"
#include "uSvgIcons.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Builds the logo from an inline SVG. The %1 in the rounded box's fill becomes the #rrggbb name of
// Palette::Brand, and a white triangle is drawn over it. The 40 by 40 size in the SVG fixes the
// picture's size.
QPixmap LogoPicture()
{
    const QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40' viewBox='0 0 40 40'>"
                                       "<rect x='2' y='6' width='36' height='28' rx='7' fill='%1'/>"
                                       "<path d='M16 13 L27 20 L16 27 Z' fill='white'/></svg>")
                            .arg(QColor::fromRgba(Palette::Brand).name());
    // QImage::fromData decodes the SVG text only when Qt's SVG image format is available. When it
    // is not, the image is null and the label simply shows an empty pixmap.
    return QPixmap::fromImage(QImage::fromData(svg.toUtf8(), "SVG"));
}

// Stores the number as the dynamic property "Tag", so whatever reads it back must use the same
// property name. Any QObject can carry it.
void SetTag(QObject* o, int tag) { o->setProperty("Tag", tag); }

} // namespace

// Gives each bar button the same base: object name, a "styleLookup" property naming its style-book
// entry, the 14-point design font, a pointing cursor, no keyboard focus and text beside the icon.
// Callers then adjust size, checkability or button style; btnSettings, for example, switches to
// icon only.
QToolButton* TMainFrame::MakeBarButton(QWidget* parent, const char* name, const QString& text, const char* style)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("styleLookup", QString::fromLatin1(style));
    b->setText(text);
    b->setFont(DesignFont(14));
    b->setCursor(Qt::PointingHandCursor);
    // With NoFocus, clicking a bar button does not take the keyboard focus away from the widget
    // that holds it, such as the search box.
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return b;
}

// Stacks the frame vertically with no margins or spacing: top bar, a 20-pixel gap (lytMiddle), the
// poster list (stretch 1, so it takes all spare height), then the load-more bar. Each Build call
// must come before its widgets are added, because it creates them. The overlays, the
// connect-failed panel and the pop-up hosts are children of the frame but never enter the layout,
// so they float over it and are positioned by hand.
void TMainFrame::BuildDesign()
{
    setObjectName(QStringLiteral("MainFrame"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    BuildTopBar();
    v->addWidget(rctnglTop);
    lytMiddle = new QWidget(this);
    lytMiddle->setObjectName(QStringLiteral("lytMiddle"));
    lytMiddle->setFixedHeight(20);
    v->addWidget(lytMiddle);
    BuildListArea();
    v->addWidget(lstMovieList, 1);
    v->addWidget(rtLoadMore);
    BuildOverlays();
    BuildConnectFailed();
    BuildPopupHosts();
}

// Builds 32 entries. Indexes 0 to 23 are the chosen/unchosen pairs; 24 onward are single icons
// that the design takes by number (24 menu, 25 refresh, 26 settings, 27 search). Inserting an
// entry anywhere therefore shifts every later index used below.
TIconList TMainFrame::WallIconList()
{
    // Each class and sort button shows its icon (an even index) and, while chosen, the
    // next one: red for the class buttons, white for the sort buttons.
    const QColor bar = QColor::fromRgba(Palette::BarIcon);
    const QColor red = QColor::fromRgba(Palette::ChosenClass);
    const QColor white(Qt::white);
    return {{QStringLiteral("grid"), bar},     {QStringLiteral("grid"), red},       // 0 全部
            {QStringLiteral("film"), bar},     {QStringLiteral("film"), red},       // 2 电影
            {QStringLiteral("tv"), bar},       {QStringLiteral("tv"), red},         // 4 剧集
            {QStringLiteral("layers"), bar},   {QStringLiteral("layers"), red},     // 6 系列
            {QStringLiteral("lock"), bar},     {QStringLiteral("lock"), red},       // 8 私密
            {QStringLiteral("time"), bar},     {QStringLiteral("time"), white},     // 10 最近添加
            {QStringLiteral("calendar"), bar}, {QStringLiteral("calendar"), white}, // 12 最近上映
            {QStringLiteral("star"), bar},     {QStringLiteral("star"), white},     // 14 最高评分
            {QStringLiteral("eye"), bar},      {QStringLiteral("eye"), white},      // 16 最近观看
            {QStringLiteral("file"), bar},     {QStringLiteral("file"), white},     // 18 文件时间
            {QStringLiteral("hd"), bar},       {QStringLiteral("hd"), white},       // 20 清晰度
            {QStringLiteral("shuffle"), bar},  {QStringLiteral("shuffle"), white},  // 22 随便看看
            {QStringLiteral("menu"), bar},     {QStringLiteral("refresh"), bar},    // 24, 25
            {QStringLiteral("settings"), bar}, {QStringLiteral("search"), white},   // 26, 27
            {QStringLiteral("arrow-up"), bar}, {QStringLiteral("arrow-down"), bar}, // 28, 29
            {QStringLiteral("chevron-down"), bar}, {QStringLiteral("chevron-up"), bar}}; // 30, 31
}

void TMainFrame::BuildTopBar()
{
    // ImageList is filled first because every Apply and Icon call that follows indexes into it.
    ImageList = WallIconList();
    const QSize iconSize(16, 16);

    // Actions.
    actSearchKey = new QAction(QStringLiteral("搜索"), this);
    actSearchKey->setObjectName(QStringLiteral("actSearchKey"));
    // Index 27 is the white search glyph, made at the bar's 16 by 16 icon size.
    actSearchKey->setIcon(ImageList.Icon(27, iconSize));
    actAppSettings = new QAction(QStringLiteral("设置"), this);
    actAppSettings->setObjectName(QStringLiteral("actAppSettings"));
    actAppSettings->setToolTip(QStringLiteral("设置"));
    // The action carries the icon, so the button keeps it when the action's texts change.
    actAppSettings->setIcon(ImageList.Icon(26, QSize(20, 20)));
    actShowFilter = new QAction(QStringLiteral("过滤..."), this);
    actShowFilter->setObjectName(QStringLiteral("actShowFilter"));
    actShowFilter->setToolTip(QStringLiteral("收起/展开过滤栏"));
    actWorkOffline = new QAction(this);
    actWorkOffline->setObjectName(QStringLiteral("actWorkOffline"));
    actDownloadTasks = new QAction(this);
    actDownloadTasks->setObjectName(QStringLiteral("actDownloadTasks"));

    // The top bar: logo strip, navigation area and sort bar, each at its full height;
    // the bar clips them while it is collapsed or moving (LayoutTopBar).
    rctnglTop = new QWidget(this);
    rctnglTop->setObjectName(QStringLiteral("rctnglTop"));
    rctnglTop->setAttribute(Qt::WA_StyledBackground, true);
    SetTag(rctnglTop, 0);

    // The logo strip: menu, logo, class bar, search bar, refresh, settings, filter
    // (placed by rctnglLogoTopResized).
    rctnglLogoTop = new QWidget(rctnglTop);
    rctnglLogoTop->setObjectName(QStringLiteral("rctnglLogoTop"));

    // Has no text and uses icon 24 (menu) at 22 by 22 inside a fixed 38 by 38 square.
    btnMainmenu = MakeBarButton(rctnglLogoTop, "btnMainmenu", QString(), "CornerBtnStyle");
    btnMainmenu->setCheckable(true); // stays pressed while the menu is open
    ImageList.Apply(btnMainmenu, 24, QSize(22, 22));
    btnMainmenu->setFixedSize(38, 38);
    SetTag(btnMainmenu, 0);

    imgLogo = new QLabel(rctnglLogoTop);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(LogoPicture());
    txtLogo = new QLabel(QStringLiteral("Tarvex"), rctnglLogoTop);
    txtLogo->setObjectName(QStringLiteral("txtLogo"));
    txtLogo->setProperty("noTranslate", true);

    lytClassBar = new QWidget(rctnglLogoTop);
    lytClassBar->setObjectName(QStringLiteral("lytClassBar"));
    auto* ch = new QHBoxLayout(lytClassBar);
    ch->setContentsMargins(6, 0, 0, 0);
    ch->setSpacing(2);
    struct C {
        QToolButton** b;
        const char* name;
        const char* text;
        int tag;
        int icon;
    };
    // Each class button's icon is twice its tag (tag 2 "剧集" uses icon 4), the base of its
    // red/plain pair. The tag and the icon are still listed separately, so editing one does not
    // update the other.
    const C classes[] = {{&btnAllClass, "btnAllClass", "全部", 0, 0},
                         {&btnMovieClass, "btnMovieClass", "电影", 1, 2},
                         {&btnTVClass, "btnTVClass", "剧集", 2, 4},
                         {&btnSeriesClass, "btnSeriesClass", "系列", 3, 6}};
    // Each class button is marked with the group name "M1" by a dynamic property, not by a
    // QButtonGroup. It records its base icon in "iconIndex" so that its icon pair can be found
    // again from the button alone.
    for (const C& c : classes) {
        *c.b = MakeBarButton(lytClassBar, c.name, QString::fromUtf8(c.text), "ClassesItemStyle");
        (*c.b)->setProperty("GroupName", QStringLiteral("M1"));
        (*c.b)->setCheckable(true);
        (*c.b)->setFixedHeight(34);
        (*c.b)->setProperty("iconIndex", c.icon);
        ImageList.Apply(*c.b, c.icon, iconSize);
        SetTag(*c.b, c.tag);
        ch->addWidget(*c.b);
    }
    // Built like the class buttons but without the "M1" group property. It carries tag 0, the same
    // as btnAllClass, and the lock pair at icon 8.
    btnPwdClass = MakeBarButton(lytClassBar, "btnPwdClass", QStringLiteral("私密"), "ClassesItemStyle");
    btnPwdClass->setCheckable(true);
    btnPwdClass->setFixedHeight(34);
    btnPwdClass->setProperty("iconIndex", 8);
    ImageList.Apply(btnPwdClass, 8, iconSize);
    SetTag(btnPwdClass, 0);
    ch->addWidget(btnPwdClass);

    // The search bar, centred on the strip as far as the class bar lets it.
    lytSearchBar = new QWidget(rctnglLogoTop);
    lytSearchBar->setObjectName(QStringLiteral("lytSearchBar"));
    auto* sh = new QHBoxLayout(lytSearchBar);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->setSpacing(0);
    edtSearch = new QLineEdit(lytSearchBar);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setProperty("styleLookup", QStringLiteral("SearchEdtStyle"));
    edtSearch->setPlaceholderText(QStringLiteral("请输入电影名称进行搜索"));
    edtSearch->setProperty("noTranslate", QStringLiteral("text")); // the user's search text
    edtSearch->setFixedHeight(34);
    edtSearch->setMinimumWidth(60);
    edtSearch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sh->addWidget(edtSearch, 1);
    btnSearch = MakeBarButton(lytSearchBar, "btnSearch", QString(), "SearchEdtBtnStyle");
    // With setDefaultAction the button shows the action's text and icon, and clicking it triggers
    // actSearchKey.
    btnSearch->setDefaultAction(actSearchKey);
    btnSearch->setFixedHeight(34);
    sh->addWidget(btnSearch);

    // The corner buttons at the right.
    btnRefresh = MakeBarButton(rctnglLogoTop, "btnRefresh", QString(), "CornerBtnStyle");
    btnRefresh->setToolTip(QStringLiteral("刷新"));
    ImageList.Apply(btnRefresh, 25, QSize(20, 20));
    btnRefresh->setFixedSize(36, 36);
    btnSettings = MakeBarButton(rctnglLogoTop, "btnSettings", QString(), "CornerBtnStyle");
    btnSettings->setDefaultAction(actAppSettings);
    // Icon-only mode keeps the action's text "设置" from showing beside the gear. The 20 by 20 icon
    // size matches the icon made for actAppSettings.
    btnSettings->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btnSettings->setIconSize(QSize(20, 20));
    btnSettings->setFixedSize(36, 36);
    btnShowFilter = MakeBarButton(rctnglLogoTop, "btnShowFilter", QString(), "CornerBtnStyle");
    btnShowFilter->setDefaultAction(actShowFilter);
    btnShowFilter->setFixedHeight(34);

    // The navigation area.
    lytNAV = new QWidget(rctnglTop);
    lytNAV->setObjectName(QStringLiteral("lytNAV"));
    auto* nl = new QVBoxLayout(lytNAV);
    nl->setContentsMargins(20, 0, 20, 0);

    // The sort bar.
    lytSortbar = new QWidget(rctnglTop);
    lytSortbar->setObjectName(QStringLiteral("lytSortbar"));
    auto* sb = new QHBoxLayout(lytSortbar);
    sb->setContentsMargins(20, 4, 20, 5);
    sb->setSpacing(4);
    // Sort icons run 10, 12 … 22, that is 10 plus twice the row. The tags skip 5, so "清晰度" carries
    // 6 and "随便看看" 7. A tag therefore cannot be taken from a button's position in the bar.
    const C sorts[] = {{&btnSortByAddTime, "btnSortByAddTime", "最近添加", 0, 10},
                       {&btnSortByReleaseDate, "btnSortByReleaseDate", "最近上映", 1, 12},
                       {&btnSortByRating, "btnSortByRating", "最高评分", 2, 14},
                       {&btnSortByLastWatch, "btnSortByLastWatch", "最近观看", 3, 16},
                       {&btnSortByFileTime, "btnSortByFileTime", "文件时间", 4, 18},
                       {&btnSortByQuality, "btnSortByQuality", "清晰度", 6, 20},
                       {&btnSortByRandom, "btnSortByRandom", "随便看看", 7, 22}};
    for (const C& so : sorts) {
        *so.b = MakeBarButton(lytSortbar, so.name, QString::fromUtf8(so.text), "SortBtnItemStyle");
        (*so.b)->setProperty("GroupName", QStringLiteral("S1"));
        (*so.b)->setCheckable(true);
        (*so.b)->setFixedHeight(32);
        (*so.b)->setProperty("iconIndex", so.icon);
        ImageList.Apply(*so.b, so.icon, iconSize);
        SetTag(*so.b, so.tag);
        sb->addWidget(*so.b);
    }
    // btnSortAsc is neither checkable nor in group "S1", and gets no icon here. The stretch after
    // it keeps the sort buttons packed to the left.
    btnSortAsc = MakeBarButton(lytSortbar, "btnSortAsc", QStringLiteral("升序/降序"), "CornerBtnStyle");
    btnSortAsc->setFixedHeight(32);
    btnSortAsc->setToolTip(QStringLiteral("升序/降序"));
    sb->addWidget(btnSortAsc);
    sb->addStretch(1);

    // The top bar's height animation.
    fltnmtn1 = new QVariantAnimation(this);
    fltnmtn1->setObjectName(QStringLiteral("fltnmtn1"));
    fltnmtn1->setDuration(300);
    fltnmtn1->setEasingCurve(QEasingCurve::InOutQuad);
}

// The viewport does not fill its background, so the frame's styled background shows through behind
// the posters.
void TMainFrame::BuildListArea()
{
    lstMovieList = new TPosterListView(this);
    lstMovieList->setObjectName(QStringLiteral("lstMovieList"));
    SetStyleLookup(lstMovieList, QStringLiteral("mytransparentlistboxstyle"));
    lstMovieList->viewport()->setAutoFillBackground(false);

    // The load-more bar.
    rtLoadMore = new QWidget(this);
    rtLoadMore->setObjectName(QStringLiteral("rtLoadMore"));
    rtLoadMore->setFixedHeight(30);
    rtLoadMore->setAttribute(Qt::WA_StyledBackground, true);
    auto* rl = new QHBoxLayout(rtLoadMore);
    rl->setContentsMargins(0, 0, 0, 0);
    txtLoadMore = new TClickLabel(rtLoadMore);
    txtLoadMore->setObjectName(QStringLiteral("txtLoadMore"));
    txtLoadMore->setAlignment(Qt::AlignCenter);
    txtLoadMore->setFont(DesignFont(14));
    SetLoadMoreText(QStringLiteral("点击这里加载更多影片条目..."), 0xFF000000);
    rl->addWidget(txtLoadMore);

    // Created with a 100 ms interval but not started. A QTimer repeats unless it is made
    // single-shot, so once started it fires every 100 ms until stopped.
    tmrLoadMore = new QTimer(this);
    tmrLoadMore->setObjectName(QStringLiteral("tmrLoadMore"));
    tmrLoadMore->setInterval(100);
}

// The loading host and every piece inside it are transparent for mouse events, so clicks reach the
// list beneath while the spinner is showing.
void TMainFrame::BuildOverlays()
{
    // The loading animation, over the list.
    lytSubClient = new QWidget(this);
    lytSubClient->setObjectName(QStringLiteral("lytSubClient"));
    lytSubClient->setAttribute(Qt::WA_TransparentForMouseEvents);
    lytLoading = new QWidget(lytSubClient);
    lytLoading->setObjectName(QStringLiteral("lytLoading"));
    lytLoading->setAttribute(Qt::WA_TransparentForMouseEvents);
    rctnglLoading = new TRoundRect(lytLoading, QColor::fromRgba(Palette::LoadingBox), Qt::transparent, 20);
    rctnglLoading->setObjectName(QStringLiteral("rctnglLoading"));
    rctnglLoading->setAttribute(Qt::WA_TransparentForMouseEvents);
    rctnglLoading->setFixedSize(150, 150);
    SkAnimatedImage1 = new TLoadingSpinner(rctnglLoading);
    SkAnimatedImage1->setObjectName(QStringLiteral("SkAnimatedImage1"));
    // Inside the 150 by 150 box, a 60-wide spinner at x 45 sits centred, since (150 − 60) / 2 =
    // 45. The label spans the full width at y 100.
    SkAnimatedImage1->setGeometry(45, 28, 60, 60);
    lbl1 = new QLabel(QStringLiteral("正在加载中..."), rctnglLoading);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setAlignment(Qt::AlignCenter);
    lbl1->setFont(DesignFont(14));
    lbl1->setGeometry(0, 100, 150, 24);

    // The item-count banner.
    lytLoadingDone = new QWidget(this);
    lytLoadingDone->setObjectName(QStringLiteral("lytLoadingDone"));
    lytLoadingDone->setAttribute(Qt::WA_TransparentForMouseEvents);
    lytLoadingDone->resize(228, 33);
    rt2 = new TRoundRect(lytLoadingDone, QColor::fromRgba(Palette::BrandBanner), Qt::transparent, 16);
    rt2->setObjectName(QStringLiteral("rt2"));
    rt2->setAttribute(Qt::WA_TransparentForMouseEvents);
    rt2->setGeometry(0, 0, 228, 33);
    txtItemsCount = new QLabel(QStringLiteral("获取到 0 条影片记录"), rt2);
    txtItemsCount->setObjectName(QStringLiteral("txtItemsCount"));
    txtItemsCount->setAlignment(Qt::AlignCenter);
    txtItemsCount->setFont(DesignFont(14));
    txtItemsCount->setGeometry(0, 0, 228, 33);
    // The opacity effect starts fully opaque. faShowLoadingDone runs 0.0 to 1.0 over 500 ms.
    // faHideLoadingDone_Height gets only its duration here, so its values must be set before each
    // run.
    auto* fade = new QGraphicsOpacityEffect(lytLoadingDone);
    fade->setOpacity(1);
    lytLoadingDone->setGraphicsEffect(fade);
    faShowLoadingDone = new QVariantAnimation(this);
    faShowLoadingDone->setObjectName(QStringLiteral("faShowLoadingDone"));
    faShowLoadingDone->setStartValue(0.0);
    faShowLoadingDone->setEndValue(1.0);
    faShowLoadingDone->setDuration(500);
    faHideLoadingDone_Height = new QVariantAnimation(this);
    faHideLoadingDone_Height->setObjectName(QStringLiteral("faHideLoadingDone_Height"));
    faHideLoadingDone_Height->setDuration(500);
}

void TMainFrame::BuildConnectFailed()
{
    // Hidden from creation; it appears only when ShowConnectFailed shows it.
    lytConnectFailed = new QWidget(this);
    lytConnectFailed->setObjectName(QStringLiteral("lytConnectFailed"));
    lytConnectFailed->hide();
    auto* v = new QVBoxLayout(lytConnectFailed);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(12);
    auto* icon = new QLabel(lytConnectFailed);
    icon->setObjectName(QStringLiteral("imgConnectFailed"));
    // The icon is rendered at the frame's device pixel ratio, so it stays sharp at 64 by 64 on
    // high-DPI screens.
    icon->setPixmap(SvgIcons::Icon(QStringLiteral("wifi-off"), ArgbColor(Palette::TextMuted), QSize(64, 64))
                        .pixmap(QSize(64, 64), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    txtConnectFailed = new QLabel(QStringLiteral("连接服务器失败"), lytConnectFailed);
    txtConnectFailed->setObjectName(QStringLiteral("txtConnectFailed"));
    txtConnectFailed->setFont(DesignFont(20, true));
    txtConnectFailed->setAlignment(Qt::AlignCenter);
    SetTextColor(txtConnectFailed, Palette::TextStrong);
    v->addWidget(txtConnectFailed);
    txtConnectFailedHint = new QLabel(QStringLiteral("无法连接到指定的点播服务器,请检查IP和端口设置是否正确。"), lytConnectFailed);
    txtConnectFailedHint->setObjectName(QStringLiteral("txtConnectFailedHint"));
    txtConnectFailedHint->setFont(DesignFont(14));
    txtConnectFailedHint->setAlignment(Qt::AlignCenter);
    txtConnectFailedHint->setWordWrap(true);
    // A fixed width with word wrap makes a long hint break into lines instead of widening the
    // panel.
    txtConnectFailedHint->setFixedWidth(440);
    SetTextColor(txtConnectFailedHint, Palette::TextMuted);
    v->addWidget(txtConnectFailedHint, 0, Qt::AlignHCenter);
    btnConnectSettings = new QToolButton(lytConnectFailed);
    btnConnectSettings->setObjectName(QStringLiteral("btnConnectSettings"));
    btnConnectSettings->setProperty("styleLookup", QStringLiteral("ColorBtnStyle"));
    btnConnectSettings->setText(QStringLiteral("重新设置服务端选项"));
    btnConnectSettings->setFont(DesignFont(14));
    btnConnectSettings->setCursor(Qt::PointingHandCursor);
    btnConnectSettings->setFixedHeight(37);
    btnConnectSettings->setMinimumWidth(220);
    v->addSpacing(6);
    v->addWidget(btnConnectSettings, 0, Qt::AlignHCenter);
}

// Both hosts start hidden and sit outside the layout, so showing them never pushes the list down.
// Their sizes (405 by 110 and 255 by 206) are those of the panels they will hold.
void TMainFrame::BuildPopupHosts()
{
    // Hosts of the pop-ups, under the top bar (sized to the panels they hold).
    lytPwdEnter = new QWidget(this);
    lytPwdEnter->setObjectName(QStringLiteral("lytPwdEnter"));
    lytPwdEnter->resize(405, 110);
    lytPwdEnter->hide();
    lytMainmenu = new QWidget(this);
    lytMainmenu->setObjectName(QStringLiteral("lytMainmenu"));
    lytMainmenu->resize(255, 206);
    lytMainmenu->hide();
}
