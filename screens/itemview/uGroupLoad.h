#pragma once
// One load of a group page's list, without widgets: the group's items from the core
// services (offline from the store, online from the server) parsed into entries. Run()
// is called in the page's task; Cancel() (main thread, any number of times) interrupts a
// request in flight, so a page that closes during a slow reply need not wait for it.
#include "uGroupItems.h"

#include <atomic>
#include <memory>

class TRESTAPIDataModule;

struct TGroupLoadResult {
    bool Ok = false;
    QString Error;           // why the load failed
    QString ItemsJson;       // the group's item array as compact JSON ("[]" when none)
    std::vector<TGroupEntry> Entries;
};

class TGroupLoad {
public:
    // dm may be null (nothing loads). Online, the media base URL goes before each poster
    // path (worked out in Run: it resolves the server's name).
    TGroupLoad(TRESTAPIDataModule* dm, QString groupID, bool offline);

    QString GroupID() const { return FGroupID; }

    TGroupLoadResult Run();
    void Cancel();
    bool Cancelled() const { return FCancelled.load(); }
    bool Running() const { return FRunning.load(); }

private:
    TRESTAPIDataModule* FDM;
    const QString FGroupID;
    const bool FOffline;
    std::atomic<bool> FCancelled{false};
    std::atomic<bool> FRunning{false};
};
