#pragma once
// The window manager's close of a window that a modal dialog blocks. The toolkit drops
// such a close (it only brings the dialog forward), so the program could not be closed
// while a question was open. Here the close is taken before the toolkit sees it: every
// open modal dialog is answered as cancelled, then the window closes the normal way, as
// it would from any other state.
//
// On the X11 desktop only (the close arrives as the window manager's WM_DELETE_WINDOW
// message); on other platforms it does nothing. Main thread; call once after the
// QApplication exists (more calls do nothing).
void InstallBlockedWindowClose();

