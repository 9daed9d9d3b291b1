// The player's side panels on the detail page: the built-in subtitle list of a real movie,
// an external subtitle file, and the choice of the built-in or an external player.
#include "ItemViewPageKit.h"

#include "frmCustomPlayer.h"
#include "frmPlayerSettings.h"
#include "uProSettings.h"
#include "uControls.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QFileDevice>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

namespace {

// A movie with two subtitle streams, the second one titled.
QString TwoSubtitleMovie()
{
    const QString srt = TestMedia::Dir() + "/two-subs.srt";
    if (!QFile::exists(srt)) TestEnv::WriteFile(srt, "1\r\n00:00:00,000 --> 00:00:02,000\r\nhello\r\n");
    return TestMedia::FFmpeg("two-subs.mkv",
                             {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
                              "sine=duration=4", "-i", srt, "-i", srt, "-map", "0:v", "-map", "1:a", "-map", "2", "-map",
                              "3", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-c:s", "srt",
                              "-metadata:s:s:0", "language=chi", "-metadata:s:s:1", "language=eng", "-metadata:s:s:1",
                              "title=Eng SDH", "-shortest"});
}

QString Executable(const QString& name)
{
    const QString path = TestEnv::MakeTempDir("bin") + "/" + name;
    TestEnv::WriteFile(path, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

TEST(PlayerPanels, TheSettingsPanelListsTheMoviesSubtitleStreams)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    QFile::remove(k.f.media + "/media/two.mkv");
    QFile::link(TwoSubtitleMovie(), k.f.media + "/media/two.mkv");
    k.f.companion.library.SetPlayData("M002", "/media/two.mkv", "");
    TItemViewFrame* p = k.Open("M002");
    TPlayerSettingsFrame* panel = p->SettingsPanel();
    ASSERT_EQ(PlayerSettingsPanel.data(), panel);

    // Nothing plays: the list is empty and says so.
    p->Pane()->actSettings->trigger();
    EXPECT_EQ(p->Pane()->SettingsTag(), 1);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->parentWidget(), reinterpret_cast<QWidget*>(p->Pane()->AVView1));
    EXPECT_TRUE(panel->lytNoSubtitleStreamHint->isVisible());
    EXPECT_TRUE(panel->btnSubtitleSize_Normal->isChecked());
    // A click on the picture closes it.
    p->Pane()->rtMainClick();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(p->Pane()->SettingsTag(), 0);

    p->Pane()->actPlayBtn->trigger();
    ASSERT_TRUE(k.WaitPlaying());
    const QList<QToolButton*> items = panel->SubtitleItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0]->text().startsWith("1:  ")) << items[0]->text().toStdString();
    EXPECT_TRUE(items[1]->text().startsWith("2:  ")) << items[1]->text().toStdString();
    EXPECT_TRUE(items[1]->text().contains("\"title=Eng SDH\"")) << items[1]->text().toStdString();
    EXPECT_FALSE(panel->lytNoSubtitleStreamHint->isVisible());
    QList<std::tuple<TSubtitleType, int, QString>> events;
    auto old = panel->OnSubtitleChanged;
    panel->OnSubtitleChanged = [&](QObject* s, TSubtitleType t, int i, const QString& f) {
        EXPECT_EQ(s, panel);
        events.append({t, i, f});
    };
    items[1]->click();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(std::get<0>(events[0]), stBuildIn);
    EXPECT_EQ(std::get<1>(events[0]), 1);
    panel->OnSubtitleChanged = old;
    panel->ResetSubtitleList(nullptr);
    EXPECT_TRUE(panel->SubtitleItems().isEmpty());
}

TEST(PlayerPanels, AnExternalSubtitleReplacesTheBurntInOne)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M002");
    p->Pane()->actPlayBtn->trigger();
    ASSERT_TRUE(k.WaitPlaying());
    EXPECT_TRUE(p->Player()->VideoFilters().isEmpty());
    const QString chosen = TestEnv::MakeTempDir("my subs") + "/film.ass";
    TestEnv::WriteFile(chosen, "[Script Info]\nScriptType: v4.00+\n");
    TPlayerSettingsFrame::ChooseSubtitleFile = [&](QWidget*) { return chosen; };
    p->SettingsPanel()->btnAddSubtitleFile->click();
    EXPECT_EQ(p->SubtitleFileName(), chosen);
    EXPECT_TRUE(p->Player()->VideoFilters().contains("newsubtitle.ass")) << p->Player()->VideoFilters().toStdString();
    EXPECT_TRUE(QFile::exists(gSubtitleDir + "/newsubtitle.ass"));
    // A cancelled choice changes nothing.
    TPlayerSettingsFrame::ChooseSubtitleFile = [](QWidget*) { return QString(); };
    p->SettingsPanel()->btnAddSubtitleFile->click();
    EXPECT_EQ(p->SubtitleFileName(), chosen);
    TPlayerSettingsFrame::ChooseSubtitleFile = nullptr;
}

TEST(PlayerPanels, TheCustomPlayerChoiceIsSavedWhenThePanelHidesAndSwitchesThePlayer)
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
    // Hiding without a change of the radio buttons raises nothing, even with a new path.
    p->Pane()->txtCustomPlayer->click();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->rbDefault->isChecked());
    EXPECT_FALSE(panel->edtPlayerFileName->isEnabled());
    panel->edtPlayerFileName->setText("/usr/bin/whatever");
    p->Pane()->txtCustomPlayer->click();
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(ProSettings()->Player()->CustomPlayerFileName(), "/usr/bin/whatever");

    // Not an executable: the built-in player stays, and the panel says so.
    p->Pane()->txtCustomPlayer->click();
    panel->rbCustom->setChecked(true);
    EXPECT_TRUE(panel->edtPlayerFileName->isEnabled());
    p->Pane()->txtCustomPlayer->click();
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(ProSettings()->Player()->UseCustomPlayer());

    // An executable: saved, one event, and the page plays it there.
    const QString player = Executable("mpv");
    TCustomPlayerFrame::ChoosePlayerFile = [&](QWidget*) { return player; };
    p->Pane()->txtCustomPlayer->click();
    panel->rbCustom->setChecked(true);
    panel->actSelectPlayer->trigger();
    EXPECT_EQ(panel->edtPlayerFileName->text(), player);
    p->Pane()->txtCustomPlayer->click();
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(ProSettings()->Player()->UseCustomPlayer());
    EXPECT_EQ(ProSettings()->Player()->CustomPlayerFileName(), player);
    ASSERT_TRUE(k.WaitRequests(1));
    EXPECT_TRUE(p->Pane()->lytExternalPlayer->isVisible());
    EXPECT_FALSE(p->Player()->Playing());

    // Back to the built-in player: a new request at once, played in the page.
    p->Pane()->txtCustomPlayer->click();
    panel->rbDefault->setChecked(true);
    p->Pane()->txtCustomPlayer->click();
    EXPECT_EQ(changed, 2);
    EXPECT_FALSE(p->Pane()->lytExternalPlayer->isVisible());
    ASSERT_TRUE(k.WaitPlaying());
    TCustomPlayerFrame::ChoosePlayerFile = nullptr;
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
    for (TAppLanguage lang : {alSimplified, alTraditional, alEnglish}) {
        SCOPED_TRACE(int(lang));
        SetAppLanguage(lang);
        ItemViewPageKit k;
        ASSERT_TRUE(k.f.Start());
        TItemViewFrame* p = k.Open("M002");
        p->Pane()->actSettings->trigger();
        QCoreApplication::processEvents();
        p->Pane()->actSettings->trigger();
        p->Pane()->actCustomPlayer->trigger();
        QCoreApplication::processEvents();
        for (QWidget* panel : {static_cast<QWidget*>(p->SettingsPanel()), static_cast<QWidget*>(p->CustomPanel())})
            for (QAbstractButton* b : panel->findChildren<QAbstractButton*>()) {
                if (!b->isVisibleTo(panel) || b->text().isEmpty()) continue;
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString() << " \""
                                                             << b->text().toStdString() << "\" is cut";
            }
        p->Pane()->actCustomPlayer->trigger();
    }
    SetAppLanguage(alSimplified);
}
