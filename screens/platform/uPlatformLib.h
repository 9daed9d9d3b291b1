#pragma once
// The mouse-cursor service of the screens. The detail page hides the cursor in full screen
// and shows it again through it; every instance forwards to the one saved platform
// service, so the page's own instance changes the real cursor.
//
// The platform service keeps at most one application-wide override cursor of its own, so
// hiding twice and restoring once leaves no override behind. Main thread only.
#include <memory>

// Cursor values as the screens use them.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crHandPoint = -21;

class ICursorService {
public:
    virtual ~ICursorService() = default;
    virtual void SetCursor(TCursor ACursor) = 0;
    virtual TCursor GetCursor() = 0;
};

class TWinCursorService : public ICursorService {
public:
    void SetCursor(TCursor ACursor) override;
    TCursor GetCursor() override;
};

// The platform's own service, saved at start-up (none before InitCursorService).
extern std::shared_ptr<ICursorService> SavedCursorService;

// Module start-up: saves the platform's service and registers a TWinCursorService in its
// place. Safe to call more than once.
void InitCursorService();
// The registered service (InitCursorService is called on first use).
std::shared_ptr<ICursorService> CursorService();
// Module shut-down: restores the cursor and releases the saved service.
void DoneCursorService();
