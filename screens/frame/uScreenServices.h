#pragma once
#include "uMultiLang.h"

#include <QString>

// Installs the services the screens give the core: the modal Yes/No/Cancel confirmation
// (a message box on the main thread answering 6, 7 or 2) and the application-wide toast.
// Also makes the application's windows the forms a language change retranslates, and
// lets the window manager close a window while a modal dialog blocks it.
// Call once after the QApplication exists.
void InstallScreenServices();

// The application's top-level windows become the forms a language change retranslates.
void InstallTranslationForms();

// The toolkit's own texts (the file and folder dialogs, the standard buttons) speak the
// program's language: its catalogue for the active language is loaded now and again on
// every switch of the language (none for English). Call once the language is chosen.
void InstallToolkitTranslation();
// The toolkit's catalogue of a language ("qt_zh_CN"); empty for English, which needs none.
QString ToolkitCatalogue(TAppLanguage lang);
