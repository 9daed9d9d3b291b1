#include "uBlockedWindowClose.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Every open modal dialog is dismissed as cancelled, then the window's close runs from
// the event loop. False, doing nothing, when no modal dialog blocks the window.
bool CloseBlockedWindow(QWidget* window)
{
    if (!window || !window->isWindow()) return false;
    QWidget* modal = QApplication::activeModalWidget();
    // No dialog, or the close is the dialog's own: the toolkit handles it.
    if (!modal || modal->window() == window) return false;
    // From the top: each answered dialog ends its own loop when control returns to it.
    while (modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QWidget* next = QApplication::activeModalWidget();
        if (next == modal) break; // it refused to go
        modal = next;
    }
    QPointer<QWidget> target(window);
    QMetaObject::invokeMethod(
        window, [target] { if (target) target->close(); }, Qt::QueuedConnection);
    return true;
}

// Watches the X11 connection for the window manager's close of a blocked window.
class TXcbCloseFilter : public QAbstractNativeEventFilter {
public:
    explicit TXcbCloseFilter(xcb_connection_t* c)
        : FProtocols(InternAtom(c, "WM_PROTOCOLS")), FDelete(InternAtom(c, "WM_DELETE_WINDOW"))
    {
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || FDelete == XCB_ATOM_NONE) return false;
        const auto* ev = static_cast<const xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* cm = reinterpret_cast<const xcb_client_message_event_t*>(ev);
        if (cm->format != 32 || cm->type != FProtocols || cm->data.data32[0] != FDelete) return false;
        return CloseBlockedWindow(QWidget::find(cm->window));
    }

private:
    xcb_atom_t FProtocols;
    xcb_atom_t FDelete;
};

} // namespace

void InstallBlockedWindowClose()
{
    static bool installed = false;
    if (installed || !qApp) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    installed = true;
    // Lives as long as the process: the application keeps a pointer to it.
    qApp->installNativeEventFilter(new TXcbCloseFilter(x11->connection()));
}
