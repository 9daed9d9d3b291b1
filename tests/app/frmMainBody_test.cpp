// The main window: the poster wall as its frame, the goodbye to the server on close.
#include "FakeServerApi.h"
#include "ReadOnlyFolder.h"
#include "TestEnv.h"
#include "dbRESTAPI.h"
#include "frmMain.h"
#include "frmMainBody.h"
#include "uMainThread.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uQLog.h"
#include "uSVGIconImageList.h"
#include "uTaskPool.h"
#include "uMultiLang.h"
#include "uScreenServices.h"
#include "uToast.h"
#include "uUIHooks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <memory>

namespace {

struct Client {
    Client()
    {
        ProTypeStartup();
        EXPECT_TRUE(companion.Start());
        ProSettings()->HLS()->SetServer(QStringLiteral("127.0.0.1"));
        ProSettings()->HLS()->SetPort_API(QString::number(companion.server.ApiPort()));
        ProSettings()->HLS()->SetPort_HLS(QString::number(companion.server.MediaPort()));
    }
    ~Client()
    {
        delete form.data();
        dm.reset();
        TaskPool::WaitIdle(5000);
        companion.Stop();
    }
    void Open()
    {
        dm = std::make_unique<TRESTAPIDataModule>();
        form = new TMainBodyForm;
        form->show();
    }
    fake::FakeCompanion companion;
    std::unique_ptr<TRESTAPIDataModule> dm;
    QPointer<TMainBodyForm> form;
};

} // namespace

TEST(MainBodyForm, DesignAndTheWallAsItsOnlyFrame)
{
    Client c;
    c.Open();
    EXPECT_EQ(c.form->windowTitle(), "TarvexClient");
    EXPECT_TRUE(c.form->windowState() & Qt::WindowMaximized);
    // The poster wall is laid out down to this size.
    EXPECT_EQ(c.form->minimumSize(), TMainFrame::MinimumWindowSize());
    ASSERT_NE(c.form->svgcnmglst1, nullptr);
    const QStringList names{"search", "lock", "trash-2", "pause", "play", "clock", "alert-circle", "check-circle",
                            "folder", "activity"};
    ASSERT_EQ(c.form->svgcnmglst1->Count(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(c.form->svgcnmglst1->Name(i), names[i]);
        EXPECT_FALSE(c.form->svgcnmglst1->Pixmap(i, QSize(16, 16), Qt::black).isNull()) << i;
    }
    EXPECT_TRUE(c.form->stylbk1.contains("NAVBtnItemStyle"));

    ASSERT_TRUE(MainFrame);
    EXPECT_EQ(MainFrame->Title(), QStringLiteral("Tarvex - 点播端"));
    EXPECT_EQ(RegisteredMainFrame(), static_cast<IMainFrameHook*>(MainFrame.data()));
    // The wall loads on its first show.
    ASSERT_TRUE(TestEnv::WaitUntil([] { return MainFrame->Loader()->RefreshesDone() >= 1; }, 20000));
    EXPECT_GT(MainFrame->PosterModel()->rowCount(), 0);

    // Hidden and shown again (minimised and restored): still one wall.
    c.form->hide();
    c.form->show();
    TestEnv::WaitUntil([] { return false; }, 100);
    EXPECT_EQ(c.form->findChildren<TMainFrame*>().size(), 1);
}

TEST(MainBodyForm, CloseMarksTheAppClosingAndSaysGoodbye)
{
    Client c;
    c.Open();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return c.dm->ConnectedServer(); }, 10000));
    EXPECT_FALSE(AppClosing.load());
    c.form->close();
    EXPECT_TRUE(AppClosing.load());
    const auto exits = c.companion.server.Requests("api", fake::ApiPath("ClientExit"));
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].Header("accept"), "ClientID");
    EXPECT_EQ(exits[0].Param("ClientID"), ProSettings()->Normal()->ClientID().toStdString());
    EXPECT_EQ(c.companion.api.Answered("ClientExit"), 1);
}

TEST(MainBodyForm, CloseDoesNotWaitLongForAServerThatDoesNotAnswer)
{
    Client c;
    c.Open();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return c.dm->ConnectedServer(); }, 10000));
    fake::Fault hang;
    hang.kind = fake::FaultKind::Hang;
    c.companion.server.SetApiFault(fake::ApiPath("ClientExit"), hang);
    QElapsedTimer t;
    t.start();
    c.form->close();
    // About two seconds of waiting, then the request is given up (its read time-out is
    // thirty seconds).
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(AppClosing.load());
    EXPECT_EQ(c.companion.server.Requests("api", fake::ApiPath("ClientExit")).size(), 1u);
}

TEST(MainBodyForm, CloseWithoutAServerJustCloses)
{
    ProTypeStartup();
    auto dm = std::make_unique<TRESTAPIDataModule>();
    auto* form = new TMainBodyForm;
    form->show();
    form->close();
    EXPECT_TRUE(AppClosing.load());
    delete form;
    dm.reset();
}

// A settings file that could not be read (here: cut short after the server's element) is
// told once, on the window, in the user's language, with the kept file's name and the
// server address that was kept; and the wall loads from that server.
TEST(MainBodyForm, ASettingsFileThatCouldNotBeReadIsToldOnceOnTheWindow)
{
    ProTypeStartup();
    InstallScreenServices();
    fake::FakeCompanion companion;
    ASSERT_TRUE(companion.Start());
    struct Case {
        TAppLanguage lang;
        const char* words; // of the notice in that language
    };
    for (const Case c : {Case{alSimplified, "设置文件无法读取"}, Case{alEnglish, "The settings file could not be read"}}) {
        SCOPED_TRACE(c.words);
        FreeProSettings();
        UIHooks::ResetStartNotices();
        const QByteArray cut = QStringLiteral("<?xml version=\"1.0\"?><root><HLS Server=\"127.0.0.1\" Port_API=\"%1\" "
                                              "Port_HLS=\"%2\"/><View NAVBarCollapse=\"-")
                                   .arg(companion.server.ApiPort())
                                   .arg(companion.server.MediaPort())
                                   .toUtf8();
        ASSERT_TRUE(TestEnv::WriteFile(DataPath + "Options.xml", cut));
        ProSettings(); // as at start-up, before any window
        SetAppLanguage(c.lang);
        auto dm = std::make_unique<TRESTAPIDataModule>();
        QPointer<TMainBodyForm> form = new TMainBodyForm;
        form->show();

        const QString bad = QDir::toNativeSeparators(DataPath + "Options.xml.bad");
        auto shown = [&] {
            QStringList texts;
            for (TToastLabel* t : form->findChildren<TToastLabel*>())
                if (t->isVisible()) texts << t->Text();
            return texts;
        };
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return !shown().filter(QString::fromUtf8(c.words)).isEmpty(); }, 10000))
            << shown().join('\n').toStdString();
        const QString text = shown().filter(QString::fromUtf8(c.words)).first();
        EXPECT_TRUE(text.contains(bad)) << text.toStdString();
        EXPECT_TRUE(text.contains("127.0.0.1")) << text.toStdString();
        EXPECT_EQ(TestEnv::ReadFile(DataPath + "Options.xml.bad"), cut);
        ASSERT_TRUE(TestEnv::WaitUntil([] { return MainFrame && MainFrame->Loader()->RefreshesDone() >= 1; }, 20000));
        EXPECT_GT(MainFrame->PosterModel()->rowCount(), 0) << "the wall from the server that was kept";
        TestEnv::WaitUntil([] { return false; }, 300);
        EXPECT_EQ(shown().filter(QString::fromUtf8(c.words)).size(), 1) << "told once";
        form->close();
        delete form.data();
        dm.reset();
        TaskPool::WaitIdle(5000);
        AppClosing = false;
    }
    SetAppLanguage(alSimplified);
}

// A data folder that cannot be written to (a read-only disk): the window tells, in the
// user's language, that this folder cannot be written, and the wall still shows the
// server's movies, which need nothing written. No message points at the log, which
// cannot be written either.
TEST(MainBodyForm, AReadOnlyDataFolderIsToldAndTheWallComesFromTheServer)
{
    ProTypeStartup();
    InstallScreenServices();
    fake::FakeCompanion companion;
    ASSERT_TRUE(companion.Start());
    // An earlier run left its settings, store and log there.
    ProSettings()->HLS()->SetServer(QStringLiteral("127.0.0.1"));
    ProSettings()->HLS()->SetPort_API(QString::number(companion.server.ApiPort()));
    ProSettings()->HLS()->SetPort_HLS(QString::number(companion.server.MediaPort()));
    std::make_unique<TRESTAPIDataModule>().reset();
    TaskPool::WaitIdle(5000);
    SetupLogFile(DataPath + "Log/TarvexClient.log");
    PostLog(llMessage, "an earlier run");

    TReadOnlyFolder readOnly(QDir::cleanPath(DataPath));
    if (!readOnly.Active()) GTEST_SKIP() << "the data folder cannot be made read-only here";
    struct Case {
        TAppLanguage lang;
        const char* words; // of the notice in that language
    };
    for (const Case c : {Case{alSimplified, "无法写入"}, Case{alEnglish, "cannot be written to"}}) {
        SCOPED_TRACE(c.words);
        // A new start in that folder.
        UIHooks::ResetStartNotices();
        ProTypeStartup();
        SetupLogFile(DataPath + "Log/TarvexClient.log");
        FreeProSettings();
        ProSettings();
        SetAppLanguage(c.lang);
        auto dm = std::make_unique<TRESTAPIDataModule>();
        QPointer<TMainBodyForm> form = new TMainBodyForm;
        form->show();

        auto shown = [&] {
            QStringList texts;
            for (TToastLabel* t : form->findChildren<TToastLabel*>())
                if (t->isVisible()) texts << t->Text();
            return texts;
        };
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return !shown().filter(QString::fromUtf8(c.words)).isEmpty(); }, 10000))
            << shown().join('\n').toStdString();
        const QString folder = QDir::toNativeSeparators(QDir::cleanPath(DataPath));
        EXPECT_TRUE(shown().filter(QString::fromUtf8(c.words)).first().contains(folder));
        ASSERT_TRUE(TestEnv::WaitUntil([] { return MainFrame && MainFrame->Loader()->RefreshesDone() >= 1; }, 20000));
        EXPECT_GT(MainFrame->PosterModel()->rowCount(), 5) << "the server's movies";
        TestEnv::WaitUntil([] { return false; }, 500);
        const QStringList all = shown();
        EXPECT_EQ(all.filter(QString::fromUtf8(c.words)).size(), 1) << all.join('\n').toStdString();
        for (const QString& t : all) {
            EXPECT_FALSE(t.contains(U("日志")) && t != all.filter(QString::fromUtf8(c.words)).first()) << t.toStdString();
            EXPECT_FALSE(t.contains("in the log")) << t.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(BufferFile)) << "nothing was written";
        form->close();
        delete form.data();
        dm.reset();
        TaskPool::WaitIdle(5000);
        AppClosing = false;
    }
    SetAppLanguage(alSimplified);
}
