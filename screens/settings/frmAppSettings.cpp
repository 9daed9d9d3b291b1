/*
 * Builds and runs the settings page: a header with close and save, server and port fields with a
 * language choice and a connection test, and a scrollable about band. The page is placed by hand
 * at a 493-pixel design width, and LayoutFields and resizeEvent adjust it later. DoShow loads the
 * saved server settings while FLockUI keeps that load from counting as an edit. Edits set
 * FUnSaved, which the close paths turn into a save question. The connection test runs in pool
 * tasks that reach the page only through a QPointer and main-thread steps; FTestTasks counts them
 * so DoFree can wait.
 */
#include "frmAppSettings.h"

#include "dbRESTAPI.h"
#include "uControls.h"
#include "uPalette.h"
#include "uDialog.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uQLog.h"
#include "uTaskPool.h"
#include "uToast.h"
#include "uUrlOpen.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// How long, in milliseconds, a test's end step waits for the checks before it gives the controls
// back. It is atomic because each test reads it once when it starts.
std::atomic<int> TAppSettingsFrame::TestWaitMs{60000};

namespace {

// The maker's material of the about band (texts of the dictionary where there is one).
const char* const kStatement =
    "    本软件为免费软件，可以远程播放Tarvex软件中已添加的影片，因此需要先安装Tarvex软件才能使用！此软件提供定制服务，"
    "如有需要可以与我们联系；另外如果你在使用此软件的时候，发现了什么问题、建议或者项目合作，也欢迎您来私信或者留言告诉我们！";
const char* const kWebHome = "https://tarvex.example.com/";
const char* const kWebSupport = "https://tarvex.example.com/feedback";
const char* const kQQGroup = "tarvex.example.com/qq";
const char* const kWeChat = "TarvexApp";

// Every plain label of the page is made here with its object name, design font and colour. The
// default colour is a dark grey.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int px, quint32 color = 0xFF282828)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setText(text);
    l->setFont(DesignFont(px));
    SetTextColor(l, color);
    return l;
}

// A host name (letters, digits and hyphens in dot-separated labels) or a dotted IPv4
// address: nothing that could change the structure of the URLs built from it.
bool IsValidServerName(const QString& s)
{
    // 253 characters is the longest host name accepted; an empty text is refused before any
    // pattern runs.
    if (s.isEmpty() || s.size() > 253) return false;
    // A dotted IPv4 address is accepted at once; host names go through the label checks below.
    if (IsIPAddress(s)) return true;
    // Each label is 1 to 63 characters, starts and ends with a letter or digit, and has hyphens
    // only inside. "my-host" passes; "-host" and "host-" fail.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    // A trailing dot or two dots in a row give an empty part, which the label pattern refuses.
    const QStringList parts = s.split(QLatin1Char('.'));
    for (const QString& p : parts)
        if (!label.match(p).hasMatch()) return false;
    // All-numeric names are IPv4 attempts that IsIPAddress refused.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    return !numeric.match(s).hasMatch();
}

// A button that shows an action's text and state and runs it (its texts are the
// action's, so they are not translated on their own).
void BindToAction(QPushButton* button, QAction* action)
{
    button->setProperty("noTranslate", QStringLiteral("text"));
    auto sync = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
    };
    // Synced now and again on every change of the action, so each button bound to the test action
    // follows its enabled state and its "testing" text.
    sync();
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

bool IsValidPort(const QString& s)
{
    // At most five characters, all ASCII digits, then a value of 1 to 65535. "0" and "65536" fail,
    // and "08080" passes as 8080.
    if (s.isEmpty() || s.size() > 5) return false;
    for (QChar c : s)
        if (!c.isDigit() || c.unicode() > 127) return false;
    const int v = s.toInt();
    return v >= 1 && v <= 65535;
}

} // namespace

// Index 0, and any index not listed, gives "auto". Indices 1 to 3 follow the order of the combo
// box items built in BuildLangSelector.
QString LangCodeOfIndex(int index)
{
    switch (index) {
    case 1: return QStringLiteral("zh-CN");
    case 2: return QStringLiteral("zh-TW");
    case 3: return QStringLiteral("en");
    default: return QStringLiteral("auto");
    }
}

int LangIndexOfSetting(const QString& setting)
{
    // Compared case-insensitively, so "ZH-cn" selects index 1. Any other setting, the empty one
    // included, selects index 0, the inverse of LangCodeOfIndex.
    if (setting.compare(QLatin1String("zh-CN"), Qt::CaseInsensitive) == 0) return 1;
    if (setting.compare(QLatin1String("zh-TW"), Qt::CaseInsensitive) == 0) return 2;
    if (setting.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) return 3;
    return 0;
}

// The image list's order is its index. BuildHeader's close button takes index 7, the white left
// arrow, and SetGlyph picks among these same entries by index.
TAppSettingsFrame::TAppSettingsFrame(QWidget* parent)
    : TFrame(parent),
      ImageList{{QStringLiteral("wifi"), ArgbColor(0xFF4FA053)},      {QStringLiteral("wifi-off"), ArgbColor(0xFFD65745)},
                {QStringLiteral("bx_wifi-0"), ArgbColor(0xFF4FA053)}, {QStringLiteral("bx_wifi-1"), ArgbColor(0xFF4FA053)},
                {QStringLiteral("bx_wifi-2"), ArgbColor(0xFF4FA053)}, {QStringLiteral("bx_wifi"), ArgbColor(0xFF4FA053)},
                {QStringLiteral("Item 0"), ArgbColor(0xFF8A8D93)},    {QStringLiteral("arrow-left"), QColor(Qt::white)},
                {QStringLiteral("save"), QColor(Qt::white)}}
{
    setObjectName(QStringLiteral("AppSettingsFrame"));
    setAttribute(Qt::WA_StyledBackground);
    // The design size. resizeEvent later stretches the bars and the about band to the size the
    // dialog gives.
    resize(493, 750);
    BuildHeader();
    BuildUpperArea();
    BuildAboutBand();
}

void TAppSettingsFrame::BuildHeader()
{
    rt2 = new TRoundRect(this, ArgbColor(Palette::Brand), Qt::transparent, 0);
    rt2->setObjectName(QStringLiteral("rt2"));
    rt2->setGeometry(0, 0, 493, 30);

    txt1 = MakeLabel(rt2, "txt1", QString::fromUtf8("选项设置"), 14, 0xFFFFFFFF);
    txt1->setAlignment(Qt::AlignCenter);
    txt1->setGeometry(0, 0, 493, 30);
    txt1->setAttribute(Qt::WA_TransparentForMouseEvents);

    btnClose = new QToolButton(rt2);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setProperty("styleLookup", QStringLiteral("TransparentBtnStyle"));
    btnClose->setToolTip(QString::fromUtf8("退出选项设置"));
    btnClose->setCursor(Qt::PointingHandCursor);
    // Index 7 of the image list, the left arrow, drawn at 18 by 18.
    ImageList.Apply(btnClose, 7, QSize(18, 18));
    btnClose->setGeometry(4, 2, 25, 26);
    connect(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(btnClose); });

    btnDone = new QToolButton(rt2);
    btnDone->setObjectName(QStringLiteral("btnDone"));
    btnDone->setProperty("styleLookup", QStringLiteral("TextBtnStyle"));
    btnDone->setText(QString::fromUtf8("保存"));
    btnDone->setToolTip(QString::fromUtf8("保存选项设置"));
    btnDone->setFont(DesignFont(14));
    btnDone->setCursor(Qt::PointingHandCursor);
    // Right-aligned in the 493-pixel bar with a 4-pixel margin: x = 493 - 59 - 4 = 430.
    btnDone->setGeometry(493 - 59 - 4, 2, 59, 26);
    connect(btnDone, &QToolButton::clicked, this, [this] { btnDoneClick(btnDone); });
}

void TAppSettingsFrame::BuildUpperArea()
{
    lyt1 = new QWidget(this);
    lyt1->setObjectName(QStringLiteral("lyt1"));
    lyt1->setGeometry(0, 30, 493, 193);

    lyt3 = new QWidget(lyt1);
    lyt3->setObjectName(QStringLiteral("lyt3"));
    lyt3->setGeometry(0, 0, 493, 193);
    // lyt3 covers the whole upper area only to hold the state picture. Passing mouse events
    // through keeps the fields and buttons under it usable.
    lyt3->setAttribute(Qt::WA_TransparentForMouseEvents);

    txt2 = MakeLabel(lyt1, "txt2", QString::fromUtf8("远程IP："), 14);
    txt2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    txt2->setGeometry(23, 15, 81, 35);

    edtServerIP = new QLineEdit(lyt1);
    edtServerIP->setObjectName(QStringLiteral("edtServerIP"));
    edtServerIP->setProperty("styleLookup", QStringLiteral("NormalEditStyle"));
    edtServerIP->setProperty("noTranslate", QStringLiteral("text"));
    edtServerIP->setPlaceholderText(QStringLiteral("192.168.1.100"));
    edtServerIP->setFont(DesignFont(14));
    edtServerIP->setGeometry(104, 16, 244, 35);
    connect(edtServerIP, &QLineEdit::textChanged, this, [this] { edtServerIPChange(edtServerIP); });

    txt3 = MakeLabel(lyt1, "txt3", QString::fromUtf8("远程端口："), 14);
    txt3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    txt3->setGeometry(23, 68, 81, 35);

    edtServerPort = new QLineEdit(lyt1);
    edtServerPort->setObjectName(QStringLiteral("edtServerPort"));
    edtServerPort->setProperty("styleLookup", QStringLiteral("NormalEditStyle"));
    edtServerPort->setProperty("noTranslate", QStringLiteral("text"));
    // The default holds both ports, API first and HLS second, in the "a,b" form that CheckInputs
    // splits. It is set before the change handler is connected, so it does not mark the page
    // unsaved.
    edtServerPort->setText(QStringLiteral("5280,5281"));
    edtServerPort->setPlaceholderText(QString::fromUtf8("默认端口：5280,5281"));
    edtServerPort->setFont(DesignFont(14));
    edtServerPort->setGeometry(104, 68, 244, 35);
    // Both fields share one change handler, which marks the page unsaved.
    connect(edtServerPort, &QLineEdit::textChanged, this, [this] { edtServerIPChange(edtServerPort); });

    actTestConnect = new QAction(QString::fromUtf8("测试连接"), this);
    actTestConnect->setObjectName(QStringLiteral("actTestConnect"));
    connect(actTestConnect, &QAction::triggered, this, [this] { actTestConnectExecute(actTestConnect); });

    btnTestConnect = new QPushButton(lyt1);
    btnTestConnect->setObjectName(QStringLiteral("btnTestConnect"));
    btnTestConnect->setProperty("styleLookup", QStringLiteral("ColorBtnStyle"));
    // The button's text and enabled state come from the action, so disabling the action during a
    // test disables both test buttons.
    BindToAction(btnTestConnect, actTestConnect);
    btnTestConnect->setFont(DesignFont(14));
    btnTestConnect->setCursor(Qt::PointingHandCursor);
    btnTestConnect->setGeometry(104, 139, 244, 37);

    // Shows the connected message and picture until a test says otherwise.
    txtTestMsg = MakeLabel(lyt1, "txtTestMsg", QString::fromUtf8("网络连接正常"), 13, clConnected);
    txtTestMsg->setAlignment(Qt::AlignCenter);
    txtTestMsg->setWordWrap(true);
    txtTestMsg->setGeometry(350, 139, 135, 37);

    glyphConnectState = new TPictureBox(lyt3);
    glyphConnectState->setObjectName(QStringLiteral("glyphConnectState"));
    glyphConnectState->setGeometry(366, 13, 103, 89);
    SetGlyph(iiConnected);

    // Pulses the state picture's opacity while a test runs. The result step stops it and sets the
    // opacity back to full.
    fa1 = new QPropertyAnimation(glyphConnectState, "opacity", this);
    fa1->setObjectName(QStringLiteral("fa1"));
    // 1.0 -> 0.1 in 1 s and back, looping.
    fa1->setDuration(2000);
    fa1->setKeyValueAt(0.0, 1.0);
    fa1->setKeyValueAt(0.5, 0.1);
    fa1->setKeyValueAt(1.0, 1.0);
    fa1->setLoopCount(-1);

    // The "_tv" buttons form a second row at the same height as the test button; DoCreate hides
    // all three.
    btnTestConnect_tv = new QPushButton(lyt1);
    btnTestConnect_tv->setObjectName(QStringLiteral("btnTestConnect_tv"));
    btnTestConnect_tv->setProperty("styleLookup", QStringLiteral("ColorBtnStyle"));
    BindToAction(btnTestConnect_tv, actTestConnect);
    btnTestConnect_tv->setGeometry(23, 139, 98, 37);

    btnDone_tv = new QPushButton(QString::fromUtf8("保存"), lyt1);
    btnDone_tv->setObjectName(QStringLiteral("btnDone_tv"));
    btnDone_tv->setProperty("styleLookup", QStringLiteral("ColorBtnStyle"));
    btnDone_tv->setGeometry(162, 139, 73, 37);
    connect(btnDone_tv, &QPushButton::clicked, this, [this] { btnDone_tvClick(btnDone_tv); });

    btnClose_tv = new QPushButton(QString::fromUtf8("返回"), lyt1);
    btnClose_tv->setObjectName(QStringLiteral("btnClose_tv"));
    btnClose_tv->setProperty("styleLookup", QStringLiteral("ColorBtnStyle"));
    btnClose_tv->setGeometry(275, 139, 73, 37);
    connect(btnClose_tv, &QPushButton::clicked, this, [this] { btnClose_tvClick(btnClose_tv); });

    // Raised again so the state picture stays above the fields and buttons created after lyt3.
    lyt3->raise();
}

void TAppSettingsFrame::BuildAboutBand()
{
    rt3 = new TRoundRect(this, ArgbColor(Palette::Brand), Qt::transparent, 0);
    rt3->setObjectName(QStringLiteral("rt3"));
    // The about bar sits right below the 30-pixel header and the 193-pixel upper area.
    rt3->setGeometry(0, 30 + 193, 493, 30);
    QLabel* about = MakeLabel(rt3, "txtAbout", QString::fromUtf8("关于"), 14, 0xFFFFFFFF);
    about->setAlignment(Qt::AlignCenter);
    about->setGeometry(0, 0, 493, 30);

    vsBox1 = new QScrollArea(this);
    vsBox1->setObjectName(QStringLiteral("vsBox1"));
    vsBox1->setWidgetResizable(true);
    vsBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area fills the rest of the 750-pixel design height: 750 - 253 = 497 pixels.
    vsBox1->setGeometry(0, 30 + 193 + 30, 493, 750 - (30 + 193 + 30));

    // Made without a parent; setWidget at the end hands it to the scroll area, and widgetResizable
    // keeps its width to the view.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("vsBox1Content"));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(23, 16, 23, 20);
    v->setSpacing(8);

    // Logo, title and version.
    auto* head = new QHBoxLayout;
    head->setSpacing(16);
    rtLogo = new TPictureBox(content);
    rtLogo->setObjectName(QStringLiteral("rtLogo"));
    rtLogo->setFixedSize(80, 80);
    rtLogo->SetPicture(SvgIcons::Pixmap(QStringLiteral("logo"), ArgbColor(Palette::Brand), QSize(80, 80)));
    head->addWidget(rtLogo);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->setAlignment(Qt::AlignVCenter);
    QLabel* title = MakeLabel(content, "txtProductTitle", QString::fromUtf8("Tarvex - 点播端"), 18);
    title->setFont(DesignFont(18, true));
    titles->addWidget(title);
    QLabel* ver = MakeLabel(content, "txtVersion", QStringLiteral("Ver: 1.9"), 13, 0xFF999999);
    ver->setProperty("noTranslate", true);
    titles->addWidget(ver);
    head->addLayout(titles, 1);
    v->addLayout(head);
    v->addSpacing(6);

    QLabel* stmtHead = MakeLabel(content, "txtStatementCaption", QString::fromUtf8("声明："), 14);
    stmtHead->setFont(DesignFont(14, true));
    v->addWidget(stmtHead);
    QLabel* stmt = MakeLabel(content, "txtStatement", QString::fromUtf8(kStatement), 13, 0xFF555555);
    stmt->setWordWrap(true);
    v->addWidget(stmt);
    v->addSpacing(6);

    QLabel* contactHead = MakeLabel(content, "txtContactCaption", QString::fromUtf8("联系方式："), 14);
    contactHead->setFont(DesignFont(14, true));
    v->addWidget(contactHead);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // Puts a caption in column 0 and its value in column 1. Column 1 stretches, so long links get
    // the spare width.
    auto addRow = [&](int row, const char* name, const char* caption, QWidget* value) {
        QLabel* c = MakeLabel(content, name, QString::fromUtf8(caption), 13, 0xFF555555);
        grid->addWidget(c, row, 0);
        grid->addWidget(value, row, 1);
    };
    txtWebHome = new TClickLabel(content);
    txtWebHome->setObjectName(QStringLiteral("txtWebHome"));
    txtWebHome->setText(QString::fromLatin1(kWebHome));
    txtWebHome->setProperty("noTranslate", true);
    txtWebHome->setFont(DesignFont(13));
    SetTextColor(txtWebHome, Palette::Link);
    // Both link labels go to the same handler, which opens the clicked label's own text.
    connect(txtWebHome, &TClickLabel::clicked, this, [this] { txtWebHomeClick(txtWebHome); });
    txtWebSupport = new TClickLabel(content);
    txtWebSupport->setObjectName(QStringLiteral("txtWebSupport"));
    txtWebSupport->setText(QString::fromLatin1(kWebSupport));
    txtWebSupport->setProperty("noTranslate", true);
    txtWebSupport->setFont(DesignFont(13));
    SetTextColor(txtWebSupport, Palette::Link);
    connect(txtWebSupport, &TClickLabel::clicked, this, [this] { txtWebHomeClick(txtWebSupport); });
    QLabel* qq = MakeLabel(content, "txtQQGroup", QString::fromLatin1(kQQGroup), 13, 0xFFEA3323);
    qq->setProperty("noTranslate", true);
    // Plain text that can be selected and copied; it is not opened.
    qq->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QLabel* wx = MakeLabel(content, "txtWeChat", QString::fromLatin1(kWeChat), 13, 0xFFEA3323);
    wx->setProperty("noTranslate", true);
    wx->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addRow(0, "txtWebHomeCaption", "官方网站:", txtWebHome);
    addRow(1, "txtWebSupportCaption", "反馈问题:", txtWebSupport);
    addRow(2, "txtQQGroupCaption", "QQ群:", qq);
    addRow(3, "txtWeChatCaption", "微信号:", wx);
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);
    v->addSpacing(10);

    // The two scan pictures with their captions.
    auto* codes = new QHBoxLayout;
    codes->setSpacing(40);
    codes->addStretch();
    // Each code is a 100 by 100 picture over a caption fixed at 160 pixels and centred. The
    // stretches on both sides centre the pair in the band.
    auto addCode = [&](const char* name, const char* caption) {
        auto* col = new QVBoxLayout;
        col->setSpacing(4);
        auto* pic = new TPictureBox(content);
        pic->setObjectName(QString::fromLatin1(name));
        pic->setFixedSize(100, 100);
        pic->SetPicture(SvgIcons::Pixmap(QStringLiteral("qr"), QColor(0x20, 0x20, 0x20), QSize(100, 100)));
        col->addWidget(pic, 0, Qt::AlignHCenter);
        QLabel* cap = MakeLabel(content, (QByteArray(name) + "Caption").constData(), QString::fromUtf8(caption), 12,
                                0xFF555555);
        cap->setAlignment(Qt::AlignHCenter);
        cap->setWordWrap(true);
        cap->setFixedWidth(160);
        col->addWidget(cap, 0, Qt::AlignHCenter);
        codes->addLayout(col);
    };
    addCode("imgQQCode", "扫二维码加 QQ 好友");
    addCode("imgWeChatCode", "扫二维码加 微信 好友");
    codes->addStretch();
    v->addLayout(codes);
    // The large stretch keeps the content at the top when the band is taller than the content.
    v->addStretch(100);
    vsBox1->setWidget(content);
}

// ---------------------------------------------------------------- hooks

void TAppSettingsFrame::DoCreate()
{
    TFrame::DoCreate();
    // The page's toasts rise from its foot, clear of the server fields at its top that
    // they are mostly about.
    FToastManager = new TToastManager(this);
    // The language row is built here, after the constructor has made lyt1 and lyt3.
    BuildLangSelector();
    FUnSaved = false;
    FLockUI = false;
    FSettingsChanged = false;
    // The second row is hidden; the header's buttons and the wide test button serve instead.
    btnClose_tv->setVisible(false);
    btnDone_tv->setVisible(false);
    btnTestConnect_tv->setVisible(false);
}

void TAppSettingsFrame::DoShow()
{
    TFrame::DoShow();
    // Texts are translated before LayoutFields measures the captions, so the caption column fits
    // the translation.
    TranslateControlTree(this);
    RetranslateLangItems();
    LayoutFields();
    // Loaded after layout and translation, so each showing of the page starts from the saved
    // values with nothing marked unsaved.
    LoadSettings();
    // Shown on every showing while the saved server is blank, not only after a failed save.
    if (ProSettings()->HLS()->Server().trimmed().isEmpty())
        ToastErrorMsg(TranslateText(QString::fromUtf8("必须设置远程IP和端口才能使用点播功能！")));
    edtServerIP->setFocus(Qt::OtherFocusReason);
    // Again once the dialog that shows the page has placed its own first focus.
    QPointer<QLineEdit> edit(edtServerIP);
    QMetaObject::invokeMethod(
        this, [edit] { if (edit && edit->isEnabled()) edit->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

void TAppSettingsFrame::LayoutFields()
{
    // The captions of the three fields share one column; longer translations widen it
    // and the fields give way, their right edge staying in place.
    int captionWidth = 81;
    // Example: a caption measuring 120 pixels gives a 124-pixel column, fields starting at x = 147
    // and 348 - 147 = 201 pixels wide. The column never goes below 81 or above 140 pixels.
    for (QLabel* l : {txt2, txt3, txtLang})
        if (l) captionWidth = qMax(captionWidth, l->fontMetrics().horizontalAdvance(l->text()) + 4);
    captionWidth = qMin(captionWidth, 140);
    const int left = 23 + captionWidth;
    const int right = 348;
    txt2->setGeometry(23, 15, captionWidth, 35);
    txt3->setGeometry(23, 68, captionWidth, 35);
    if (txtLang) txtLang->setGeometry(23, 108, captionWidth, 32);
    edtServerIP->setGeometry(left, 16, right - left, 35);
    edtServerPort->setGeometry(left, 68, right - left, 35);
    if (cbLang) cbLang->setGeometry(left, 105, right - left, 32);
    // The test button follows the field column, so it stays aligned with the fields above it.
    btnTestConnect->setGeometry(left, 139, right - left, 37);
}

void TAppSettingsFrame::resizeEvent(QResizeEvent* e)
{
    TFrame::resizeEvent(e);
    // The about band takes whatever height the dialog gives the page.
    const int top = 30 + 193 + 30;
    // qMax keeps the scroll area's height at 0 when the page is shorter than the fixed top part.
    vsBox1->setGeometry(0, top, width(), qMax(0, height() - top));
    rt2->setGeometry(0, 0, width(), 30);
    rt3->setGeometry(0, 30 + 193, width(), 30);
}

void TAppSettingsFrame::DoFree()
{
    // A test under way ends before the page goes: its request is cancelled, and the
    // page's steps it still hands to the main thread find the page gone.
    if (FTestTasks->load() > 0) {
        if (RESTAPIDataModule) RESTAPIDataModule->RReqTestConnect->Cancel();
        const auto tasks = FTestTasks;
        // The condition reads a copy of the shared counter, which the tasks lower through their
        // own copies as they end.
        WaitOnMain([tasks] { return tasks->load() == 0; }, -1);
    }
    // Deleted here, before the base class frees the page, and nulled so ToastErrorMsg skips the
    // toast afterwards.
    delete FToastManager;
    FToastManager = nullptr;
    TFrame::DoFree();
}

void TAppSettingsFrame::BuildLangSelector()
{
    txtLang = MakeLabel(lyt1, "txtLang", QString::fromUtf8("语言"), 14);
    txtLang->setGeometry(23, 108, 81, 32);
    txtLang->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    txtLang->show();

    cbLang = new QComboBox(lyt1);
    cbLang->setObjectName(QStringLiteral("cbLang"));
    cbLang->setFont(DesignFont(14));
    cbLang->setGeometry(104, 105, 244, 32);
    cbLang->addItem(TranslateText(QString::fromUtf8("跟随管理端")));
    cbLang->addItem(AppLanguageName(alSimplified));
    cbLang->addItem(AppLanguageName(alTraditional));
    cbLang->addItem(AppLanguageName(alEnglish));
    // The saved setting is selected before the change handler is connected, so this selection
    // writes nothing back.
    cbLang->setCurrentIndex(LangIndexOfSetting(GetLanguageSetting()));
    cbLang->show();
    lyt3->raise();
    // Only now, so that building the choice changes nothing.
    connect(cbLang, &QComboBox::currentIndexChanged, this, [this] { cbLangChange(cbLang); });
    // A language change retranslates the first choice and lays the fields out again, as caption
    // widths may change.
    AddLangChangedEvent(this, [this] {
        RetranslateLangItems();
        LayoutFields();
    });
}

void TAppSettingsFrame::RetranslateLangItems()
{
    // Only the first choice is a translated text; the other three come from AppLanguageName.
    if (cbLang) cbLang->setItemText(0, TranslateText(QString::fromUtf8("跟随管理端")));
}

void TAppSettingsFrame::cbLangChange(QObject*)
{
    ChangeLanguageSetting(LangCodeOfIndex(cbLang->currentIndex()));
}

// ---------------------------------------------------------------- settings

void TAppSettingsFrame::LoadSettings()
{
    // Setting the field texts fires textChanged; with FLockUI set, the change handler leaves
    // FUnSaved alone.
    FLockUI = true;
    try {
        TProSettings_HLS* hls = ProSettings()->HLS();
        // Clears the settings' changed mark; only a successful save sets it again.
        hls->SetChanged(false);
        edtServerIP->setText(hls->Server());
        // Shown in the same "api,hls" form that CheckInputs and SaveSettings split.
        edtServerPort->setText(hls->Port_API() + QLatin1Char(',') + hls->Port_HLS());
    } catch (...) {
        // The lock is lifted on failure too, or later edits would never mark the page unsaved.
        FLockUI = false;
        throw;
    }
    FLockUI = false;
}

void TAppSettingsFrame::ToastErrorMsg(const QString& text)
{
    // Logged even when there is no toast manager yet, or no longer one.
    PostLog(llError, text);
    if (FToastManager) FToastManager->Toast(text);
}

bool TAppSettingsFrame::CheckInputs()
{
    const QString server = edtServerIP->text().trimmed();
    const QString ports = edtServerPort->text().trimmed();
    // The checks run in order, from empty server to empty ports to port format to server name. The
    // first failure toasts and focuses the field it is about.
    if (server.isEmpty()) {
        ToastErrorMsg(TranslateText(QString::fromUtf8("需要填入远程IP地址！")));
        edtServerIP->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (ports.isEmpty()) {
        ToastErrorMsg(TranslateText(QString::fromUtf8("需要填入远程端口号！")));
        edtServerPort->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // Exactly two parts are needed, with spaces around them allowed. "5280, 5281" passes; "5280"
    // and "5280,5281,5282" fail.
    const QStringList parts = ports.split(QLatin1Char(','));
    if (parts.size() != 2 || !IsValidPort(parts[0].trimmed()) || !IsValidPort(parts[1].trimmed())) {
        ToastErrorMsg(TranslateText(QString::fromUtf8("远程端口格式不正确！")));
        edtServerPort->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (!IsValidServerName(server)) {
        ToastErrorMsg(TranslateText(QString::fromUtf8("请输入有效的IP和端口")));
        edtServerIP->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

void TAppSettingsFrame::SaveSettings()
{
    if (!CheckInputs()) return;
    const QString server = edtServerIP->text().trimmed();
    // CheckInputs has passed, so there are exactly two parts here.
    const QStringList parts = edtServerPort->text().trimmed().split(QLatin1Char(','));
    TProSettings_HLS* hls = ProSettings()->HLS();
    // EndUpdate runs on both the normal and the throwing path, so an update is never left open.
    hls->BeginUpdate();
    try {
        hls->SetServer(server);
        hls->SetPort_API(parts[0].trimmed());
        hls->SetPort_HLS(parts[1].trimmed());
        hls->SetChanged(true);
    } catch (...) {
        hls->EndUpdate();
        throw;
    }
    hls->EndUpdate();
    FSettingsChanged = true;
    // The data module's server data is reset only after the new values are in place.
    if (RESTAPIDataModule) RESTAPIDataModule->ResetServerData();
    // Reached only after a valid save. A failed check returns early with FUnSaved unchanged, which
    // keeps the page open in btnDoneClick and btnCloseClick.
    FUnSaved = false;
}

void TAppSettingsFrame::edtServerIPChange(QObject*)
{
    // Edits made by LoadSettings are ignored; only the user's typing marks the page unsaved.
    if (!FLockUI) FUnSaved = true;
}

void TAppSettingsFrame::btnCloseClick(QObject*)
{
    if (FUnSaved) {
        // Answer 6 saves, answer 7 drops the edits, and any other answer leaves FUnSaved set. A
        // save refused by CheckInputs also leaves it set, so the page stays open.
        const int answer = ConfirmDialog(TranslateText(QString::fromUtf8("选项设置已被修改，是否需要保存？")));
        if (answer == 6)
            SaveSettings();
        else if (answer == 7)
            FUnSaved = false;
        // Any other answer (the question was cancelled) keeps the page open.
    }
    if (!FUnSaved) TDialog::CloseDialog(this);
}

bool TAppSettingsFrame::DoDialogCancel()
{
    // With nothing unsaved the cancel goes ahead (true); otherwise it is held back and the save
    // question runs later.
    if (!FUnSaved) return true;
    // Unsaved edits: the save question first (after the event that cancelled, as its
    // answer may close the page).
    QTimer::singleShot(0, this, [this] { btnCloseClick(btnClose); });
    return false;
}

void TAppSettingsFrame::btnDoneClick(QObject*)
{
    SaveSettings();
    // The page closes only if the save went through.
    if (!FUnSaved) TDialog::CloseDialog(this);
}

void TAppSettingsFrame::btnClose_tvClick(QObject* Sender)
{
    btnCloseClick(Sender);
}

void TAppSettingsFrame::btnDone_tvClick(QObject* Sender)
{
    btnDoneClick(Sender);
}

void TAppSettingsFrame::txtWebHomeClick(QObject* Sender)
{
    // A sender that is not a QLabel is ignored.
    auto* label = qobject_cast<QLabel*>(Sender);
    if (!label) return;
    const QString url = label->text().trimmed();
    // Only web addresses are handed to the opener.
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return;
    // The result is not checked here; a refused text or a failed opener is logged by the opener.
    TUrlOpen::Open(url);
}

void TAppSettingsFrame::rtLogoDblClick(QObject*)
{
    // Hands the options file in the data folder to ShellOpenFile.
    ShellOpenFile(DataPath + QStringLiteral("Options.xml"));
}

// ---------------------------------------------------------------- connection test

void TAppSettingsFrame::SetGlyph(int index)
{
    glyphConnectState->SetPicture(ImageList.Pixmap(index, QSize(89, 89)));
    // The shown index is also kept as a property on the picture.
    glyphConnectState->setProperty("imageIndex", index);
}

void TAppSettingsFrame::SetTestMsg(const char* text, quint32 color)
{
    // The text is translated at each call from its source string, so a result shown after a
    // language change uses the new language.
    txtTestMsg->setText(TranslateText(QString::fromUtf8(text)));
    SetTextColor(txtTestMsg, color);
}

void TAppSettingsFrame::actTestConnectExecute(QObject*)
{
    // FTesting blocks a second test until the end step clears it.
    if (FTesting) return;
    if (!CheckInputs()) return;
    const QString A = edtServerIP->text().trimmed();
    const QStringList parts = edtServerPort->text().trimmed().split(QLatin1Char(','));
    // value() returns an empty string for a missing part, though CheckInputs has already ensured
    // two.
    const QString P1 = parts.value(0).trimmed();
    const QString P2 = parts.value(1).trimmed();
    FTesting = true;

    QPointer<TAppSettingsFrame> self(this);
    const int waitMs = TestWaitMs.load();
    // The tasks get the data module now: it outlives the page, which waits for them.
    TRESTAPIDataModule* dm = RESTAPIDataModule;
    // The page's cancel (when it goes) reaches the test from now on, also while the
    // server's name is being looked up.
    const quint64 cancelMark = dm ? dm->RReqTestConnect->CancelMark() : 0;
    const std::shared_ptr<std::atomic<int>> tasks = FTestTasks;
    // The destructor lowers the counter on every way out of a task.
    struct Running {
        std::shared_ptr<std::atomic<int>> n;
        ~Running() { --*n; }
    };
    // Counted on the main thread before queueing, so DoFree sees the test even before the task has
    // started.
    ++*tasks;
    TaskPool::Run([self, dm, tasks, A, P1, P2, waitMs, cancelMark] {
        Running running{tasks};
        // Begin step.
        RunOnMainSync([self] {
            if (!self) return;
            self->SetGlyph(iiTesting);
            self->fa1->start();
            self->edtServerIP->setEnabled(false);
            self->edtServerPort->setEnabled(false);
            self->actTestConnect->setEnabled(false);
            self->actTestConnect->setText(TranslateText(QString::fromUtf8("正在测试网络连接...")));
            self->SetTestMsg("连接中...", clTesting);
        });

        // The inner task is counted before the outer one can end, so the counter never falls to 0
        // between them.
        ++*tasks;
        TTask inner = TaskPool::Run([self, dm, tasks, A, P1, P2, cancelMark] {
            Running running{tasks};
            int count = 0;
            if (dm) {
                dm->ResetServerData();
                // The first check: the API port answers the data module's test. It counts only
                // when a data module exists.
                if (dm->TestConnectServer(A, P1, false, cancelMark)) ++count;
            }
            // The second check fetches the options file over the HLS port P2.
            const QString url = QStringLiteral("http://%1:%2/AppDocPath/Options.xml").arg(A, P2);
            if (CheckURLReachable(url)) ++count;
            // The typed values may not be the saved ones: the client's connection state
            // must keep describing the server it works with.
            if (dm) {
                TProSettings_HLS* hls = ProSettings()->HLS();
                const QString server = hls->Server().trimmed(), port = hls->Port_API();
                // Runs only when the typed server or API port differs from the saved ones. It is
                // not counted toward the result and passes no cancel mark.
                if (!server.isEmpty() && (server != A || port != P1)) dm->TestConnectServer(server, port, false);
            }
            // Result step.
            RunOnMainSync([self, count] {
                if (!self) return;
                self->fa1->stop();
                self->glyphConnectState->SetOpacity(1.0);
                // Both checks must succeed: with count 2 the test reports connected, and with 1 or
                // 0 it reports failed.
                if (count == 2) {
                    self->SetTestMsg("网络连接正常", clConnected);
                    self->SetGlyph(iiConnected);
                } else {
                    self->SetTestMsg("网络连接出错", clFailed);
                    self->SetGlyph(iiFailed);
                }
                // Counts finished results, one per test that reached this step.
                ++self->FTestResults;
            });
        });
        // Waits at most waitMs. When the checks take longer, the end step still gives the controls
        // back, and the result step may come after it.
        inner.Wait(waitMs);

        // End step.
        RunOnMainSync([self] {
            if (!self) return;
            self->actTestConnect->setText(TranslateText(QString::fromUtf8("测试连接")));
            self->edtServerIP->setEnabled(true);
            self->edtServerPort->setEnabled(true);
            self->actTestConnect->setEnabled(true);
            // Cleared last, after the controls are usable again, which allows a new test.
            self->FTesting = false;
        });
    });
}
