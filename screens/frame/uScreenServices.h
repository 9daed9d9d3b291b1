#pragma once
// Installs the services the screens give the core: the modal Yes/No/Cancel confirmation
// (a message box on the main thread answering 6, 7 or 2) and the application-wide toast.
// Also makes the application's windows the forms a language change retranslates.
// Call once after the QApplication exists.
void InstallScreenServices();

// The application's top-level windows become the forms a language change retranslates.
void InstallTranslationForms();
