/*
 * Builds the picture area's widgets in code and places them for a given size. SetupDesign creates
 * every layer, the control bar, the hint box, the centre icon, the big play button, the actions
 * and both timers as children of the pane. LayoutDesign then moves and sizes them from the pane's
 * current width and height. SetupDesign must run first, because LayoutDesign dereferences every
 * pointer it sets. Sibling widgets created later stack above earlier ones, so the view lies at the
 * bottom and the big play button, created last, lies over the rest.
 */
#include "uPlayerPaneDesign.h"

#include "AVView.h"
#include "uControls.h"
#include "uLoadingSpinner.h"
#include "uPalette.h"
#include "uTrackBar.h"

#include <QAction>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace {

// Labels made here hold plain text and let mouse events through to what lies beneath, so a caption
// never takes a click or move meant for the picture or the bar.
QLabel* MakeText(QWidget* parent, const char* name, const char* text, int size, quint32 color = 0xFFFFFFFF)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(DesignFont(size));
    l->setTextFormat(Qt::PlainText);
    SetTextColor(l, color);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// A black shadow with zero offset and an 8 px blur rings the widget evenly on every side.
void Glow(QWidget* w)
{
    auto* g = new QGraphicsDropShadowEffect(w);
    g->setColor(QColor(0, 0, 0, 200));
    g->setOffset(0, 0);
    g->setBlurRadius(8);
    w->setGraphicsEffect(g);
}

// A centred layer: a warning or hint icon and a white text with a glow.
QWidget* MakeLayer(QWidget* parent, const char* name, QLabel*& text, const char* textName, const char* caption,
                   const char* icon, int width)
{
    // The layer is always 50 px high. The width passed in is only a starting width: LayoutDesign
    // widens it to the row's size hint when that is larger. The stretches on both sides keep the
    // icon and the text centred.
    auto* lyt = new QWidget(parent);
    lyt->setObjectName(QString::fromLatin1(name));
    lyt->setAttribute(Qt::WA_TransparentForMouseEvents);
    lyt->resize(width, 50);
    auto* row = new QHBoxLayout(lyt);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* img = new QLabel(lyt);
    img->setPixmap(SvgIcons::Pixmap(QString::fromLatin1(icon), Qt::white, QSize(28, 28)));
    img->setFixedSize(28, 28);
    text = MakeText(lyt, textName, caption, 20);
    Glow(text);
    row->addStretch(1);
    row->addWidget(img);
    row->addWidget(text);
    row->addStretch(1);
    // Every layer starts hidden.
    lyt->hide();
    return lyt;
}

// The icon is the smaller side minus 2, so a 22×26 button gets a 20×20 icon. These buttons take no
// keyboard focus. With a null action the button has no default action, and the caller sets its
// icon and tooltip itself.
QToolButton* MakeBarButton(QWidget* parent, const char* name, QAction* action, int w, int h)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("styleLookup", QStringLiteral("PlayerBarBtnStyle"));
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->resize(w, h);
    b->setIconSize(QSize(std::min(w, h) - 2, std::min(w, h) - 2));
    if (action) b->setDefaultAction(action);
    return b;
}

// A null text or hint leaves that property unset. The volume action, for example, gets only its
// icon.
QAction* MakeAction(QWidget* owner, const char* name, const char* text, const char* hint)
{
    auto* a = new QAction(owner);
    a->setObjectName(QString::fromLatin1(name));
    if (text) a->setText(QString::fromUtf8(text));
    if (hint) a->setToolTip(QString::fromUtf8(hint));
    return a;
}

} // namespace

// Sets a 26 px icon from the list and stores the index in the "imageIndex" property, so the icon
// now shown can be read back from the action. The index must be one the list holds.
void TPlayerPaneDesign::SetActionIcon(QAction* action, int index)
{
    action->setIcon(svgcnmglst1.Icon(index, QSize(26, 26)));
    action->setProperty("imageIndex", index);
}

// Call once, before LayoutDesign. The pane tracks the mouse, so move events arrive even without a
// pressed button.
void TPlayerPaneDesign::SetupDesign(QWidget* pane)
{
    pane->setObjectName(QStringLiteral("rtView"));
    pane->resize(1015, 357);
    // With this attribute Qt does not erase the background before painting, so the pane's children
    // must cover it.
    pane->setAttribute(Qt::WA_OpaquePaintEvent);
    pane->setMouseTracking(true);
    const QColor white = Qt::white;
    // The order must match the ii constants in the header. For example, iiPause is 8 and entry 8
    // is "pause-fill", and iiDownload is 14, the last entry. The "x" entries fill indexes that
    // have no constant.
    svgcnmglst1 = TIconList{{QStringLiteral("arrow-left"), white}, {QStringLiteral("play-fill"), white},
                            {QStringLiteral("x"), white},          {QStringLiteral("x"), white},
                            {QStringLiteral("x"), white},          {QStringLiteral("x"), white},
                            {QStringLiteral("x"), white},          {QStringLiteral("maximize"), white},
                            {QStringLiteral("pause-fill"), white}, {QStringLiteral("volume"), white},
                            {QStringLiteral("volume-x"), white},   {QStringLiteral("minimize"), white},
                            {QStringLiteral("settings"), white},   {QStringLiteral("x"), white},
                            {QStringLiteral("download"), white}};

    // The view ignores the mouse, so clicks and moves on the picture reach the pane itself.
    AVView1 = new TAVView(pane);
    AVView1->setObjectName(QStringLiteral("AVView1"));
    AVView1->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The view covers the pane and paints all of it (see the pane), so a new picture
    // repaints nothing beneath it.
    AVView1->setAttribute(Qt::WA_OpaquePaintEvent);

    // The loading layer covers the pane and ignores the mouse. LayoutDesign centres the 120 px
    // spinner inside it.
    lytLoding = new QWidget(pane);
    lytLoding->setObjectName(QStringLiteral("lytLoding"));
    lytLoding->setAttribute(Qt::WA_TransparentForMouseEvents);
    SkAnimatedImage1 = new TLoadingSpinner(lytLoding);
    SkAnimatedImage1->setObjectName(QStringLiteral("SkAnimatedImage1"));
    SkAnimatedImage1->resize(120, 120);
    lytLoding->hide();

    // The three message layers share MakeLayer. The widths 170, 210 and 349 are their starting
    // widths.
    lytStoppedHint = MakeLayer(pane, "lytStoppedHint", txtStoppedHint, "txtStoppedHint", "播放已结束", "check-circle", 170);
    lytPlayError = MakeLayer(pane, "lytPlayError", txtPlayError, "txtPlayError", "无法播放此影片", "alert-triangle", 210);
    lytExternalPlayer = MakeLayer(pane, "lytExternalPlayer", txt40, "txt40", "正在使用外部播放器播放此视频",
                                  "alert-triangle", 349);

    txtFSMovieTitle = MakeText(pane, "txtFSMovieTitle", "全屏影片标题", 18);
    txtFSMovieTitle->setProperty("noTranslate", QStringLiteral("text"));
    txtFSMovieTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    txtFSMovieTitle->setContentsMargins(16, 0, 16, 0);
    txtFSMovieTitle->setProperty("styleLookup", QStringLiteral("FSTitleStyle"));
    txtFSMovieTitle->hide();

    // The label has a fixed 64×24 size, centred text, and starts hidden. LayoutDesign does not
    // place it.
    txtSkipTime = MakeText(pane, "txtSkipTime", "00:00", 15);
    txtSkipTime->setProperty("styleLookup", QStringLiteral("BgLabel"));
    txtSkipTime->setProperty("noTranslate", QStringLiteral("text"));
    txtSkipTime->setAlignment(Qt::AlignCenter);
    txtSkipTime->resize(64, 24);
    txtSkipTime->hide();

    // Actions.
    actPlayBtn = MakeAction(pane, "actPlayBtn", "播放", nullptr);
    actVoiceBtn = MakeAction(pane, "actVoiceBtn", nullptr, nullptr);
    actFullScreen = MakeAction(pane, "actFullScreen", "全屏", "全屏/返回");
    actSettings = MakeAction(pane, "actSettings", "设置", "设置");
    actCustomPlayer = MakeAction(pane, "actCustomPlayer", "使用第三方播放器播放视频", nullptr);
    // actCustomPlayer gets no icon here, and the voice action starts on the volume icon rather
    // than the muted one.
    SetActionIcon(actPlayBtn, iiPlay);
    SetActionIcon(actVoiceBtn, iiVolume);
    SetActionIcon(actFullScreen, iiMaximize);
    SetActionIcon(actSettings, iiSettings);

    // The control bar.
    lytBtnBar = new TRoundRect(pane, Qt::black, Qt::transparent, 5);
    // The bar tracks the mouse, so moves over it arrive without a pressed button.
    lytBtnBar->setObjectName(QStringLiteral("lytBtnBar"));
    lytBtnBar->setMouseTracking(true);
    tbPlayProgress = new TTrackBar(lytBtnBar);
    tbPlayProgress->setObjectName(QStringLiteral("tbPlayProgress"));
    tbPlayProgress->SetColors(ArgbColor(Palette::PlayerTrack), ArgbColor(Palette::PlayerAccent),
                              ArgbColor(Palette::PlayerAccent));
    tbPlayProgress->SetTrackHeight(3);
    // A maximum of 0 gives the progress bar an empty range.
    tbPlayProgress->SetMax(0);
    btnPlayBtn = MakeBarButton(lytBtnBar, "btnPlayBtn", actPlayBtn, 24, 24);
    btnVoice = MakeBarButton(lytBtnBar, "btnVoice", actVoiceBtn, 22, 22);
    tbVolume = new TTrackBar(lytBtnBar);
    tbVolume->setObjectName(QStringLiteral("tbVolume"));
    tbVolume->SetColors(ArgbColor(Palette::PlayerTrack), Qt::white, Qt::white);
    // The volume bar can be dragged from any point of its track. Its range is 0 to 100, and it
    // starts full.
    tbVolume->SetDragFromTrack(true);
    tbVolume->SetMax(100);
    tbVolume->SetValue(100);
    tbVolume->resize(64, 12);
    txtProgress = MakeText(lytBtnBar, "txtProgress", "00:00:00 / 00:00:00", 16);
    txtProgress->setProperty("noTranslate", QStringLiteral("text"));
    txtCustomPlayer = new TClickLabel(lytBtnBar);
    txtCustomPlayer->setObjectName(QStringLiteral("txtCustomPlayer"));
    txtCustomPlayer->setText(QString::fromUtf8("使用第三方播放器播放视频"));
    txtCustomPlayer->setFont(DesignFont(14));
    txtCustomPlayer->setProperty("styleLookup", QStringLiteral("PlayerSideLink"));
    // The download button has no action. Its 22 px icon is applied straight from the list, and its
    // tooltip is set by hand.
    btnDownload = MakeBarButton(lytBtnBar, "btnDownload", nullptr, 26, 24);
    btnDownload->setToolTip(QString::fromUtf8("离线下载"));
    svgcnmglst1.Apply(btnDownload, iiDownload, QSize(22, 22));
    btnSettings = MakeBarButton(lytBtnBar, "btnSettings", actSettings, 22, 22);
    btnFullScreen = MakeBarButton(lytBtnBar, "btnFullScreen", actFullScreen, 22, 26);

    // The hint box.
    lytVolumeHint = new TRoundRect(pane, ArgbColor(Palette::PlayerHintBox), Qt::transparent, 10);
    // The hint box ignores the mouse and has a fixed place in the pane, which LayoutDesign never
    // changes.
    lytVolumeHint->setObjectName(QStringLiteral("lytVolumeHint"));
    lytVolumeHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    lytVolumeHint->setGeometry(48, 148, 199, 61);
    tbVolumeHint = new TTrackBar(lytVolumeHint);
    tbVolumeHint->setObjectName(QStringLiteral("tbVolumeHint"));
    tbVolumeHint->SetColors(ArgbColor(Palette::PlayerTrack), ArgbColor(Palette::PlayerHintBar), Qt::transparent);
    // With no thumb and no mouse input, this bar only shows a level.
    tbVolumeHint->SetThumbVisible(false);
    tbVolumeHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    tbVolumeHint->setGeometry(10, 36, 179, 12);
    txtVolumeHint = MakeText(lytVolumeHint, "txtVolumeHint", "音量/进度", 13);
    txtVolumeHint->setGeometry(10, 8, 179, 22);
    lytVolumeHint->hide();

    // The centre icon and the big play button.
    crclPlayBtn = new TRoundRect(pane, ArgbColor(Palette::PlayerCentreIcon), Qt::transparent, 20);
    // A 40 px box with corner radius 20 draws a circle. The play and pause images lie on top of
    // each other in it.
    crclPlayBtn->setObjectName(QStringLiteral("crclPlayBtn"));
    crclPlayBtn->setAttribute(Qt::WA_TransparentForMouseEvents);
    crclPlayBtn->resize(40, 40);
    imgPlay = new QLabel(crclPlayBtn);
    imgPlay->setObjectName(QStringLiteral("imgPlay"));
    imgPause = new QLabel(crclPlayBtn);
    imgPause->setObjectName(QStringLiteral("imgPause"));
    for (QLabel* l : {imgPlay, imgPause}) {
        l->setAlignment(Qt::AlignCenter);
        l->setScaledContents(true);
    }
    imgPlay->setPixmap(svgcnmglst1.Pixmap(iiPlay, QSize(40, 40)));
    imgPause->setPixmap(svgcnmglst1.Pixmap(iiPause, QSize(40, 40)));
    crclPlayBtn->hide();

    // The big play button is 128 px with a 64 px icon. It records its icon index in "imageIndex",
    // as SetActionIcon does for actions.
    btnPlayMaxBtn = new QToolButton(pane);
    btnPlayMaxBtn->setObjectName(QStringLiteral("btnPlayMaxBtn"));
    btnPlayMaxBtn->setProperty("styleLookup", QStringLiteral("TransparentMaxBtnStyle"));
    btnPlayMaxBtn->setFocusPolicy(Qt::NoFocus);
    btnPlayMaxBtn->setCursor(Qt::PointingHandCursor);
    btnPlayMaxBtn->resize(128, 128);
    btnPlayMaxBtn->setIconSize(QSize(64, 64));
    btnPlayMaxBtn->setIcon(svgcnmglst1.Icon(iiPlay, QSize(64, 64)));
    btnPlayMaxBtn->setProperty("imageIndex", iiPlay);

    // Both timers are created but not started. They fire every 100 ms and every 500 ms.
    tmrUpdate = new QTimer(pane);
    tmrUpdate->setObjectName(QStringLiteral("tmrUpdate"));
    tmrUpdate->setInterval(UpdateIntervalMs);
    tmr1 = new QTimer(pane);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(FullScreenIntervalMs);
}

// Right-hand bar items are placed from the right edge so they follow a resize. For w = 1015: full
// screen at x 977, settings at 943, download at 905.
void TPlayerPaneDesign::LayoutDesign(QWidget* pane)
{
    const int w = pane->width(), h = pane->height();
    AVView1->setGeometry(0, 0, w, h);
    lytLoding->setGeometry(0, 0, w, h);
    SkAnimatedImage1->move((w - 120) / 2, (h - 120) / 2);
    for (QWidget* l : {lytStoppedHint, lytPlayError, lytExternalPlayer}) {
        // A layer keeps its width unless its size hint is wider, and it is centred with its fixed
        // 50 px height. For w = 1015 and width 210, x = 402.
        const int lw = std::max(l->width(), l->sizeHint().width());
        l->setGeometry((w - lw) / 2, (h - 50) / 2, lw, 50);
    }
    // A negative y is kept, so a title moved partly above the pane is not snapped back. Any other
    // y becomes 0.
    txtFSMovieTitle->setGeometry(0, txtFSMovieTitle->y() < 0 ? txtFSMovieTitle->y() : 0, w, TitleHeight);

    // The bar spans the bottom 56 px, and the progress bar spans the bar's top 13 px.
    lytBtnBar->setGeometry(0, h - BarHeight, w, BarHeight);
    tbPlayProgress->setGeometry(0, 0, w, 13);
    btnPlayBtn->move(19, 19);
    btnVoice->move(59, 21);
    tbVolume->move(88, 23);
    // This resize to 64×20 replaces the 64×12 given in SetupDesign.
    tbVolume->resize(64, 20);
    txtProgress->setGeometry(160, 18, 200, 24);
    btnFullScreen->move(w - 38, 16);
    btnSettings->move(w - 72, 18);
    btnDownload->move(w - 110, 18);
    // The link ends at w − 122, left of the download button, and takes its size hint's width.
    const int cw = txtCustomPlayer->sizeHint().width();
    txtCustomPlayer->setGeometry(w - 122 - cw, 18, cw, 24);

    btnPlayMaxBtn->move((w - 128) / 2, (h - 128) / 2);
    // The centre icon is centred by its own size. Each image gets half its width, so 40 px gives
    // 20 px images at (10, 10).
    crclPlayBtn->move((w - crclPlayBtn->width()) / 2, (h - crclPlayBtn->height()) / 2);
    for (QLabel* l : {imgPlay, imgPause}) {
        const int s = crclPlayBtn->width() / 2;
        l->setGeometry((crclPlayBtn->width() - s) / 2, (crclPlayBtn->height() - s) / 2, s, s);
    }
}
