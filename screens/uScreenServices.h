#pragma once
// Installs the services the screens give the core: the modal Yes/No/Cancel confirmation
// (a message box on the main thread answering 6, 7 or 2) and the application-wide toast.
// Call once after the QApplication exists.
void InstallScreenServices();
