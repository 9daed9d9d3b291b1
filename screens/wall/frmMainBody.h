#pragma once
// The client's one window. It hosts the poster wall as its only frame, owns the style
// book every screen takes its styles from and the window's icon list, passes the
// keyboard to the poster wall and says goodbye to the server when it closes.
#include "uStyleBook.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class TMainFrame;
class TSVGIconImageList;

// Start-up, before any thread exists: at most two heaps for all threads. Every page of
// the poster wall parses the whole reply buffer (thousands of entries) in whichever pool
// thread runs it; with a heap per thread each keeps its share of those temporaries, and
// the client grows by hundreds of megabytes while the user pages through a large library.
void LimitHeapArenas();

class TMainBodyForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainBodyForm(QWidget* parent = nullptr);
    ~TMainBodyForm() override;

    // The style book (a style sheet) and the icon list.
    QString stylbk1;
    TSVGIconImageList* svgcnmglst1 = nullptr;
    // The names of the icon list, in its order (the download page's rows take their
    // button icons by these indexes).
    static QStringList IconNames();

    // How long the close waits for the server's "ClientExit" at most.
    static constexpr int ClientExitWaitMs = 2000;

    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool FShown = false;
    bool FClosed = false;
    // The key event seen last (it is seen again while it is passed on to parents).
    const QEvent* FLastKey = nullptr;
    quint64 FLastKeyTime = 0;
    int FLastKeyCode = 0;
};

extern QPointer<TMainBodyForm> MainBodyForm;
// The log folder, then the full log file name.
extern QString LogFileName;
