// The player's side panels on the detail page, driven through the window: every control
// takes its click and only a click on the picture closes a panel; the built-in subtitle
// list of a real movie, an external subtitle file, the choice of the built-in or an
// external player; how the panels are laid out and stacked, in each language.
#include "DiskFullTestUtil.h"
#include "ItemViewPageKit.h"
#include "PointerKit.h"

#include "frmCustomPlayer.h"
#include "frmPlayerSettings.h"
#include "uControls.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uScreenServices.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QScreen>
#include <QTreeView>
#include <QPushButton>
#include <QFileDevice>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <tuple>

using ScreensTest::ClickAtCentre;
using ScreensTest::DrawnAbove;
using ScreensTest::WidgetAtCentre;

namespace {

// A movie of 20 s (it plays on while a test clicks) with two subtitle streams, the second
// one titled.
QString TwoSubtitleMovie()
{
    const QString srt = ItemViewMedia::SubtitleFile();
    return TestMedia::FFmpeg("two-subs-20s.mkv",
                             {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=20", "-f", "lavfi", "-i",
                              "sine=duration=20", "-i", srt, "-i", srt, "-map", "0:v", "-map", "1:a", "-map", "2", "-map",
                              "3", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-c:s", "srt",
                              "-metadata:s:s:0", "language=chi", "-metadata:s:s:1", "language=eng", "-metadata:s:s:1",
                              "title=Eng SDH"});
}

QString Executable(const QString& name)
{
    const QString path = TestEnv::MakeTempDir("bin") + "/" + name;
    TestEnv::WriteFile(path, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

void Settle(int ms = 30)
{
    TestEnv::WaitUntil([] { return false; }, ms);
    Kit::Settle();
}

// Clicks a control of a panel where the user sees it: scrolled into view first.
void ClickInPanel(QScrollArea* box, QWidget* control)
{
    if (box) box->ensureWidgetVisible(control, 0, 0);
    Settle();
    ClickAtCentre(control);
    Settle();
}

// A point of the picture left of the panels, in the middle of the view's height.
void ClickThePicture(TPlayerPane* pane)
{
    ScreensTest::ClickInWindow(pane, pane->mapTo(pane->window(), QPoint(60, pane->height() / 3)));
    Settle();
}

// Plays a movie of the server at M002 and opens the settings panel by its button.
TItemViewFrame* PlayWithSettingsOpen(ItemViewPageKit& k, const QString& movie)
{
    const QString path = "/media/subs." + QFileInfo(movie).suffix();
    QFile::remove(k.f.media + path);
    QFile::link(movie, k.f.media + path);
    k.f.companion.library.SetPlayData("M002", path, "");
    TItemViewFrame* p = k.Open("M002");
    Settle();
    ClickAtCentre(p->Pane()->btnPlayMaxBtn);
    EXPECT_TRUE(k.WaitPlaying());
    ClickAtCentre(p->Pane()->btnSettings);
    Settle();
    return p;
}

// The visible widgets of the picture area that overlap w and are painted over it.
QStringList PaintedOver(TPlayerPane* pane, QWidget* w)
{
    QStringList out;
    const QRect area(w->mapTo(pane, QPoint(0, 0)), w->size());
    for (QWidget* layer : pane->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (layer == w || !layer->isVisible()) continue;
        if (!QRect(layer->pos(), layer->size()).intersects(area)) continue;
        if (DrawnAbove(layer, w)) out << layer->objectName();
    }
    return out;
}

// The leftmost column of a button's picture where its text is painted (white).
int FirstTextColumn(QWidget* b)
{
    const QImage img = b->grab().toImage();
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) > 200) return x;
    return -1;
}

} // namespace

TEST(PlayerPanels, EveryControlOfTheSettingsPanelTakesItsClickAndOnlyThePictureClosesIt)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = PlayWithSettingsOpen(k, TwoSubtitleMovie());
    TPlayerSettingsFrame* panel = p->SettingsPanel();
    ASSERT_EQ(PlayerSettingsPanel.data(), panel);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(p->Pane()->SettingsTag(), 1);
    EXPECT_TRUE(panel->btnSubtitleSize_Normal->isChecked());

    QList<std::tuple<TSubtitleType, int, QString>> events;
    auto pageHandler = panel->OnSubtitleChanged;
    panel->OnSubtitleChanged = [&](QObject* s, TSubtitleType t, int i, const QString& f) {
        EXPECT_EQ(s, panel);
        events.append({t, i, f});
        pageHandler(s, t, i, f);
    };
    const QString chosen = TestEnv::MakeTempDir("my subs") + "/film.ass";
    TestEnv::WriteFile(chosen, "[Script Info]\nScriptType: v4.00+\n");
    int asked = 0;
    TPlayerSettingsFrame::ChooseSubtitleFile = [&](QWidget*, const QString&) {
        ++asked;
        return chosen;
    };

    const QList<QToolButton*> items = panel->SubtitleItems();
    ASSERT_EQ(items.size(), 2);
    struct Case {
        const char* name;
        QWidget* control;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"偏小", panel->btnSubtitleSize_Min, [&] { EXPECT_TRUE(panel->btnSubtitleSize_Min->isChecked()); }},
        {"偏大", panel->btnSubtitleSize_Max,
         [&] {
             EXPECT_TRUE(panel->btnSubtitleSize_Max->isChecked());
             EXPECT_FALSE(panel->btnSubtitleSize_Min->isChecked());
         }},
        {"标准", panel->btnSubtitleSize_Normal, [&] { EXPECT_TRUE(panel->btnSubtitleSize_Normal->isChecked()); }},
        {"手动添加外挂字幕", panel->btnAddSubtitleFile,
         [&] {
             EXPECT_EQ(asked, 1);
             ASSERT_FALSE(events.isEmpty());
             EXPECT_EQ(events.last(), std::make_tuple(stExternal, -1, chosen));
             EXPECT_EQ(p->SubtitleFileName(), chosen);
             EXPECT_TRUE(p->Player()->VideoFilters().contains("newsubtitle.ass"))
                 << p->Player()->VideoFilters().toStdString();
         }},
        {"1:", items[0],
         [&] {
             ASSERT_FALSE(events.isEmpty());
             EXPECT_EQ(events.last(), std::make_tuple(stBuildIn, 0, QString()));
             EXPECT_TRUE(items[0]->isChecked());
         }},
        {"2:", items[1],
         [&] {
             ASSERT_FALSE(events.isEmpty());
             EXPECT_EQ(events.last(), std::make_tuple(stBuildIn, 1, QString()));
             EXPECT_TRUE(items[1]->isChecked());
             EXPECT_FALSE(items[0]->isChecked());
         }},
        // A caption is no control: a press on it does nothing, and the panel stays; so does
        // a press on the control bar beside its buttons (it is not the picture).
        {"字幕尺寸", panel->txt23, [] {}},
        {"the time text of the bar", p->Pane()->txtProgress, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = events.size();
        ClickInPanel(panel->vsBox1, c.control);
        c.check();
        if (c.control == panel->txt23 || c.control == p->Pane()->txtProgress) {
            EXPECT_EQ(events.size(), before);
        }
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(p->Pane()->SettingsTag(), 1);
    }

    // A cancelled choice changes nothing.
    TPlayerSettingsFrame::ChooseSubtitleFile = [](QWidget*, const QString&) { return QString(); };
    const int before = events.size();
    ClickInPanel(panel->vsBox1, panel->btnAddSubtitleFile);
    EXPECT_EQ(events.size(), before);
    EXPECT_EQ(p->SubtitleFileName(), chosen);
    TPlayerSettingsFrame::ChooseSubtitleFile = nullptr;

    // A click on the picture closes it; the button opens it again, and closes it.
    ClickThePicture(p->Pane());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(p->Pane()->SettingsTag(), 0);
    ClickAtCentre(p->Pane()->btnSettings);
    Settle();
    EXPECT_TRUE(panel->isVisible());
    ClickAtCentre(p->Pane()->btnSettings);
    Settle();
    EXPECT_FALSE(panel->isVisible());
    panel->OnSubtitleChanged = pageHandler;
}

TEST(PlayerPanels, WhileNothingPlaysTheSubtitleListIsEmptyAndSaysSo)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M002");
    TPlayerSettingsFrame* panel = p->SettingsPanel();
    panel->ResetSubtitleItems({{"language=chi"}});
    Settle();
    ClickAtCentre(p->Pane()->btnSettings);
    Settle();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->SubtitleItems().isEmpty());
    EXPECT_TRUE(panel->lytNoSubtitleStreamHint->isVisible());
}

TEST(PlayerPanels, EveryControlOfTheCustomPlayerPanelTakesItsClick)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M002");
    TCustomPlayerFrame* panel = p->CustomPanel();
    int changed = 0;
    auto pageHandler = panel->OnPlayerChanged;
    panel->OnPlayerChanged = [&](QObject* s) {
        ++changed;
        pageHandler(s);
    };
    const QString player = Executable("mpv");
    int asked = 0;
    TCustomPlayerFrame::ChoosePlayerFile = [&](QWidget*, const QString&) {
        ++asked;
        return player;
    };
    Settle();
    ClickAtCentre(p->Pane()->txtCustomPlayer);
    Settle();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->rbDefault->isChecked());
    EXPECT_FALSE(panel->edtPlayerFileName->isEnabled());

    struct Case {
        const char* name;
        QWidget* control;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"指定外部播放器", panel->rbCustom,
         [&] {
             EXPECT_TRUE(panel->rbCustom->isChecked());
             EXPECT_TRUE(panel->edtPlayerFileName->isEnabled());
         }},
        {"path", panel->edtPlayerFileName, [&] { EXPECT_TRUE(panel->edtPlayerFileName->hasFocus()); }},
        {"选择...", panel->btnSelectPlayer,
         [&] {
             EXPECT_EQ(asked, 1);
             EXPECT_EQ(panel->edtPlayerFileName->text(), player);
         }},
        {"内置播放器", panel->rbDefault,
         [&] {
             EXPECT_TRUE(panel->rbDefault->isChecked());
             EXPECT_FALSE(panel->edtPlayerFileName->isEnabled());
         }},
        {"指定外部播放器 again", panel->rbCustom, [&] { EXPECT_TRUE(panel->rbCustom->isChecked()); }},
        {"the help text", panel->txt1, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClickInPanel(nullptr, c.control);
        c.check();
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(p->Pane()->CustomPlayerTag(), 1);
        EXPECT_EQ(changed, 0) << "the choice is taken when the panel goes";
    }

    // A click on the picture closes it: the choice is saved, once, and the page plays there.
    ClickThePicture(p->Pane());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(p->Pane()->CustomPlayerTag(), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(ProSettings()->Player()->UseCustomPlayer());
    EXPECT_EQ(ProSettings()->Player()->CustomPlayerFileName(), player);
    ASSERT_TRUE(k.WaitRequests(1));
    EXPECT_TRUE(p->Pane()->lytExternalPlayer->isVisible());
    EXPECT_FALSE(p->Player()->Playing());

    // Back to the built-in player: a new request at once, played in the page.
    ClickAtCentre(p->Pane()->txtCustomPlayer);
    Settle();
    ClickInPanel(nullptr, panel->rbDefault);
    ClickThePicture(p->Pane());
    EXPECT_EQ(changed, 2);
    EXPECT_FALSE(ProSettings()->Player()->UseCustomPlayer());
    EXPECT_FALSE(p->Pane()->lytExternalPlayer->isVisible());
    ASSERT_TRUE(k.WaitPlaying());
    TCustomPlayerFrame::ChoosePlayerFile = nullptr;
}

TEST(PlayerPanels, TheCustomPlayerChoiceIsKeptOnlyForAProgram)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M002");
    TCustomPlayerFrame* panel = p->CustomPanel();
    int changed = 0;
    panel->OnPlayerChanged = [&](QObject*) { ++changed; };
    Settle();
    // Hiding without a change of the radio buttons raises nothing, even with a new path.
    ClickAtCentre(p->Pane()->txtCustomPlayer);
    Settle();
    ASSERT_TRUE(panel->isVisible());
    panel->edtPlayerFileName->setText("/usr/bin/whatever");
    ClickAtCentre(p->Pane()->txtCustomPlayer);
    Settle();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(ProSettings()->Player()->CustomPlayerFileName(), "/usr/bin/whatever");

    // Not an executable: the built-in player stays, and the panel says so.
    ClickAtCentre(p->Pane()->txtCustomPlayer);
    Settle();
    ClickInPanel(nullptr, panel->rbCustom);
    ClickThePicture(p->Pane());
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(ProSettings()->Player()->UseCustomPlayer());
    EXPECT_TRUE(panel->rbDefault->isChecked());
}

TEST(PlayerPanels, ThePanelsGoWithTheirPage)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M002");
    EXPECT_TRUE(PlayerSettingsPanel);
    EXPECT_TRUE(CustomPlayerPanel);
    QPointer<TItemViewFrame> pp(p);
    p->btnCloseClick();
    ASSERT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 3000));
    EXPECT_FALSE(PlayerSettingsPanel);
    EXPECT_FALSE(CustomPlayerPanel);
}

TEST(PlayerPanels, EveryButtonCaptionShowsWholeInEachLanguage)
{
    InEveryLanguage([&](TAppLanguage) {
        ItemViewPageKit k;
        ASSERT_TRUE(k.f.Start());
        TItemViewFrame* p = k.Open("M002");
        Settle();
        ClickAtCentre(p->Pane()->btnSettings);
        Settle();
        ClickAtCentre(p->Pane()->btnSettings);
        ClickAtCentre(p->Pane()->txtCustomPlayer);
        Settle();
        for (QWidget* panel : {static_cast<QWidget*>(p->SettingsPanel()), static_cast<QWidget*>(p->CustomPanel())})
            for (QAbstractButton* b : panel->findChildren<QAbstractButton*>()) {
                if (!b->isVisibleTo(panel) || b->text().isEmpty()) continue;
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString() << " \""
                                                             << b->text().toStdString() << "\" is cut";
            }
    });
}

TEST(PlayerPanels, TheSettingsPanelEndsAboveTheControlBarAndEveryKeyRowCanBeReached)
{
    InEveryLanguage([&](TAppLanguage) {
        ItemViewPageKit k;
        ASSERT_TRUE(k.f.Start());
        TItemViewFrame* p = k.Open("M002");
        Settle();
        ClickAtCentre(p->Pane()->btnSettings);
        Settle();
        TPlayerSettingsFrame* panel = p->SettingsPanel();
        ASSERT_TRUE(panel->isVisible());
        QWidget* win = p->window();
        const QRect bar(p->Pane()->lytBtnBar->mapTo(win, QPoint(0, 0)), p->Pane()->lytBtnBar->size());
        const QRect area(panel->mapTo(win, QPoint(0, 0)), panel->size());
        EXPECT_LE(area.bottom(), bar.top() - 1) << "the panel lies under the control bar";
        // Each text of the key table can be scrolled to, and a press there reaches the panel.
        const QList<QLabel*> texts = panel->lyt1->findChildren<QLabel*>();
        int rows = 0;
        for (QLabel* t : texts) {
            if (t->text().isEmpty()) continue;
            ++rows;
            SCOPED_TRACE(t->text().toStdString());
            panel->vsBox1->ensureWidgetVisible(t, 0, 0);
            Settle(0);
            QWidget* reached = WidgetAtCentre(t);
            EXPECT_TRUE(reached == t) << (reached ? reached->objectName().toStdString() : "nothing");
            const QRect shown(t->mapTo(panel->vsBox1->viewport(), QPoint(0, 0)), t->size());
            EXPECT_TRUE(panel->vsBox1->viewport()->rect().contains(shown)) << "cut by the scroll box";
        }
        EXPECT_EQ(rows, 13) << "the heading and six rows of a key and what it does";
    });
}

TEST(PlayerPanels, BuiltInSubtitleEntriesShowTheirIndexAndLanguageFirstAndTheWholeTextAsTheirTip)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = PlayWithSettingsOpen(k, ItemViewMedia::LongAndShortSubtitleMovie());
    TPlayerSettingsFrame* panel = p->SettingsPanel();
    const QList<QToolButton*> items = panel->SubtitleItems();
    ASSERT_EQ(items.size(), 2);
    const QString ellipsis(QChar(0x2026));
    for (int i = 0; i < 2; ++i) {
        QToolButton* b = items[i];
        SCOPED_TRACE(b->toolTip().toStdString());
        const QString shown = b->text();
        const QString start = QStringLiteral("%1:  language=%2").arg(i + 1).arg(i == 0 ? "chi" : "eng");
        EXPECT_TRUE(shown.startsWith(start)) << shown.toStdString();
        EXPECT_TRUE(b->toolTip().startsWith(start));
        EXPECT_FALSE(b->toolTip().endsWith(ellipsis));
        EXPECT_LE(b->fontMetrics().horizontalAdvance(shown), b->width() - 8) << shown.toStdString();
        panel->vsBox1->ensureWidgetVisible(b, 0, 0);
        Settle();
        // Left aligned: the text begins at the button's left padding.
        const int first = FirstTextColumn(b);
        EXPECT_GE(first, 0);
        EXPECT_LE(first, 14);
    }
    // The long one ends in an ellipsis; its tip has it whole.
    EXPECT_TRUE(items[0]->text().endsWith(ellipsis)) << items[0]->text().toStdString();
    EXPECT_TRUE(items[0]->toolTip().contains("\"handler_name=Chinese (Simplified), full subtitles with signs and songs\""));
    EXPECT_EQ(items[1]->text(), items[1]->toolTip()) << "a short one shows whole";
}

TEST(PlayerPanels, ThePanelsArePaintedOverEveryLayerOfThePicture)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M002");
    TPlayerPane* pane = p->Pane();
    TPlayerSettingsFrame* settings = p->SettingsPanel();
    Settle();
    ClickAtCentre(pane->btnSettings);
    Settle();
    ASSERT_TRUE(settings->isVisible());
    EXPECT_EQ(PaintedOver(pane, settings), QStringList());

    // The request's loading layer, the bar, the end of the movie's hint.
    ClickAtCentre(pane->btnPlayBtn);
    Settle(0);
    EXPECT_EQ(PaintedOver(pane, settings), QStringList());
    ASSERT_TRUE(k.WaitPlaying());
    EXPECT_EQ(PaintedOver(pane, settings), QStringList());
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return pane->lytStoppedHint->isVisible(); }, 20000));
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(PaintedOver(pane, settings), QStringList());

    // The external player's layer, shown while the custom-player panel is open.
    ClickThePicture(pane);
    ClickAtCentre(pane->txtCustomPlayer);
    Settle();
    TCustomPlayerFrame* custom = p->CustomPanel();
    ASSERT_TRUE(custom->isVisible());
    pane->ShowExternal();
    EXPECT_EQ(PaintedOver(pane, custom), QStringList());
    ClickThePicture(pane);
    ClickAtCentre(pane->btnSettings);
    Settle();
    EXPECT_EQ(PaintedOver(pane, settings), QStringList());
}

TEST(PlayerPanels, TheChooseButtonAndTheFileChoosersSpeakTheUsersLanguage)
{
    const struct {
        TAppLanguage lang;
        const char* choose;
        const char* subtitles;
        const char* players;
    } cases[] = {
        {alSimplified, "选择...", "字幕文件 (*.srt *.ass)", "视频播放器 (*)"},
        {alTraditional, "選擇...", "字幕檔案 (*.srt *.ass)", "影片播放器 (*)"},
        {alEnglish, "Browse...", "Subtitle Files (*.srt *.ass)", "Video Players (*)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choose);
        SetAppLanguage(c.lang);
        ItemViewPageKit k;
        ASSERT_TRUE(k.f.Start());
        TItemViewFrame* p = k.Open("M002");
        QString subtitleFilter, playerFilter;
        TPlayerSettingsFrame::ChooseSubtitleFile = [&](QWidget*, const QString& filter) {
            subtitleFilter = filter;
            return QString();
        };
        TCustomPlayerFrame::ChoosePlayerFile = [&](QWidget*, const QString& filter) {
            playerFilter = filter;
            return QString();
        };
        Settle();
        ClickAtCentre(p->Pane()->btnSettings);
        Settle();
        ClickInPanel(p->SettingsPanel()->vsBox1, p->SettingsPanel()->btnAddSubtitleFile);
        EXPECT_EQ(subtitleFilter, U(c.subtitles));
        ClickThePicture(p->Pane());
        ClickAtCentre(p->Pane()->txtCustomPlayer);
        Settle();
        TCustomPlayerFrame* custom = p->CustomPanel();
        EXPECT_EQ(custom->btnSelectPlayer->text(), U(c.choose));
        ClickInPanel(nullptr, custom->rbCustom);
        ClickInPanel(nullptr, custom->btnSelectPlayer);
        EXPECT_EQ(playerFilter, U(c.players));
        TPlayerSettingsFrame::ChooseSubtitleFile = nullptr;
        TCustomPlayerFrame::ChoosePlayerFile = nullptr;
    }
    SetAppLanguage(alSimplified);
}

TEST(PlayerPanels, TheHelpTextNamesThePlayersOfTheShippedTableInEachLanguage)
{
    // The players the table beside the program has a subtitle argument for.
    QStringList players;
    for (const QString& line : QString::fromUtf8(TestEnv::ReadFile(TARVEX_RUNTIME_DIR "/sub.cfg")).split('\n')) {
        const QStringList fields = line.trimmed().split('@');
        if (fields.size() >= 2 && !fields[1].isEmpty()) players << fields[1];
    }
    ASSERT_FALSE(players.isEmpty());
    InEveryLanguage([&](TAppLanguage) {
        ItemViewPageKit k;
        ASSERT_TRUE(k.f.Start());
        TItemViewFrame* p = k.Open("M002");
        const QString help = p->CustomPanel()->txt1->text();
        SCOPED_TRACE(help.toStdString());
        for (const QString& name : players) {
            const QRegularExpression word("\\b" + QRegularExpression::escape(name) + "\\b",
                                          QRegularExpression::CaseInsensitiveOption);
            EXPECT_TRUE(word.match(help).hasMatch()) << name.toStdString();
        }
        for (const char* other : {"PotPlayer", "IINA"}) EXPECT_FALSE(help.contains(other, Qt::CaseInsensitive)) << other;
        EXPECT_TRUE(help.contains("sub.cfg"));
    });
}

// An external subtitle file whose UTF-8 copy cannot be written (the disk is full): the
// toast names the file and the reason in the user's language; the log has the system's words.
TEST(PlayerPanels, ASubtitleCopyOnAFullDiskTellsTheReasonInTheUsersLanguage)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = PlayWithSettingsOpen(k, TwoSubtitleMovie());
    TPlayerSettingsFrame* panel = p->SettingsPanel();
    ASSERT_TRUE(panel->isVisible());
    // A subtitle larger than what may still be written.
    const QString chosen = TestEnv::MakeTempDir("my subs") + "/film.srt";
    QByteArray srt;
    for (int i = 1; i <= 2000; ++i) srt += QByteArray::number(i) + "\n00:00:01,000 --> 00:00:02,000\n字幕\n\n";
    TestEnv::WriteFile(chosen, srt);
    TPlayerSettingsFrame::ChooseSubtitleFile = [&](QWidget*, const QString&) { return chosen; };
    InBothLanguages([&](const QString& lang) {
        k.toasts.clear();
        disktest::FreshLog();
        {
            disktest::TFileSizeLimit full(rlim_t(srt.size() / 2));
            ClickInPanel(panel->vsBox1, panel->btnAddSubtitleFile);
        }
        // The copy goes into the data folder: its disk is named.
        const QString reason = lang == "en" ? QStringLiteral("The data folder on this device is full; free some disk space and try again.")
                                            : U("本机的数据文件夹已满，请清理磁盘空间后重试。");
        const QString expected = lang == "en" ? "Could not convert the subtitle file: film.srt (" + reason + ")"
                                              : U("字幕文件转换失败：film.srt (") + reason + ")";
        EXPECT_EQ(k.toasts, QStringList{expected}) << lang.toStdString();
        const QStringList logged = ScreensTest::LogLinesWith(U("字幕文件转换失败："));
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].contains(chosen + " (")) << logged[0].toStdString();
        EXPECT_TRUE(logged[0].contains("File too large")) << logged[0].toStdString();
    });
    TPlayerSettingsFrame::ChooseSubtitleFile = nullptr;
}

// ---------------------------------------------------------------- the toolkit's file dialogs

namespace {

// What a file dialog of the toolkit showed: its folder and its own texts.
struct TDialogSeen {
    bool seen = false;
    QString folder, lookIn, fileName, cancel;
};

// Runs `open` (the click that opens a file dialog); in the dialog, reads what it shows,
// then gives it `file` as the file name and confirms (a dialog that does not close
// then is cancelled).
TDialogSeen InTheFileDialog(const std::function<void()>& open, const QString& file)
{
    TDialogSeen seen;
    QTimer poll;
    poll.setInterval(20);
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) return;
        if (seen.seen) {
            if (++ticks > 100) d->reject();
            return;
        }
        seen.seen = true;
        seen.folder = d->directory().absolutePath();
        if (auto* l = d->findChild<QLabel*>("lookInLabel")) seen.lookIn = l->text();
        if (auto* l = d->findChild<QLabel*>("fileNameLabel")) seen.fileName = l->text();
        if (auto* b = d->findChild<QDialogButtonBox*>("buttonBox"))
            if (QPushButton* c = b->button(QDialogButtonBox::Cancel)) seen.cancel = c->text();
        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        if (!name) {
            d->reject();
            return;
        }
        name->setText(file);
        QMetaObject::invokeMethod(d, "accept");
    });
    poll.start();
    open();
    poll.stop();
    return seen;
}

} // namespace

// The subtitle and player choosers are the toolkit's own dialogs: they speak the
// program's language and follow its switches. Each opens in the folder a file was last
// chosen from with it: the subtitle chooser never in the player's folder.
TEST(PlayerPanels, TheFileDialogsSpeakTheProgramsLanguageAndEachChooserKeepsItsFolder)
{
    InstallToolkitTranslation();
    const QString players = TestEnv::MakeTempDir("players");
    const QString player = players + "/mpv";
    TestEnv::WriteFile(player, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(player, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString subs = TestEnv::MakeTempDir("subs");
    const QString subtitle = subs + "/film.srt";
    TestEnv::WriteFile(subtitle, "1\r\n00:00:00,000 --> 00:00:02,000\r\nhello\r\n");

    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M002");
    TPlayerPane* pane = p->Pane();
    TCustomPlayerFrame* custom = p->CustomPanel();
    TPlayerSettingsFrame* settings = p->SettingsPanel();
    Settle();
    const struct {
        TAppLanguage lang;
        const char* lookIn;
        const char* fileName;
        const char* cancel;
    } cases[] = {
        {alSimplified, "查找范围：", "文件名称(&N)：", "取消"},
        {alEnglish, "Look in:", "File &name:", "Cancel"},
        {alTraditional, "尋找於：", "檔名(&N)：", "取消"},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lookIn);
        SetAppLanguage(c.lang);
        Settle();
        // The player first, then the subtitle.
        ClickAtCentre(pane->txtCustomPlayer);
        Settle();
        ClickInPanel(nullptr, custom->rbCustom);
        const TDialogSeen forPlayer = InTheFileDialog([&] { ClickInPanel(nullptr, custom->btnSelectPlayer); }, player);
        ASSERT_TRUE(forPlayer.seen);
        EXPECT_EQ(custom->edtPlayerFileName->text(), player);
        ClickInPanel(nullptr, custom->rbDefault);
        ClickThePicture(pane);
        ClickAtCentre(pane->btnSettings);
        Settle();
        const TDialogSeen forSubtitle =
            InTheFileDialog([&] { ClickInPanel(settings->vsBox1, settings->btnAddSubtitleFile); }, subtitle);
        ASSERT_TRUE(forSubtitle.seen);
        EXPECT_EQ(p->SubtitleFileName(), subtitle);
        ClickThePicture(pane);

        for (const TDialogSeen& seen : {forPlayer, forSubtitle}) {
            EXPECT_EQ(seen.lookIn, U(c.lookIn));
            EXPECT_EQ(seen.fileName, U(c.fileName));
            EXPECT_EQ(seen.cancel, U(c.cancel));
        }
        EXPECT_EQ(forPlayer.folder, first ? QStringLiteral("/usr/bin") : QDir(players).absolutePath());
        EXPECT_EQ(forSubtitle.folder, first ? QDir::homePath() : QDir(subs).absolutePath());
        first = false;
    }
    SetAppLanguage(alSimplified);
}

namespace {

// What a file dialog showed before a file was picked in it by clicks.
struct TPickSeen {
    bool seen = false;   // the dialog opened
    int colours = 0;     // distinct colours of its picture
    QString title, lookIn;
    bool picked = false; // the file's row was there and was clicked, then the open button
};

// Runs `open` (the click that opens a file dialog); in the dialog, grabs its picture once
// its file list shows `file`, then clicks the file's row and the dialog's open button at
// their centres (a dialog that does not close then is cancelled).
TPickSeen PickInTheFileDialog(const std::function<void()>& open, const QString& file)
{
    TPickSeen seen;
    QTimer poll;
    poll.setInterval(50);
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) return;
        seen.seen = true;
        if (++ticks > 200) return d->reject(); // 10 s
        if (seen.picked) return;
        auto* view = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* model = view ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
        if (!model) return;
        const QModelIndex row = model->index(file);
        const QRect at = row.isValid() ? view->visualRect(row) : QRect();
        if (at.isEmpty()) return; // the folder is still being read
        seen.title = d->windowTitle();
        if (auto* l = d->findChild<QLabel*>(QStringLiteral("lookInLabel"))) seen.lookIn = l->text();
        // What the screen shows of the dialog's window (on a platform that cannot tell,
        // what the dialog draws).
        QImage picture = d->screen() ? d->screen()->grabWindow(d->winId()).toImage() : QImage();
        if (picture.isNull()) picture = d->grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2) colours.insert(picture.pixel(x, y));
        seen.colours = colours.size();
        seen.picked = true;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at.center());
        auto* box = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* accept = box ? box->button(QDialogButtonBox::Open) : nullptr;
        if (accept) ClickAtCentre(accept);
    });
    poll.start();
    open();
    poll.stop();
    return seen;
}

} // namespace

// Each file chooser of the player's panels opens drawn whole and readable (its picture is
// not one colour, its texts in the program's language), from the window and from full
// screen, and a file picked in it by clicks lands in its field.
TEST(PlayerPanels, EachChooserIsDrawnWholeAndAFilePickedByClicksLandsInItsField)
{
    InstallToolkitTranslation();
    const QString players = TestEnv::MakeTempDir("pick-players");
    const QString player = players + "/mpv";
    TestEnv::WriteFile(player, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(player, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString subs = TestEnv::MakeTempDir("pick-subs");
    const QString subtitle = subs + "/film.srt";
    TestEnv::WriteFile(subtitle, "1\r\n00:00:00,000 --> 00:00:02,000\r\nhello\r\n");
    TestEnv::WriteFile(players + "/other", "x");
    TestEnv::WriteFile(subs + "/other.ass", "x");

    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M002");
    TPlayerPane* pane = p->Pane();
    TCustomPlayerFrame* custom = p->CustomPanel();
    TPlayerSettingsFrame* settings = p->SettingsPanel();
    Settle();
    const struct {
        TAppLanguage lang;
        const char* title;
        const char* lookIn;
    } cases[] = {
        {alSimplified, "打开", "查找范围："},
        {alEnglish, "Open", "Look in:"},
        {alTraditional, "開啟", "尋找於："},
    };
    // Each chooser opens in the folder last chosen from with it: a name typed in each
    // sends it to the test's folders first.
    ClickAtCentre(pane->txtCustomPlayer);
    Settle();
    ClickInPanel(nullptr, custom->rbCustom);
    ASSERT_TRUE(InTheFileDialog([&] { ClickInPanel(nullptr, custom->btnSelectPlayer); }, player).seen);
    ClickInPanel(nullptr, custom->rbDefault);
    ClickThePicture(pane);
    ClickAtCentre(pane->btnSettings);
    Settle();
    ASSERT_TRUE(InTheFileDialog([&] { ClickInPanel(settings->vsBox1, settings->btnAddSubtitleFile); }, subtitle).seen);
    ClickThePicture(pane);
    // Each round picks the other file of each folder than the round before.
    const QString playerFiles[] = {players + "/other", player};
    const QString subtitleFiles[] = {subs + "/other.ass", subtitle};
    int round = 0;
    for (const bool fullScreen : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.title) + (fullScreen ? " in full screen" : " in the window"));
            const QString playerFile = playerFiles[round % 2], subtitleFile = subtitleFiles[round % 2];
            ++round;
            SetAppLanguage(c.lang);
            Settle();
            if (fullScreen != pane->FullScreen()) {
                ClickAtCentre(pane->btnFullScreen);
                Settle();
            }
            ClickAtCentre(pane->txtCustomPlayer);
            Settle();
            ClickInPanel(nullptr, custom->rbCustom);
            const TPickSeen forPlayer = PickInTheFileDialog([&] { ClickInPanel(nullptr, custom->btnSelectPlayer); }, playerFile);
            EXPECT_EQ(custom->edtPlayerFileName->text(), playerFile);
            ClickInPanel(nullptr, custom->rbDefault);
            ClickThePicture(pane);
            ClickAtCentre(pane->btnSettings);
            Settle();
            const TPickSeen forSubtitle =
                PickInTheFileDialog([&] { ClickInPanel(settings->vsBox1, settings->btnAddSubtitleFile); }, subtitleFile);
            EXPECT_EQ(p->SubtitleFileName(), subtitleFile);
            ClickThePicture(pane);
            for (const TPickSeen& seen : {forPlayer, forSubtitle}) {
                ASSERT_TRUE(seen.seen);
                EXPECT_TRUE(seen.picked) << "the file was not listed";
                EXPECT_GT(seen.colours, 8) << "the chooser's picture is all of " << seen.colours << " colour(s)";
                EXPECT_EQ(seen.title, U(c.title));
                EXPECT_EQ(seen.lookIn, U(c.lookIn));
            }
        }
    }
    if (pane->FullScreen()) ClickAtCentre(pane->btnFullScreen);
    SetAppLanguage(alSimplified);
}
