// The whole program walked through its window in English, then in Traditional Chinese, as
// a user walks it against the fake companion server: the start question and the offline
// wall, the main menu's way back online, the wall with its filter rows, sort bar and
// posters, a list failure's toast, the passcode panel, the lock screen, the settings page,
// a movie's detail page with both player panels and its question, the TV series and
// series pages with the episode picker, and the download page with a row in every state,
// its failure toast, its question and its options bar. Every visible widget's text, tool
// tip and placeholder, the texts the lists paint and every message box are collected on
// each screen: in English none holds a Chinese character, in Traditional Chinese none
// holds a Simplified text that the tables translate. The server's data is ASCII here, so
// whatever Chinese shows comes from the client.
#include "FrameTestKit.h"
#include "ItemViewTestFixture.h"
#include "PointerKit.h"
#include "ScreensTestUtil.h"

#include "FakeServerLibrary.h"
#include "frmAppSettings.h"
#include "frmCustomPlayer.h"
#include "frmDownloadList.h"
#include "frmItemView.h"
#include "frmItemViewGroup.h"
#include "frmLocked.h"
#include "frmMain.h"
#include "frmMainBody.h"
#include "frmMainmenu.h"
#include "frmNAVBar.h"
#include "frmPasswordEnter.h"
#include "frmPlayerSettings.h"
#include "frmVqCheckBox.h"
#include "uBackgroundDownload.h"
#include "uControls.h"
#include "uDownloadListModel.h"
#include "uDownloadListView.h"
#include "uDownloadRowGeometry.h"
#include "uDownloadTaskLib.h"
#include "uItemViewPages.h"
#include "uMainFrameHook.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uPlayerPane.h"
#include "uPosterGeometry.h"
#include "uPosterListView.h"
#include "uPosterModel.h"
#include "uScreenServices.h"
#include "uToast.h"
#include "uWallPages.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>
#include <iostream>
#include <memory>

namespace {

using ScreensTest::ClickAtCentre;

struct TSeen {
    QString where;
    QString text;
};

// The texts a list shows: its model's display texts and tool tips (the download page's
// rows paint every text of their row view).
void CollectList(QAbstractItemView* view, const QString& where, QList<TSeen>& out)
{
    QAbstractItemModel* m = view->model();
    if (auto* rows = qobject_cast<TDownloadListModel*>(m)) {
        for (int i = 0; i < rows->rowCount(); ++i)
            if (const TDownloadRowView* v = rows->View(i))
                for (const QString& t : {v->Title, v->FileName, v->TotalSize, v->DownloadedSize, v->Kind, v->SE,
                                         v->ProgressText, v->Speed, v->TimeRemaining})
                    out.append({where + QStringLiteral("[row]"), t});
        return;
    }
    for (int i = 0; m && i < m->rowCount(); ++i)
        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
            const QVariant v = m->index(i, 0).data(role);
            if (v.typeId() == QMetaType::QString) out.append({where + QStringLiteral("[row]"), v.toString()});
        }
}

// Every text of the visible widgets of root (root included).
QList<TSeen> Collect(QWidget* root, const QString& screen)
{
    QList<TSeen> out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (!w->isVisible()) continue;
        const QString where = screen + '/' + QString::fromLatin1(w->metaObject()->className()) + ':' + w->objectName();
        for (const char* p : {"text", "toolTip", "placeholderText", "windowTitle", "title"}) {
            const QVariant v = w->property(p);
            if (v.typeId() == QMetaType::QString && !v.toString().isEmpty())
                out.append({where + '.' + QLatin1String(p), v.toString()});
        }
        if (auto* t = qobject_cast<TToastLabel*>(w)) out.append({where, t->Text()});
        if (auto* e = qobject_cast<QTextEdit*>(w)) out.append({where, e->toPlainText()});
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) out.append({where, e->toPlainText()});
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i) out.append({where + QStringLiteral("[item]"), c->itemText(i)});
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) CollectList(v, where, out);
    }
    return out;
}

bool HasHan(const QString& s)
{
    static const QRegularExpression han(QStringLiteral("[\\x{3400}-\\x{9fff}\\x{f900}-\\x{faff}]"));
    return han.match(s).hasMatch();
}

// The Simplified keys whose Traditional text differs.
const QStringList& SimplifiedOnlyKeys()
{
    static const QStringList keys = [] {
        QStringList k;
        for (auto it = TwDict().cbegin(); it != TwDict().cend(); ++it)
            if (it.key() != it.value() && HasHan(it.key())) k << it.key();
        return k;
    }();
    return keys;
}

// What is wrong with a text shown in the language: empty when nothing.
QString Fault(const QString& text, TAppLanguage lang)
{
    // The names of the languages stand in their own language in every language.
    static const QStringList names{QStringLiteral("简体中文"), QStringLiteral("繁體中文")};
    if (names.contains(text)) return {};
    if (lang == alEnglish) return HasHan(text) ? QStringLiteral("Chinese in English") : QString();
    for (const QString& k : SimplifiedOnlyKeys())
        if (text.contains(k)) return QStringLiteral("the Simplified text \"") + k + '"';
    return {};
}

// The message boxes of the program: their texts are taken as they come up, and the button
// of the chosen answer is pressed through the box's window.
class TDialogWatcher : public QObject {
public:
    TDialogWatcher() { qApp->installEventFilter(this); }
    ~TDialogWatcher() override { qApp->removeEventFilter(this); }
    QMessageBox::StandardButton Answer = QMessageBox::Cancel;
    QList<TSeen> Seen;
    int Shown = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* box = qobject_cast<QMessageBox*>(o);
        if (!box || e->type() != QEvent::Show) return false;
        ++Shown;
        const QPointer<QMessageBox> b(box);
        const QMessageBox::StandardButton answer = Answer;
        QTimer::singleShot(0, this, [this, b, answer] {
            if (!b) return;
            Seen << Collect(b, QStringLiteral("message box"));
            if (QAbstractButton* button = b->button(answer)) ClickAtCentre(button);
        });
        return false;
    }
};

// The library of the walk: two movies (the second downloaded), a TV series of three
// episodes and a series of two movies, all with ASCII texts; filter rows whose captions
// are texts of the tables.
void FillLibrary(ItemViewFixture& f)
{
    fake::FakeLibrary& lib = f.companion.library;
    lib.Clear();
    auto add = [&](fake::ItemSpec s, const QString& group = QString()) {
        s.fileName = "D:\\Movies\\" + s.pid + ".mp4";
        s.size = 4000;
        s.year = "2020";
        s.genres = "Action";
        s.countries = "Far Land";
        s.rating = "8.1";
        QJsonObject item = fake::MakeItem(s);
        QJsonObject web = item.value("WebData").toObject();
        web["summary"] = "A plain summary.";
        web["directors"] = "Some Director";
        web["casts"] = "Actor One,Actor Two";
        web["original_title"] = s.title;
        item["WebData"] = web;
        if (!group.isEmpty()) {
            QJsonObject file = item.value("FileData").toObject();
            file["GroupID"] = group;
            item["FileData"] = file;
        }
        lib.Add(item);
        lib.SetPlayData(s.pid, "/media/" + s.pid + ".mp4", "");
        f.LinkMovie("/media/" + s.pid + ".mp4");
    };
    for (const char* pid : {"M1", "M2"}) {
        fake::ItemSpec s;
        s.pid = pid;
        s.title = QStringLiteral("Movie ") + pid;
        add(s);
    }
    for (int i = 1; i <= 3; ++i) {
        fake::ItemSpec s;
        s.pid = QStringLiteral("TV%1").arg(i);
        s.title = QStringLiteral("Show episode %1").arg(i);
        s.groupCaption = "The Show";
        s.groupKind = 0;
        s.orderInGroup = i - 1;
        s.subCaption = QStringLiteral("EP%1").arg(i);
        add(s, "G-TV");
    }
    for (int i = 1; i <= 2; ++i) {
        fake::ItemSpec s;
        s.pid = QStringLiteral("SR%1").arg(i);
        s.title = QStringLiteral("Saga part %1").arg(i);
        s.groupCaption = "The Saga";
        s.groupKind = 1;
        s.orderInGroup = i - 1;
        s.subCaption = QStringLiteral("Part %1").arg(i);
        add(s, "G-SR");
    }
    auto row = [](int kind, const char* caption, const QStringList& items) {
        QJsonArray arr;
        for (const QString& i : items) arr.append(QJsonObject{{"Caption", i}});
        return QJsonObject{{"Kind", kind}, {"Caption", QString::fromUtf8(caption)}, {"Items", arr}};
    };
    const QString all = QStringLiteral("全部");
    lib.SetNavRows({row(0, "类型", {all, "Action", "Drama"}), row(2, "年份", {all, "2020", "2019"}),
                    row(4, "评分", {all, "5", "4", "3"}), row(5, "位置", {all, "D:"})});
}

class LanguageWalk : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (HasFailure())
            for (const QString& l : ScreensTest::LogLines()) std::cerr << l.toStdString() << "\n";
        SetAppLanguage(alSimplified);
    }

    // One run of the program in the language, from its start to its end.
    void Walk(TAppLanguage lang);

    void Check(const QList<TSeen>& seen, TAppLanguage lang, const char* screen)
    {
        SCOPED_TRACE(screen);
        EXPECT_FALSE(seen.isEmpty());
        for (const TSeen& s : seen) {
            const QString fault = Fault(s.text, lang);
            EXPECT_TRUE(fault.isEmpty()) << fault.toStdString() << " at " << s.where.toStdString() << ": "
                                         << s.text.toStdString();
        }
    }
    void CheckWindow(TAppLanguage lang, const char* screen) { Check(Collect(form, QString::fromLatin1(screen)), lang, screen); }

    void Press(QWidget* w)
    {
        ASSERT_TRUE(w && w->isVisible()) << (w ? w->objectName().toStdString() : "none");
        ClickAtCentre(w);
        Kit::Settle();
    }
    void PressPoster(const QString& pid)
    {
        TPosterListView* list = MainFrame->lstMovieList;
        const int row = MainFrame->PosterModel()->RowOf(pid);
        ASSERT_GE(row, 0) << pid.toStdString() << " of " << MainFrame->PosterModel()->rowCount() << " posters";
        const QModelIndex idx = MainFrame->PosterModel()->index(row, 0);
        list->scrollTo(idx);
        Kit::Settle();
        const TPosterItemRects r = PosterItemRects(QRectF(list->visualRect(idx)), PosterLandscape.load());
        const QPointF p = r.Poster.center() + QPointF(0, r.Poster.height() / 4);
        ScreensTest::ClickInWindow(list, list->viewport()->mapTo(form.data(), p.toPoint()));
        Kit::Settle();
    }
    // The wall after n refreshes, with nothing of it running and its top bar at rest.
    bool WallIdle(int refreshes)
    {
        return TestEnv::WaitUntil(
            [&] {
                return MainFrame && MainFrame->InitDone() && MainFrame->Loader()->RefreshesDone() >= refreshes &&
                       MainFrame->Loader()->Idle() && !MainFrame->Refreshing() && !MainFrame->Loading() &&
                       MainFrame->fltnmtn1->state() == QAbstractAnimation::Stopped;
            },
            20000);
    }
    // The page of that kind once it has slid in (from the right or from below): it ends at
    // the window's right and bottom edges.
    template <class T>
    T* WaitPage()
    {
        T* page = nullptr;
        TestEnv::WaitUntil(
            [&] {
                for (T* p : form->findChildren<T*>())
                    if (p->isVisible() && p->mapTo(form.data(), QPoint(p->width(), p->height())) ==
                                              QPoint(form->width(), form->height()))
                        page = p;
                return page != nullptr;
            },
            10000);
        Kit::Settle();
        return page;
    }
    void ClosePage(QWidget* page, QWidget* closeButton)
    {
        QPointer<QWidget> p(page);
        Press(closeButton);
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return !p || !p->isVisible(); }, 10000));
        Kit::Settle();
    }
    QPoint InThePicture(TPlayerPane* pane) const { return pane->mapTo(form.data(), QPoint(60, pane->height() / 3)); }

    QPointer<TMainBodyForm> form;
};

void LanguageWalk::Walk(TAppLanguage lang)
{
    // Each run starts as a first run on this computer: no store, no downloads (the folders
    // of an earlier run in this test's temporary HOME are removed).
    if (!WorkOfflineDB.isEmpty()) QFile::remove(WorkOfflineDB);
    if (QDir::isAbsolutePath(gWorkOfflineDataPath) && gWorkOfflineDataPath.startsWith(QDir::tempPath() + '/'))
        QDir(gWorkOfflineDataPath).removeRecursively();
    ScreensTest::StartLog();
    ItemViewFixture f(4, true);
    FillLibrary(f);
    // A new run of the program: the walk before closed its main window, which marks the
    // program's end.
    AppClosing = false;
    DownloadTaskLibStartup();
    BackgroundDownloadStartup();
    InstallItemViewPages();
    InstallDownloadPage();
    InstallScreenServices(); // the program's message boxes and toasts
    TDialogWatcher dialogs;
    struct Ends {
        QPointer<TMainBodyForm>& form;
        ItemViewFixture& f;
        ~Ends()
        {
            if (form) {
                form->close();
                delete form.data();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            MainThread::ServeQueued();
            SetWallPages(nullptr);
            TItemViewFrame::OpenDownloadPage = nullptr;
            BackgroundDownloadShutdown();
            DownloadTaskLibShutdown();
            DownloadTasks.Clear();
            f.dm.reset();
            OfflineMode = false;
            AppLocked = false;
        }
    } ends{form, f};

    // The server does not answer the start's test; the store holds a finished download and
    // four queued ones (three that the server sends slowly, so that one waits while the
    // others download, and one that is not on the server).
    fake::Fault down;
    down.kind = fake::FaultKind::Refuse;
    f.companion.server.SetApiFault(fake::ApiPath("TestConnect"), down);
    f.Start();
    ProSettings()->WorkOffline()->SetMaxDownloadingTask(1);
    f.StoreDownload("M2", gWorkOfflineDataPath + "M2/M2.mp4");
    const QStringList slowOnes{"D1", "D2", "D4"};
    for (const char* pid : {"D1", "D2", "D3", "D4"}) {
        fake::ItemSpec s;
        s.pid = pid;
        s.title = QStringLiteral("Queued ") + pid;
        s.fileName = QStringLiteral("D:\\Movies\\") + pid + ".mp4";
        s.size = 2 * 1024 * 1024;
        const QJsonObject item = fake::MakeItem(s);
        f.companion.library.Add(item);
        f.Store()->InsertMovieRecord(TMovieRecord::FromJSON(Json::Compact(item)));
    }
    f.companion.library.SetPlayData("D3", "/media/D3-gone.mp4", "");
    fake::Fault slow;
    slow.kind = fake::FaultKind::Throttle;
    slow.chunk = 4096;
    slow.delayMs = 200;
    const auto slowDownloads = [&] {
        for (const QString& pid : slowOnes) f.companion.server.SetMediaFault(("/media/" + pid + ".mp4").toStdString(), slow);
    };
    for (const QString& pid : slowOnes) {
        TestEnv::WriteFile(f.media + "/media/" + pid + ".mp4", QByteArray(2 * 1024 * 1024, 'x'));
        f.companion.library.SetPlayData(pid, "/media/" + pid + ".mp4", "");
    }
    slowDownloads();

    SetAppLanguage(lang);
    dialogs.Answer = QMessageBox::Yes;
    form = new TMainBodyForm;
    form->setWindowState(Qt::WindowNoState);
    form->resize(1400, 900);
    form->show();
    form->activateWindow();
    // Exposed, not necessarily active: the start question may already be in front of it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));

    // ---- the start question, answered Yes: the offline wall
    ASSERT_TRUE(WallIdle(1));
    ASSERT_EQ(dialogs.Shown, 1);
    ASSERT_TRUE(OfflineMode.load());
    CheckWindow(lang, "offline wall");

    // ---- online again through the main menu
    f.companion.server.ClearFaults();
    slowDownloads();
    Press(MainFrame->btnMainmenu);
    CheckWindow(lang, "main menu (offline)");
    int refreshes = MainFrame->Loader()->RefreshesDone();
    Press(MainmenuFrame->btnWorkOffline);
    ASSERT_TRUE(WallIdle(refreshes + 1));
    ASSERT_FALSE(OfflineMode.load());
    ASSERT_EQ(MainFrame->NAVBar->Rows().size(), 4);
    CheckWindow(lang, "wall");
    Press(MainFrame->btnMainmenu);
    CheckWindow(lang, "main menu");
    Press(MainFrame->btnMainmenu);

    // ---- a filter, and a refresh the server fails (its toast), then one it answers
    refreshes = MainFrame->Loader()->RefreshesDone();
    Press(TNAVBarFrame::RowButtons(MainFrame->NAVBar->Rows()[0])[1]);
    ASSERT_TRUE(WallIdle(refreshes + 1));
    CheckWindow(lang, "filtered wall");
    refreshes = MainFrame->Loader()->RefreshesDone();
    Press(TNAVBarFrame::RowButtons(MainFrame->NAVBar->Rows()[0])[0]);
    ASSERT_TRUE(WallIdle(refreshes + 1));
    fake::Fault failing;
    failing.kind = fake::FaultKind::Status;
    failing.status = 500;
    f.companion.server.SetApiFault(fake::ApiPath("GetMovieFileList"), failing);
    refreshes = MainFrame->Loader()->RefreshesDone();
    Press(MainFrame->btnRefresh);
    ASSERT_TRUE(WallIdle(refreshes + 1));
    ASSERT_FALSE(form->findChildren<TToastLabel*>().isEmpty());
    CheckWindow(lang, "list failure");
    f.companion.server.ClearFaults();
    slowDownloads();
    refreshes = MainFrame->Loader()->RefreshesDone();
    Press(MainFrame->btnRefresh);
    ASSERT_TRUE(WallIdle(refreshes + 1));

    // ---- the passcode panel, with a wrong passcode
    Press(MainFrame->btnPwdClass);
    ASSERT_TRUE(PasswordEnterFrame && PasswordEnterFrame->isVisible());
    CheckWindow(lang, "passcode panel");
    for (char c : std::string("nope")) QTest::keyClick(form->windowHandle(), c);
    refreshes = MainFrame->Loader()->RefreshesDone();
    Press(PasswordEnterFrame->btnDone);
    ASSERT_TRUE(WallIdle(refreshes + 1));
    CheckWindow(lang, "passcode refused");
    // Cleared again: the whole library comes back and the panel closes.
    refreshes = MainFrame->Loader()->RefreshesDone();
    Press(PasswordEnterFrame->txtClear);
    ASSERT_TRUE(WallIdle(refreshes + 1));
    ASSERT_FALSE(PasswordEnterFrame->isVisible());

    // ---- the lock screen, raised as the heartbeat raises it when the server goes (the
    // failed start-up test would keep it down for the rest of this run)
    TestingConnection = false;
    ExecLockApp();
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] {
            for (TLockedFrame* l : form->findChildren<TLockedFrame*>())
                if (l->isVisible()) return true;
            return false;
        },
        5000));
    Kit::Settle();
    CheckWindow(lang, "lock screen");
    UnLockApp();
    Kit::Settle();

    // ---- the settings page
    Press(MainFrame->btnMainmenu);
    Press(MainmenuFrame->btnSettings);
    TAppSettingsFrame* settings = WaitPage<TAppSettingsFrame>();
    ASSERT_TRUE(settings);
    CheckWindow(lang, "settings page");
    ClosePage(settings, settings->btnClose);

    // ---- a movie's detail page with both player panels
    PressPoster("M1");
    TItemViewFrame* page = WaitPage<TItemViewFrame>();
    ASSERT_TRUE(page);
    CheckWindow(lang, "detail page");
    Press(page->Pane()->btnPlayMaxBtn);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->Pane()->MovieOpened(); }, 20000));
    Press(page->Pane()->btnSettings);
    ASSERT_TRUE(page->SettingsPanel()->isVisible());
    CheckWindow(lang, "player settings panel");
    ScreensTest::ClickInWindow(page->Pane(), InThePicture(page->Pane()));
    Kit::Settle();
    Press(page->Pane()->txtCustomPlayer);
    ASSERT_TRUE(page->CustomPanel()->isVisible());
    CheckWindow(lang, "custom player panel");
    ScreensTest::ClickInWindow(page->Pane(), InThePicture(page->Pane()));
    Kit::Settle();
    ClosePage(page, page->btnClose);

    // ---- the downloaded movie: its mark, and the question before its copy is deleted
    PressPoster("M2");
    page = WaitPage<TItemViewFrame>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->txtDeleteDownloadFiles->isVisible(); }, 10000));
    CheckWindow(lang, "downloaded movie");
    dialogs.Answer = QMessageBox::No;
    const int asked = dialogs.Shown;
    Press(page->txtDeleteDownloadFiles);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return dialogs.Shown > asked; }, 5000));
    Kit::Settle();
    ClosePage(page, page->btnClose);

    // ---- the TV series and series pages with the episode picker
    for (const char* pid : {"TV1", "SR1"}) {
        SCOPED_TRACE(pid);
        PressPoster(pid);
        auto* group = WaitPage<TItemViewGroupFrame>();
        ASSERT_TRUE(group);
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return group->LoadsDone() >= 1; }, 10000));
        Kit::Settle();
        CheckWindow(lang, "group page");
        Press(group->Pane()->btnDownload);
        ASSERT_TRUE(VqCheckBoxFrame && VqCheckBoxFrame->isVisible());
        CheckWindow(lang, "episode picker");
        Press(VqCheckBoxFrame->btnCancel);
        ClosePage(group, group->btnClose);
    }

    // ---- the download page: a row downloading, one waiting, one failed (with its toast),
    // one finished; then one stopped, the question before clearing, and the options bar
    Press(MainFrame->btnMainmenu);
    Press(MainmenuFrame->btnDownloadTasks);
    TDownloadListFrame* downloads = WaitPage<TDownloadListFrame>();
    ASSERT_TRUE(downloads);
    auto status = [](const QString& pid) {
        TMovieRecord r;
        return DownloadTasks.TryGetValue(pid, r) ? r.Status : -1;
    };
    auto count = [&](int s) {
        return int(std::count_if(slowOnes.begin(), slowOnes.end(), [&](const QString& pid) { return status(pid) == s; }));
    };
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] {
            // Every start has ended (a start under way is not stopped by "全部停止").
            return count(dsDownloading) >= 1 && count(dsWaiting) >= 1 &&
                   count(dsDownloading) + count(dsWaiting) == int(slowOnes.size()) && status("D3") == dsError &&
                   status("M2") == dsCompleted && !form->findChildren<TToastLabel*>().isEmpty();
        },
        20000))
        << status("D1") << " " << status("D2") << " " << status("D4") << " " << status("D3") << " " << status("M2");
    Kit::Settle();
    CheckWindow(lang, "download page");
    // A running download stopped by its row's button.
    const QString running = *std::find_if(slowOnes.begin(), slowOnes.end(), [&](const QString& pid) { return status(pid) == dsDownloading; });
    const int runningRow = downloads->Model()->RowOf(running);
    downloads->lstDownload->scrollTo(downloads->Model()->index(runningRow));
    Kit::Settle();
    ScreensTest::ClickInWindow(downloads, downloads->lstDownload->viewport()->mapTo(
                                              form.data(), downloads->lstDownload->ButtonRect(runningRow, rbStart).center()));
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return status(running) == dsPaused; }, 10000)) << status(running);
    Kit::Settle();
    dialogs.Answer = QMessageBox::Cancel;
    const int before = dialogs.Shown;
    Press(downloads->btnClear);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return dialogs.Shown > before; }, 5000));
    Kit::Settle();
    Press(downloads->btnOptions);
    CheckWindow(lang, "download page: a row stopped, the options bar");

    // ---- every message box that came up
    EXPECT_GE(dialogs.Shown, 3);
    Check(dialogs.Seen, lang, "message boxes");
}

} // namespace

TEST_F(LanguageWalk, EveryScreenSpeaksEnglishThenTraditionalChinese)
{
    for (TAppLanguage lang : {alEnglish, alTraditional}) {
        SCOPED_TRACE(lang == alEnglish ? "English" : "Traditional Chinese");
        Walk(lang);
        if (HasFatalFailure()) break;
    }
}
