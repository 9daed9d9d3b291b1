// Closing the window while a question is open: the window manager's close ends the
// client as from any other state, the question answered as cancelled. The client runs on
// a display server of the test's own (Xvfb), and the close is the window manager's
// message to the main window, as a real desktop sends it; each case runs in a child
// process that ends as the main routine does.
#include "QuitKit.h"
#include "../screens/ItemViewTestFixture.h"
#include "frmLocked.h"
#include "uScreenServices.h"
#include "uWallLoader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// A display server of this test's own, on the first free display number (local socket
// only).
class TXvfb {
public:
    TXvfb() = default;
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;
    ~TXvfb()
    {
        if (FPid <= 0) return;
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }

    // The display's name (":N"), empty when the server did not start.
    std::string Start()
    {
        int fds[2];
        if (::pipe(fds) != 0) return {};
        const std::string fd = std::to_string(fds[1]);
        FPid = ::fork();
        if (FPid == 0) {
            ::close(fds[0]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char ch = 0;
        while (::poll(&p, 1, 15000) > 0 && ::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        ::close(fds[0]);
        return number.empty() ? std::string() : ":" + number;
    }

private:
    pid_t FPid = -1;
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// What a window manager sends when the user closes a window: WM_DELETE_WINDOW.
bool SendWindowManagerClose(WId window)
{
    xcb_connection_t* c = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = static_cast<xcb_window_t>(window);
    ev.type = Atom(c, "WM_PROTOCOLS");
    ev.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    // A round trip: the server has sent the message on before this connection goes.
    xcb_get_input_focus_reply_t* sync = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool ok = sync != nullptr;
    std::free(sync);
    xcb_disconnect(c);
    return ok;
}

enum class Question { StartOffline, LocalCopy, LocalCopyUnderLock };

struct DialogQuitCase {
    const char* name;
    Question question;
    const char* text; // the question's text
};

void PrintTo(const DialogQuitCase& c, std::ostream* os) { *os << c.name; }

// Why a run in the child process stopped before the end of the main routine.
enum Step { kDone = 0, kNoServer = 2, kNoWall, kNoQuestion, kNoLock, kNoClose, kStillOpen, kTooSlow, kLost };

// The client as the main routine builds it, with the real message boxes; the question of
// the case open; then the window manager's close, and the end of the main routine.
int CloseWhileTheQuestionIsOpen(const DialogQuitCase& c)
{
    ProTypeStartup();
    AppClosing = false;
    ItemViewFixture f(4);
    QuitKit::StartServices();
    const QString local = gWorkOfflineDataPath + "M002/M002.mp4";
    if (c.question == Question::StartOffline) {
        // The server does not take the start's test; the store holds a download.
        fake::Fault refuse;
        refuse.kind = fake::FaultKind::Refuse;
        f.companion.server.SetApiFault(fake::ApiPath("TestConnect"), refuse);
        f.Start();
    } else {
        QUIT_REQUIRE(f.Start(), kNoServer);
    }
    f.StoreDownload("M002", local);
    InstallScreenServices(); // the program's own message boxes

    auto* form = new TMainBodyForm;
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->setWindowState(Qt::WindowNoState);
    form->resize(1400, 900);

    // Once the question shows, the user closes the window (the wait that opened the box is
    // below its own loop now, so the watch runs from a timer).
    QElapsedTimer sinceClose;
    bool locked = false;
    QString asked;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (sinceClose.isValid()) {
            // A close that does nothing leaves this process inside the question's own
            // loop, where no wait of the test ever returns: it ends here.
            if (form->isVisible() && sinceClose.elapsed() > 5000) {
                std::cerr << "the window is still open 5 s after the close\n";
                std::_Exit(kNoClose);
            }
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        asked = box->text();
        if (c.question == Question::LocalCopyUnderLock && !locked) {
            ExecLockApp(); // the server went away meanwhile: the lock screen covers the wall
            locked = MainFrame && MainFrame->LockedFrame() && MainFrame->LockedFrame()->isVisible();
            return;
        }
        sinceClose.start();
        if (!SendWindowManagerClose(form->winId())) sinceClose.invalidate();
    });
    watch.start();

    form->show();
    QUIT_REQUIRE(QTest::qWaitForWindowExposed(form), kNoWall);
    if (c.question != Question::StartOffline) {
        QUIT_REQUIRE(TestEnv::WaitUntil([] { return MainFrame && MainFrame->InitDone() && MainFrame->Loader()->Idle() &&
                                                       MainFrame->PosterModel()->RowOf("M002") >= 0; },
                                          20000),
                       kNoWall);
        // The poster's play button: the movie is downloaded, so the page asks first.
        QuitKit::ClickPosterPlay(form, "M002");
    }
    QUIT_REQUIRE(TestEnv::WaitUntil([&] { return sinceClose.isValid(); }, 20000), kNoQuestion);
    QUIT_REQUIRE(asked == TranslateText(QString::fromUtf8(c.text)), kNoQuestion);
    if (c.question == Question::LocalCopyUnderLock) QUIT_REQUIRE(locked, kNoLock);
    QUIT_REQUIRE(TestEnv::WaitUntil([&] { return !form->isVisible(); }, 5000), kNoClose);
    watch.stop();
    QUIT_REQUIRE(!QApplication::activeModalWidget(), kStillOpen);
    QuitKit::EndAsTheMainRoutine(form, [&] { f.dm.reset(); });
    const qint64 took = sinceClose.elapsed();
    std::cerr << "ended " << took << " ms after the close\n";
    QUIT_REQUIRE(took < 3000, kTooSlow);

    // Answered as cancelled: still online, the downloaded copy and its record kept.
    QUIT_REQUIRE(!OfflineMode.load(), kLost);
    QUIT_REQUIRE(QFileInfo(local).size() == QFileInfo(f.movie).size(), kLost);
    TSQLiteDBManager store(WorkOfflineDB);
    TMovieRecord rec;
    QUIT_REQUIRE(store.GetMovieRecord("M002", rec) && rec.DownloadedData.Done, kLost);
    return kDone;
}

class QuitWithAQuestionOpen : public ::testing::TestWithParam<DialogQuitCase> {};

} // namespace

TEST_P(QuitWithAQuestionOpen, TheWindowManagersCloseEndsTheClient)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process runs this again from the start, on the display server of the parent.
    TXvfb xvfb;
    const bool child = QGuiApplication::platformName() == QLatin1String("xcb");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    if (!child) {
        const std::string name = xvfb.Start();
        ASSERT_FALSE(name.empty()) << "no display server";
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", QByteArray::fromStdString(name));
    }
    const DialogQuitCase c = GetParam();
    EXPECT_EXIT(
        {
            const int step = CloseWhileTheQuestionIsOpen(c);
            std::cerr.flush();
            std::_Exit(step);
        },
        ::testing::ExitedWithCode(0), "");
    if (!child) {
        qputenv("QT_QPA_PLATFORM", platform);
        if (display.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", display);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Questions, QuitWithAQuestionOpen,
    ::testing::Values(
        DialogQuitCase{"StartOffline", Question::StartOffline, "当前无法连接上远程点播服务器，是否要进入离线模式？"},
        DialogQuitCase{"LocalCopy", Question::LocalCopy, "该影片已为您下载缓存到本地设备，要直接观看吗？"},
        DialogQuitCase{"LocalCopyUnderTheLockScreen", Question::LocalCopyUnderLock,
                       "该影片已为您下载缓存到本地设备，要直接观看吗？"}),
    [](const ::testing::TestParamInfo<DialogQuitCase>& i) { return std::string(i.param.name); });
