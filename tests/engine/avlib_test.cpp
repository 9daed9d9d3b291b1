// The run-time loader: search order, failures, log routing, small helpers.
#include "EngineTestUtil.h"

#include "errorno.h"
#include "shift.h"

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace EngineTest;

namespace {

// The file a loaded library handle came from.
std::string LoadedPath(void* handle)
{
    // dlinfo fills in the dynamic loader's link_map entry for the handle; a failed query or a null
    // map gives an empty string, which matches no path the tests compare against.
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    // l_name keeps the name the object was opened under, so a library opened through a relative
    // path reports that relative path; the working-folder test below relies on this.
    return map->l_name ? map->l_name : "";
}

// Stores every line it is handed, with its level, and reports the level given at construction; it
// filters nothing itself, so the level checks below test the router's own filtering. The mutex
// guards the list because the router may call Log from another thread while the test reads it.
class TRecordingLogger : public IAVLogger {
public:
    explicit TRecordingLogger(int level) : FLevel(level) {}
    void Log(int level, const QString& Msg) override
    {
        std::lock_guard<std::mutex> lk(m);
        lines.push_back({level, Msg});
    }
    int GetLogLevel() override { return FLevel; }
    std::vector<std::pair<int, QString>> Lines()
    {
        std::lock_guard<std::mutex> lk(m);
        // Returns a copy so the caller can index and iterate without holding the lock.
        return lines;
    }
    int FLevel;
    std::mutex m;
    std::vector<std::pair<int, QString>> lines;
};

// Throws from every Log call; its level, 48, is the debug value in the table below, so it is
// offered every line, and the test using it checks that the throw does not stop delivery to the
// other loggers.
class TThrowingLogger : public IAVLogger {
public:
    void Log(int, const QString&) override { throw std::runtime_error("logger failed"); }
    int GetLogLevel() override { return 48; }
};

// Packs the arguments into a va_list and hands them to the router in the shape of an FFmpeg log
// callback, with no context object.
void Route(int level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    av_log_router(nullptr, level, fmt, ap);
    va_end(ap);
}

// Registers a logger under a thread id for the object's lifetime and removes it on destruction, so
// a failed ASSERT that leaves the test early still unregisters it. The default id is the calling
// thread's; tests add large offsets to make entries that stand for other threads.
struct TRegistration {
    uint64_t id;
    explicit TRegistration(IAVLogger* l, uint64_t tid = avlib_thread_id()) : id(tid) { avlib_register_logger(id, l); }
    ~TRegistration() { avlib_unregister_logger(id); }
};

// Each call makes a new temporary folder, so two calls with the same file give two distinct
// folders; the folder, not the copied file, is returned.
QString CopyIntoTempDir(const QString& from, const QString& name)
{
    const QString dir = TestEnv::MakeTempDir("libs");
    EXPECT_TRUE(QFile::copy(from, dir + "/" + name));
    return dir;
}

struct TWorkingDir {
    // Initialised before the constructor body runs, so it records the folder in effect before the
    // change.
    QString saved = QDir::currentPath();
    explicit TWorkingDir(const QString& dir) { QDir::setCurrent(dir); }
    ~TWorkingDir() { QDir::setCurrent(saved); }
};

} // namespace

TEST(AvLib, LogLevelsMapToFFmpegLevels)
{
    const std::pair<TAVLogLevel, int> table[] = {
        {TAVLogLevel::llPanic, 0},  {TAVLogLevel::llFatal, 8},    {TAVLogLevel::llError, 16},
        {TAVLogLevel::llWarning, 24}, {TAVLogLevel::llInfo, 32}, {TAVLogLevel::llVerbose, 40},
        {TAVLogLevel::llDebug, 48}, {static_cast<TAVLogLevel>(99), 48}};
    // A value outside the enum, here 99, falls back to 48, the same as llDebug.
    for (auto [level, ffmpeg] : table) EXPECT_EQ(AVLogLevelToFFmpeg(level), ffmpeg);
}

TEST(AvLib, RouterDeliversByLevelAndTrims)
{
    // Lower FFmpeg numbers are more severe: a logger gets a line only when the line's level is at
    // or below its own, so the warning logger (24) gets 0 to 24 and the debug logger (48) gets all
    // seven.
    TRecordingLogger warning(AV_LOG_WARNING), debug(AV_LOG_DEBUG);
    TRegistration a(&warning);
    TRegistration b(&debug, avlib_thread_id() + 1000000); // another thread's entry
    for (int level : {0, 8, 16, 24, 32, 40, 48}) Route(level, "line at %d\n", level);
    std::vector<int> got;
    for (auto& [lvl, msg] : warning.Lines()) got.push_back(lvl);
    EXPECT_EQ(got, (std::vector<int>{0, 8, 16, 24}));
    EXPECT_EQ(debug.Lines().size(), 7u); // every thread's lines reach every registered logger
    // The trailing newline of the format is trimmed before delivery.
    EXPECT_EQ(warning.Lines()[3].second, QStringLiteral("line at 24"));

    TRecordingLogger t(AV_LOG_DEBUG);
    TRegistration c(&t, avlib_thread_id() + 2000000);
    // A message of nothing but whitespace is dropped rather than delivered as an empty line.
    Route(AV_LOG_ERROR, "   \n\t ");
    EXPECT_TRUE(t.Lines().empty());
    Route(AV_LOG_ERROR, "  two spaces %s\n", "in front");
    ASSERT_EQ(t.Lines().size(), 1u);
    // Leading spaces are stripped as well as the trailing newline.
    EXPECT_EQ(t.Lines()[0].second, QStringLiteral("two spaces in front"));
    const std::string longText(3000, 'x');
    Route(AV_LOG_ERROR, "%s", longText.c_str());
    ASSERT_EQ(t.Lines().size(), 2u);
    // A 3000-character message arrives as one line cut to 2047 characters.
    EXPECT_EQ(t.Lines()[1].second.size(), 2047);
    Route(AV_LOG_ERROR, "%s", "中文 UTF-8");
    // The text is decoded as UTF-8, so non-ASCII characters arrive intact.
    EXPECT_EQ(t.Lines()[2].second, QStringLiteral("中文 UTF-8"));
}

TEST(AvLib, OneLoggerUnderFourThreadsGetsEveryLineOnceAndAThrowingLoggerIsHarmless)
{
    TRecordingLogger rec(AV_LOG_INFO), other(AV_LOG_INFO);
    TThrowingLogger bad;
    const uint64_t base = avlib_thread_id() + 3000000;
    TRegistration r0(&bad, base);
    // The same logger under four ids gets the line once, so delivery is per logger, not per
    // registration.
    TRegistration r1(&rec, base + 1), r2(&rec, base + 2), r3(&rec, base + 3), r4(&rec, base + 4);
    TRegistration r5(&other, base + 5);
    Route(AV_LOG_ERROR, "once\n");
    EXPECT_EQ(rec.Lines().size(), 1u);
    EXPECT_EQ(other.Lines().size(), 1u);
}

TEST(AvLib, LoadingTwiceSetsUpOnceAndUnloadLoadSetsUpAgain)
{
    load_av_libraries();
    ASSERT_NE(avlib::av_frame_alloc, nullptr);
    ASSERT_NE(avlib::opt_default, nullptr);
    // The count shows whether the one-time setup ran; a second load with everything already bound
    // must not run it again.
    const int once = avlib_setup_count();
    load_av_libraries();
    EXPECT_EQ(avlib_setup_count(), once);
    // FFmpeg logs through the router: a registered logger sees av_log lines.
    TRecordingLogger rec(AV_LOG_INFO);
    {
        // Scoped so the logger is unregistered before the libraries are unloaded.
        TRegistration r(&rec);
        avlib::av_log(nullptr, AV_LOG_ERROR, "through the library %d\n", 7);
    }
    ASSERT_EQ(rec.Lines().size(), 1u);
    EXPECT_EQ(rec.Lines()[0].second, QStringLiteral("through the library 7"));

    // Unloading clears the bound function pointers checked here; the next load runs the setup once
    // more and leaves functions that can be called.
    unload_av_libraries();
    EXPECT_EQ(avlib::av_frame_alloc, nullptr);
    EXPECT_EQ(avlib::opt_default, nullptr);
    load_av_libraries();
    EXPECT_EQ(avlib_setup_count(), once + 1);
    AVFrame* f = avlib::av_frame_alloc();
    EXPECT_NE(f, nullptr);
    avlib::av_frame_free(&f);
}

TEST(AvLib, WorkingFolderCopyWinsOverTheExecutableFolderAndTheSystem)
{
    const QString system = "/usr/lib/x86_64-linux-gnu/libavutil.so.57";
    // One copy goes in the future working folder and one in the folder passed as the executable
    // folder, so the loaded path shows which of the three places won.
    const QString cwd = CopyIntoTempDir(system, "libavutil.so.57");
    const QString exeDir = CopyIntoTempDir(system, "libavutil.so.57");
    SetExecutableDirOverride(exeDir.toStdString());
    {
        TWorkingDir wd(cwd);
        void* h = load_library("libavutil.so.57");
        // The working-folder copy is opened through a relative ./ path; the canonical-path check
        // confirms it is the copy in cwd.
        EXPECT_EQ(QString::fromStdString(LoadedPath(h)), "./libavutil.so.57");
        EXPECT_EQ(QFileInfo(QString::fromStdString(LoadedPath(h))).canonicalFilePath(),
                  QFileInfo(cwd + "/libavutil.so.57").canonicalFilePath());
        dlclose(h);
    }
    // Reached even when an EXPECT fails, since EXPECT does not return early, so later tests see no
    // override.
    SetExecutableDirOverride({});
}

TEST(AvLib, ExecutableFolderComesBeforeTheSystemSearch)
{
    const QString exeDir = CopyIntoTempDir("/usr/lib/x86_64-linux-gnu/libswresample.so.4", "libswresample.so.4");
    SetExecutableDirOverride(exeDir.toStdString());
    // The working folder is empty, so the executable folder is the first hit, and that copy is
    // opened by its absolute path.
    TWorkingDir wd(TestEnv::MakeTempDir("empty"));
    void* h = load_library("libswresample.so.4");
    EXPECT_EQ(QString::fromStdString(LoadedPath(h)), exeDir + "/libswresample.so.4");
    dlclose(h);
    SetExecutableDirOverride({});
}

TEST(AvLib, MissingLibraryIsShownThenRaised)
{
    std::vector<QString> shown;
    // The hook captures a local vector by reference, so it is reset to null at the end.
    SetLoadErrorHook([&](const QString& m) { shown.push_back(m); });
    try {
        load_library("libtarvex-nothere.so.1");
        FAIL() << "no exception";
    } catch (const EAVError& e) {
        // The message joins the library name and the dynamic loader's error text, and the hook
        // receives that same text exactly once.
        EXPECT_TRUE(e.Message().startsWith("Can not load libtarvex-nothere.so.1 error:")) << e.what();
        EXPECT_TRUE(e.Message().contains("libtarvex-nothere.so.1: cannot open shared object file")) << e.what();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], e.Message());
    }
    SetLoadErrorHook(nullptr);
}

TEST(AvLib, MissingSymbolFailsEveryLaterLoadToo)
{
    // The stub lacks sws_scale and is copied under the real library name into the working folder,
    // which the search order checks first.
    const QString dir = CopyIntoTempDir(ENGINE_STUB_SWSCALE, "libswscale.so.6");
    TWorkingDir wd(dir);
    // The second attempt must fail the same way, so a failed load is not remembered as a success.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            load_av_libraries();
            FAIL() << "attempt " << attempt << " loaded a library without sws_scale";
        } catch (const EAVError& e) {
            EXPECT_STREQ(e.what(), "Load sws_scale failed!");
        }
        EXPECT_EQ(avlib::sws_getContext, nullptr); // no half-bound library is left in use
    }
}

TEST(AvLib, SmallHelpers)
{
    // Widths round to the nearest multiple of 16, halves up, with a floor of 16: 1000/16 = 62.5
    // gives 1008, 1911/16 ≈ 119.4 gives 1904, 1912/16 = 119.5 gives 1920, 24/16 = 1.5 gives 32,
    // and 5 or 0 give 16.
    const std::pair<int, int> widths[] = {{1000, 1008}, {1911, 1904}, {1912, 1920}, {5, 16}, {1920, 1920}, {24, 32}, {0, 16}};
    for (auto [in, out] : widths) EXPECT_EQ(round_width16(in), out) << in;
    // sar32 is an arithmetic shift that copies the sign bit in, so 0x80000000 shifted by 24 is
    // -128 and -1 stays -1.
    EXPECT_EQ(sar32(static_cast<int32_t>(0x80000000u), 24), -128);
    EXPECT_EQ(sar32(0x7F000000, 24), 0x7F);
    EXPECT_EQ(sar32(-1, 8), -1);
    EXPECT_EQ(mk_tag('E', 'O', 'F', ' '), MKTAG('E', 'O', 'F', ' '));
    EXPECT_EQ(mk_be_tag('a', 'b', 'c', 'd'), MKBETAG('a', 'b', 'c', 'd'));
    EXPECT_EQ(av_error_eof(), AVERROR_EOF);
    EXPECT_EQ(av_error_from_errno(EAGAIN), AVERROR(EAGAIN));
}

// With the audio side of SDL loaded, a plain kill still ends the program (SDL would otherwise
// catch SIGTERM and SIGINT and keep running).
TEST(AvLib, TermAndInterruptStillEndTheProcessOnceSdlIsLoaded)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // Each signal gets a fresh child, so SDL is loaded only in that child and the test process
        // itself keeps its own signal handling.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                load_sdl_libraries();
            } catch (...) {
                // _exit skips the test framework's teardown in the child; code 3 marks a load
                // failure.
                _exit(3);
            }
            kill(getpid(), sig);
            // The sleep gives the pending signal time to act; _exit(0) is reached only if the
            // signal was caught and the process went on.
            sleep(10);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must end by the signal itself; the exit code in the message tells a load
        // failure (3) from a survived signal (0).
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), sig);
    }
}
