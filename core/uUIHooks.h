#pragma once
// Services that the screens provide to the core services. The core links no widgets, so
// the screens install these at start-up; until then the defaults below apply.
#include <QString>

#include <functional>

namespace UIHooks {

// A modal Yes/No/Cancel confirmation on the main thread; returns 6 (Yes), 7 (No) or
// 2 (Cancel). Without a handler the answer is Cancel.
using TConfirmHandler = std::function<int(const QString& message)>;
void SetConfirmHandler(TConfirmHandler handler);
int Confirm(const QString& message);

// The application-wide toast; callable from any thread. Without a handler the text
// only goes to the log.
using TToastHandler = std::function<void(const QString& text)>;
void SetToastHandler(TToastHandler handler);
void Toast(const QString& text);

// A notice found before any window can show it (the settings file is read before the
// window exists): kept until the main window says it is up (ShowStartNotices), then
// toasted once. The text is made only then, so it is in the language chosen meanwhile.
// Once the notices were shown, a new one is toasted at once. Any thread.
using TNoticeText = std::function<QString()>;
void StartNotice(TNoticeText text);
// Toasts the notices kept so far, in order, each once (also logged); the main window calls
// it once it is shown.
void ShowStartNotices();
// Forgets the notices kept and that they were shown (tests).
void ResetStartNotices();

} // namespace UIHooks
