/*
 * Implements the screens' cursor service over Qt's application-wide override cursor.
 * InitCursorService creates the Qt-backed service once and stores it in SavedCursorService. It
 * registers a forwarding TWinCursorService, which CursorService hands out. DoneCursorService drops
 * both pointers, and the Qt service's destructor removes any override it still holds once no other
 * owner keeps it.
 */
#include "uPlatformLib.h"

#include <QCursor>
#include <QGuiApplication>

std::shared_ptr<ICursorService> SavedCursorService;

namespace {

// Values without a case, crArrow among them, map to the arrow.
Qt::CursorShape ShapeOf(TCursor c)
{
    switch (c) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    default: return Qt::ArrowCursor;
    }
}

// The platform's service: one application-wide override cursor, set or removed.
class TQtCursorService : public ICursorService {
public:
    ~TQtCursorService() override { Restore(); }

    void SetCursor(TCursor ACursor) override
    {
        // Without a GUI application there is no cursor to change, so the call is ignored and the
        // stored value stays as it was.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
        if (ACursor == crDefault) {
            Restore();
        } else if (FOverride) {
            QGuiApplication::changeOverrideCursor(QCursor(ShapeOf(ACursor)));
        } else {
            QGuiApplication::setOverrideCursor(QCursor(ShapeOf(ACursor)));
            FOverride = true;
        }
        FCurrent = ACursor;
    }

    TCursor GetCursor() override { return FCurrent; }

    void Restore()
    {
        if (FOverride && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
        FOverride = false;
        FCurrent = crDefault;
    }

private:
    bool FOverride = false;
    TCursor FCurrent = crDefault;
};

std::shared_ptr<ICursorService> gRegistered;

} // namespace

void TWinCursorService::SetCursor(TCursor ACursor)
{
    if (SavedCursorService) SavedCursorService->SetCursor(ACursor);
}

TCursor TWinCursorService::GetCursor()
{
    return SavedCursorService ? SavedCursorService->GetCursor() : crDefault;
}

void InitCursorService()
{
    // Registered once; later calls keep the first pair and create nothing.
    if (gRegistered) return;
    auto service = std::make_shared<TWinCursorService>();
    SavedCursorService = std::make_shared<TQtCursorService>();
    gRegistered = service;
}

std::shared_ptr<ICursorService> CursorService()
{
    InitCursorService();
    return gRegistered;
}

void DoneCursorService()
{
    // The saved service is released first, so its destructor restores the cursor if this was the
    // last reference.
    SavedCursorService.reset();
    gRegistered.reset();
}
