#include "avlib.h"

#include "AVInvoker.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <climits>
#include <cstring>
#include <map>
#include <utility>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xmmintrin.h>

// ---------------------------------------------------------------------------------------
// Entry-point table
// ---------------------------------------------------------------------------------------

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace avlib {
#define AVLIB_DEFINE_ENTRY(name) decltype(&::name) name = nullptr;
AVLIB_AVUTIL_SYMBOLS(AVLIB_DEFINE_ENTRY)
AVLIB_SWRESAMPLE_SYMBOLS(AVLIB_DEFINE_ENTRY)
AVLIB_SWSCALE_SYMBOLS(AVLIB_DEFINE_ENTRY)
AVLIB_AVCODEC_SYMBOLS(AVLIB_DEFINE_ENTRY)
AVLIB_AVFORMAT_SYMBOLS(AVLIB_DEFINE_ENTRY)
AVLIB_AVFILTER_SYMBOLS(AVLIB_DEFINE_ENTRY)
AVLIB_AVDEVICE_SYMBOLS(AVLIB_DEFINE_ENTRY)
AVLIB_SDL_SYMBOLS(AVLIB_DEFINE_ENTRY)
AVLIB_SDL_OPTIONAL_SYMBOLS(AVLIB_DEFINE_ENTRY)
AVLIB_MIXER_SYMBOLS(AVLIB_DEFINE_ENTRY)
#undef AVLIB_DEFINE_ENTRY
decltype(&::fftools::init_ffmpeg_context) init_ffmpeg_context = nullptr;
decltype(&::fftools::ffmpeg_main) ffmpeg_main = nullptr;
decltype(&::fftools::ffmpeg_cleanup) ffmpeg_cleanup = nullptr;
decltype(&::fftools::setup_find_stream_info_opts) setup_find_stream_info_opts = nullptr;
decltype(&::fftools::filter_codec_opts) filter_codec_opts = nullptr;
decltype(&::fftools::opt_default) opt_default = nullptr;
} // namespace avlib

const char* const kLibAvUtil = "libavutil.so.57";
const char* const kLibSwResample = "libswresample.so.4";
const char* const kLibSwScale = "libswscale.so.6";
const char* const kLibAvCodec = "libavcodec.so.59";
const char* const kLibAvFormat = "libavformat.so.59";
const char* const kLibAvFilter = "libavfilter.so.8";
const char* const kLibAvDevice = "libavdevice.so.59";
const char* const kLibSDL2 = "libSDL2-2.0.so.0";
const char* const kLibSDL2Mixer = "libSDL2_mixer-2.0.so.0";

namespace {

struct TSymbol {
    const char* name;
    void** slot;
};

struct TLibrary {
    const char* file;
    void* handle = nullptr;
    std::vector<TSymbol> symbols;
    // Set when binding stopped on a missing symbol: every later load raises it again.
    std::string bindError;

    void Reset()
    {
        for (auto& s : symbols) *s.slot = nullptr;
        handle = nullptr;
        bindError.clear();
    }
};

#define AVLIB_SYMBOL_ROW(name) TSymbol{#name, reinterpret_cast<void**>(&avlib::name)},

// The library records live until the very end of the process (the unit's shut-down runs
// from static destruction, in whatever order the other units are torn down).
struct TLibraries {
    TLibrary avutil{kLibAvUtil, nullptr, {AVLIB_AVUTIL_SYMBOLS(AVLIB_SYMBOL_ROW)}, {}};
    TLibrary swresample{kLibSwResample, nullptr, {AVLIB_SWRESAMPLE_SYMBOLS(AVLIB_SYMBOL_ROW)}, {}};
    TLibrary swscale{kLibSwScale, nullptr, {AVLIB_SWSCALE_SYMBOLS(AVLIB_SYMBOL_ROW)}, {}};
    TLibrary avcodec{kLibAvCodec, nullptr, {AVLIB_AVCODEC_SYMBOLS(AVLIB_SYMBOL_ROW)}, {}};
    TLibrary avformat{kLibAvFormat, nullptr, {AVLIB_AVFORMAT_SYMBOLS(AVLIB_SYMBOL_ROW)}, {}};
    TLibrary avfilter{kLibAvFilter, nullptr, {AVLIB_AVFILTER_SYMBOLS(AVLIB_SYMBOL_ROW)}, {}};
    TLibrary avdevice{kLibAvDevice, nullptr, {AVLIB_AVDEVICE_SYMBOLS(AVLIB_SYMBOL_ROW)}, {}};
    TLibrary sdl{kLibSDL2, nullptr, {AVLIB_SDL_SYMBOLS(AVLIB_SYMBOL_ROW)}, {}};
    TLibrary mixer{kLibSDL2Mixer, nullptr, {AVLIB_MIXER_SYMBOLS(AVLIB_SYMBOL_ROW)}, {}};
};
TLibraries& Libs()
{
    static TLibraries* l = new TLibraries;
    return *l;
}
#undef AVLIB_SYMBOL_ROW

// The tools module is compiled into the engine: "loading" it points the entries at it.
bool gFFToolsBound = false;
bool gSetupDone = false;
int gSetupCount = 0;

std::mutex& LoadMutex()
{
    static std::mutex m;
    return m;
}

TLoadErrorHook& LoadErrorHook()
{
    static TLoadErrorHook hook;
    return hook;
}

std::string& ExeDirOverride()
{
    static std::string dir;
    return dir;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode); // follows symbolic links
}

void ShowLoadError(const QString& msg)
{
    if (LoadErrorHook()) {
        LoadErrorHook()(msg);
        return;
    }
    qWarning("%s", msg.toUtf8().constData());
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
    AVInvoker::RunSync([msg] { QMessageBox::critical(nullptr, QString(), msg); });
}

// Binds one library (handle empty: load it and every symbol; handle set: nothing, unless
// an earlier binding stopped on a missing symbol, which is raised again).
void BindLibrary(TLibrary& lib)
{
    if (lib.handle) {
        if (!lib.bindError.empty()) throw EAVError(lib.bindError);
        return;
    }
    lib.handle = load_library(lib.file);
    for (auto& s : lib.symbols) {
        try {
            *s.slot = get_proc(lib.handle, s.name);
        } catch (const EAVError& e) {
            // The handle stays set, but the library is unusable from now on.
            for (auto& t : lib.symbols) *t.slot = nullptr;
            lib.bindError = e.what();
            throw;
        }
    }
}

void CloseLibrary(TLibrary& lib)
{
    if (!lib.handle) return;
    ::dlclose(lib.handle);
    lib.Reset();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Module start-up: every floating-point exception is masked for the process.
// ---------------------------------------------------------------------------------------

namespace {
struct TFloatingPointMask {
    TFloatingPointMask()
    {
        fedisableexcept(FE_ALL_EXCEPT);
        _mm_setcsr(_mm_getcsr() | 0x1F80); // invalid, denormal, zero, overflow, underflow, precision
    }
};
const TFloatingPointMask gFloatingPointMask;
} // namespace

// ---------------------------------------------------------------------------------------
// Levels and logger registry
// ---------------------------------------------------------------------------------------

int AVLogLevelToFFmpeg(TAVLogLevel level)
{
    switch (level) {
    case TAVLogLevel::llPanic: return AV_LOG_PANIC;
    case TAVLogLevel::llFatal: return AV_LOG_FATAL;
    case TAVLogLevel::llError: return AV_LOG_ERROR;
    case TAVLogLevel::llWarning: return AV_LOG_WARNING;
    case TAVLogLevel::llInfo: return AV_LOG_INFO;
    case TAVLogLevel::llVerbose: return AV_LOG_VERBOSE;
    case TAVLogLevel::llDebug: return AV_LOG_DEBUG;
    }
    return AV_LOG_DEBUG;
}

namespace {
struct TLoggerRegistry {
    std::recursive_mutex lock; // a logger may cause library calls that log again
    std::map<uint64_t, IAVLogger*> entries;
};
TLoggerRegistry& Registry()
{
    static TLoggerRegistry* r = new TLoggerRegistry; // outlives every thread that may log
    return *r;
}
} // namespace

namespace {
QString& LastErrorLineHere()
{
    static thread_local QString line;
    return line;
}

int& HttpStatusHere()
{
    static thread_local int status = 0;
    return status;
}

std::atomic<THttpRequestHook> gHttpRequestHook{nullptr};

// FFmpeg's http protocol logs these two lines (format texts compared whole).
void WatchHttpLine(void* avcl, const char* fmt, va_list vl)
{
    if (!fmt) return;
    if (fmt[0] == 'H' && std::strcmp(fmt, "HTTP error %d %s\n") == 0) {
        va_list copy;
        va_copy(copy, vl);
        HttpStatusHere() = va_arg(copy, int);
        va_end(copy);
    } else if (fmt[0] == 'r' && avcl && std::strcmp(fmt, "request: %s\n") == 0) {
        if (THttpRequestHook hook = gHttpRequestHook.load()) hook(avcl);
    }
}
} // namespace

int avlib_take_http_status()
{
    return std::exchange(HttpStatusHere(), 0);
}

void avlib_set_http_request_hook(THttpRequestHook hook)
{
    gHttpRequestHook.store(hook);
}

QString avlib_take_last_error_line()
{
    QString line;
    std::swap(line, LastErrorLineHere());
    return line;
}

uint64_t avlib_thread_id()
{
    static thread_local uint64_t id = static_cast<uint64_t>(::syscall(SYS_gettid));
    return id;
}

void avlib_register_logger(uint64_t thread_id, IAVLogger* logger)
{
    std::lock_guard<std::recursive_mutex> lk(Registry().lock);
    Registry().entries[thread_id] = logger;
}

void avlib_unregister_logger(uint64_t thread_id)
{
    std::lock_guard<std::recursive_mutex> lk(Registry().lock);
    Registry().entries.erase(thread_id);
}

void avlib_unregister_logger_all(IAVLogger* logger)
{
    std::lock_guard<std::recursive_mutex> lk(Registry().lock);
    for (auto it = Registry().entries.begin(); it != Registry().entries.end();) {
        if (it->second == logger)
            it = Registry().entries.erase(it);
        else
            ++it;
    }
}

IAVLogger* avlib_logger_of_current_thread()
{
    std::lock_guard<std::recursive_mutex> lk(Registry().lock);
    auto it = Registry().entries.find(avlib_thread_id());
    return it != Registry().entries.end() ? it->second : nullptr;
}

bool avlib_logger_owns_current_thread(IAVLogger* logger)
{
    std::lock_guard<std::recursive_mutex> lk(Registry().lock);
    auto it = Registry().entries.find(avlib_thread_id());
    return it != Registry().entries.end() && it->second == logger;
}

int avlib_logger_count()
{
    std::lock_guard<std::recursive_mutex> lk(Registry().lock);
    return static_cast<int>(Registry().entries.size());
}

namespace {
// The most detailed level any registered logger takes (below AV_LOG_QUIET: none).
int HighestWantedLevel()
{
    std::lock_guard<std::recursive_mutex> lk(Registry().lock);
    int highest = AV_LOG_QUIET;
    for (auto& kv : Registry().entries)
        if (kv.second) highest = std::max(highest, kv.second->GetLogLevel());
    return highest;
}
} // namespace

void av_log_router(void* avcl, int level, const char* fmt, va_list vl) noexcept
{
    try {
        WatchHttpLine(avcl, fmt, vl);
        level &= 0xFF; // colour bits above the level are not part of it
        // The demuxers and decoders log trace and debug lines for every packet (and, while
        // a movie opens, for every entry of its index): a line no logger takes is not
        // even formatted. Errors are always kept as the thread's last error line.
        if (level > AV_LOG_ERROR && level > HighestWantedLevel()) return;
        char buf[2048];
        std::memset(buf, 0, sizeof buf);
        va_list copy;
        va_copy(copy, vl);
        std::vsnprintf(buf, sizeof buf, fmt ? fmt : "", copy);
        va_end(copy);
        QString msg = QString::fromUtf8(buf, static_cast<int>(std::strlen(buf)));
        // Trim white space and control characters (codes up to 32) at both ends.
        int b = 0, e = msg.size();
        while (b < e && msg.at(b).unicode() <= 32) ++b;
        while (e > b && msg.at(e - 1).unicode() <= 32) --e;
        if (b == e) return;
        msg = msg.mid(b, e - b);
        if (level <= AV_LOG_ERROR) LastErrorLineHere() = msg;
        std::lock_guard<std::recursive_mutex> lk(Registry().lock);
        // A logger may unregister itself while it is called: walk a snapshot. A logger
        // registered under several threads (a player for each of its threads) gets the
        // line once.
        std::vector<IAVLogger*> loggers;
        loggers.reserve(Registry().entries.size());
        for (auto& kv : Registry().entries)
            if (kv.second && std::find(loggers.begin(), loggers.end(), kv.second) == loggers.end())
                loggers.push_back(kv.second);
        for (IAVLogger* logger : loggers) {
            const bool stillRegistered = std::any_of(Registry().entries.begin(), Registry().entries.end(),
                                                     [logger](const auto& kv) { return kv.second == logger; });
            if (!stillRegistered) continue;
            try {
                if (level <= logger->GetLogLevel()) logger->Log(level, msg);
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------------

void SetLoadErrorHook(TLoadErrorHook hook) { LoadErrorHook() = std::move(hook); }

void SetExecutableDirOverride(const std::string& dir) { ExeDirOverride() = dir; }

std::string avlib_executable_dir()
{
    if (!ExeDirOverride().empty()) return ExeDirOverride();
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return {};
    buf[n] = 0;
    std::string p(buf);
    auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

// Under AddressSanitizer a closed library stays mapped, so that the leak report at exit
// can still name the library that holds the memory it never gave back (FFmpeg and SDL
// keep some for the life of the process).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kOpenFlags = RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE;
#else
constexpr int kOpenFlags = RTLD_LAZY | RTLD_LOCAL;
#endif

void* load_library(const std::string& name)
{
    // 1. The working folder (dlopen looks there only for names with a '/').
    if (FileExists(name)) {
        std::string path = name.find('/') == std::string::npos ? "./" + name : name;
        if (void* h = ::dlopen(path.c_str(), kOpenFlags)) return h;
    }
    // 2. The executable's folder.
    const std::string dir = avlib_executable_dir();
    if (!dir.empty()) {
        const std::string path = dir + "/" + name;
        if (FileExists(path)) {
            if (void* h = ::dlopen(path.c_str(), kOpenFlags)) return h;
        }
    }
    // 3. The system's search.
    if (void* h = ::dlopen(name.c_str(), kOpenFlags)) return h;
    const char* err = ::dlerror();
    const QString msg = QStringLiteral("Can not load %1 error:%2")
                            .arg(QString::fromStdString(name), QString::fromUtf8(err ? err : ""));
    ShowLoadError(msg);
    throw EAVError(msg);
}

void* get_proc(void* handle, const char* name)
{
    ::dlerror();
    void* p = ::dlsym(handle, name);
    if (!p) throw EAVError(QStringLiteral("Load %1 failed!").arg(QString::fromUtf8(name)));
    return p;
}

void load_fftools()
{
    if (gFFToolsBound) return;
    avlib::init_ffmpeg_context = &fftools::init_ffmpeg_context;
    avlib::ffmpeg_main = &fftools::ffmpeg_main;
    avlib::ffmpeg_cleanup = &fftools::ffmpeg_cleanup;
    avlib::setup_find_stream_info_opts = &fftools::setup_find_stream_info_opts;
    avlib::filter_codec_opts = &fftools::filter_codec_opts;
    avlib::opt_default = &fftools::opt_default;
    gFFToolsBound = true;
}

static void unbind_fftools()
{
    avlib::init_ffmpeg_context = nullptr;
    avlib::ffmpeg_main = nullptr;
    avlib::ffmpeg_cleanup = nullptr;
    avlib::setup_find_stream_info_opts = nullptr;
    avlib::filter_codec_opts = nullptr;
    avlib::opt_default = nullptr;
    gFFToolsBound = false;
}

static void load_av_libraries_locked()
{
    for (TLibrary* lib : {&Libs().avutil, &Libs().swresample, &Libs().swscale, &Libs().avcodec, &Libs().avformat, &Libs().avfilter,
                          &Libs().avdevice})
        BindLibrary(*lib);
    load_fftools();
    if (!gSetupDone) {
        avlib::av_log_set_flags(AV_LOG_SKIP_REPEATED);
        avlib::av_log_set_callback(&av_log_router);
        avlib::avformat_network_init();
        avlib::avdevice_register_all();
        // No protocols or formats of the engine's own are registered: playback needs none.
        gSetupDone = true;
        ++gSetupCount;
    }
}

void load_av_libraries()
{
    std::lock_guard<std::mutex> lk(LoadMutex());
    load_av_libraries_locked();
}

void load_sdl_libraries()
{
    std::lock_guard<std::mutex> lk(LoadMutex());
    load_av_libraries_locked();
    if (!Libs().sdl.handle || !Libs().sdl.bindError.empty()) {
        BindLibrary(Libs().sdl);
        // Optional entries: device enumeration.
        avlib::SDL_GetAudioDeviceName = reinterpret_cast<decltype(avlib::SDL_GetAudioDeviceName)>(
            ::dlsym(Libs().sdl.handle, "SDL_GetAudioDeviceName"));
        avlib::SDL_GetNumAudioDevices = reinterpret_cast<decltype(avlib::SDL_GetNumAudioDevices)>(
            ::dlsym(Libs().sdl.handle, "SDL_GetNumAudioDevices"));
        // Only the audio side of SDL is used (and its timer); video would open a display
        // connection and switch the screen saver off for the life of the process.
        // SDL's own SIGINT/SIGTERM handlers only queue a quit event nobody reads here, so
        // the program would outlive a plain kill: the process keeps its own signal actions.
        avlib::SDL_SetHint("SDL_NO_SIGNAL_HANDLERS", "1");
        if (avlib::SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO) != 0) {
            const QString msg =
                QStringLiteral("Could not init SDL ") + QString::fromUtf8(avlib::SDL_GetError());
            CloseLibrary(Libs().sdl);
            avlib::SDL_GetAudioDeviceName = nullptr;
            avlib::SDL_GetNumAudioDevices = nullptr;
            throw EAVError(msg);
        }
    }
    BindLibrary(Libs().mixer);
}

void unload_av_libraries()
{
    std::lock_guard<std::mutex> lk(LoadMutex());
    if (Libs().avutil.handle && avlib::av_log_set_callback && avlib::av_log_default_callback)
        avlib::av_log_set_callback(avlib::av_log_default_callback);
    CloseLibrary(Libs().avcodec);
    CloseLibrary(Libs().avdevice);
    if (Libs().avformat.handle && avlib::avformat_network_deinit) avlib::avformat_network_deinit();
    CloseLibrary(Libs().avformat);
    CloseLibrary(Libs().swscale);
    CloseLibrary(Libs().avfilter);
    CloseLibrary(Libs().swresample);
    CloseLibrary(Libs().avutil);
    unbind_fftools();
    gSetupDone = false;
}

void unload_sdl_libraries()
{
    std::lock_guard<std::mutex> lk(LoadMutex());
    CloseLibrary(Libs().mixer);
    if (Libs().sdl.handle) {
        if (avlib::SDL_Quit) avlib::SDL_Quit();
        CloseLibrary(Libs().sdl);
        avlib::SDL_GetAudioDeviceName = nullptr;
        avlib::SDL_GetNumAudioDevices = nullptr;
    }
}

bool av_libraries_loaded()
{
    std::lock_guard<std::mutex> lk(LoadMutex());
    return gSetupDone && Libs().avutil.bindError.empty() && Libs().avformat.handle;
}

bool sdl_libraries_loaded()
{
    std::lock_guard<std::mutex> lk(LoadMutex());
    return Libs().sdl.handle && Libs().mixer.handle && Libs().mixer.bindError.empty();
}

int avlib_setup_count()
{
    std::lock_guard<std::mutex> lk(LoadMutex());
    return gSetupCount;
}

std::string av_error_text(int errnum)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    if (avlib::av_strerror && avlib::av_strerror(errnum, buf, sizeof buf) == 0) return buf;
    return "error " + std::to_string(errnum);
}
