/*
 * Loads one group's item list and parses it into entries, and can be cancelled from another
 * thread. Run marks itself running for its whole body, checks the cancel flag before and after the
 * data module call, and reports the item JSON as "[]" when nothing came back. Cancel sets the flag
 * and, for an online load still running, cancels the group request.
 */
#include "uGroupLoad.h"

#include "dbRESTAPI.h"
#include "uProLib.h"

#include <exception>

TGroupLoad::TGroupLoad(TRESTAPIDataModule* dm, QString groupID, bool offline)
    : FDM(dm), FGroupID(std::move(groupID)), FOffline(offline)
{
}

TGroupLoadResult TGroupLoad::Run()
{
    TGroupLoadResult r;
    r.ItemsJson = QStringLiteral("[]");
    if (!FDM) {
        r.Error = QStringLiteral("no data module");
        return r;
    }
    FRunning = true;
    // The guard clears FRunning on every return below, so Cancel stops touching the shared request
    // once this load has finished.
    struct Done {
        std::atomic<bool>& running;
        ~Done() { running = false; }
    } done{FRunning};
    if (FCancelled.load()) {
        r.Error = QStringLiteral("cancelled");
        return r;
    }
    try {
        QString items;
        FDM->LoadGroupItems(FGroupID, FOffline, items);
        r.Entries = TGroupItems::Parse(items, FOffline ? QString() : GetHLSBaseURL(), FOffline);
        r.ItemsJson = items.isEmpty() ? QStringLiteral("[]") : items;
        r.Ok = !FCancelled.load();
        if (!r.Ok) r.Error = QStringLiteral("cancelled");
    } catch (const std::exception& e) {
        r.Error = QString::fromUtf8(e.what());
    } catch (...) {
        r.Error = QStringLiteral("unknown failure");
    }
    return r;
}

void TGroupLoad::Cancel()
{
    FCancelled = true;
    // The group request serves one load at a time; what runs on it now is this load's
    // request or one that this load waits behind.
    if (FDM && !FOffline && FRunning.load()) FDM->RReqGetGroupMovieItems->Cancel();
}
