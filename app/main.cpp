// The main routine of TarvexClient: the log, the title, the data module and the main
// window, the language, then the event loop.
#include "dbRESTAPI.h"
#include "uBackgroundDownload.h"
#include "uDownloadTaskLib.h"
#include "frmDownloadList.h"
#include "uItemViewPages.h"
#include "frmMainBody.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uPlatformLib.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uQLog.h"
#include "uScreenServices.h"
#include "uTaskPool.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <clocale>

namespace {

// Module start-up: folders and file names with the download-task map, the cursor
// service, then the download manager and the download bridge (the bridge is the first
// user of the settings, so "Options.xml" is loaded here, before any window exists).
void ModuleStartup()
{
    ProTypeStartup();
    InitCursorService();
    DownloadTaskLibStartup();
    BackgroundDownloadStartup();
    ProSettings();
}

void ModuleShutdown()
{
    BackgroundDownloadShutdown();
    DownloadTaskLibShutdown();
    TaskPool::Shutdown(3000);
    DoneCursorService();
    QLog::WaitArchives();
    FreeProSettings();
}

} // namespace

int main(int argc, char** argv)
{
    LimitHeapArenas();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ModuleStartup();
    InstallScreenServices();
    InstallItemViewPages();
    InstallDownloadPage();

    LogFileName = DataPath + QStringLiteral("Log");
    QDir().mkpath(LogFileName);
    LogFileName = LogFileName + QStringLiteral("/TarvexClient.log");
    SetupLogFile(LogFileName, 2097152, lcmRename, false, teUTF8);
    PostLog(llMessage, QStringLiteral("程序启动..."));

    QApplication::setApplicationName(QStringLiteral("Tarvex-点播端"));
    PostLog(llMessage, QStringLiteral("初始化完成"));
    PostLog(llMessage, QStringLiteral("开始加载相关模块..."));

    // Created when the event loop starts: the data module first, then the window.
    TRESTAPIDataModule* dataModule = nullptr;
    QTimer::singleShot(0, [&dataModule] {
        dataModule = new TRESTAPIDataModule;
        MainBodyForm = new TMainBodyForm;
        MainBodyForm->setAttribute(Qt::WA_DeleteOnClose, false);
        MainBodyForm->showMaximized();
    });
    PostLog(llMessage, QStringLiteral("基础数据通讯模块已创建, 主界面已加载"));

    InitLanguage();
    InstallToolkitTranslation();
    const int rc = app.exec();

    // Screens first: the window with the poster wall and every page and pop-up on it.
    // Each screen cancels the tasks it started and waits for them as it is freed, so when
    // this returns no screen task runs any more. Frames already handed to deleteLater go
    // with the posted events.
    delete MainBodyForm.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainThread::ServeQueued();
    // Then the services the screens and their tasks used: the data module with the store,
    // the download bridge and the download manager.
    delete dataModule;
    ModuleShutdown();
    return rc;
}
