#pragma once
// The settings page: the companion server's address and its two ports, a connection test
// of the typed values, the language of the screens, and an about area. The poster wall
// shows it as a modal dialog view; when it is dismissed after a save, the wall reloads
// (HLS.Changed).
//
// The connection test runs in pool tasks; the window keeps painting meanwhile and every
// step it hands back does nothing once the page is gone.
#include "uFrameView.h"
#include "uSvgIcons.h"

#include <QPointer>

#include <atomic>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QToolButton;
class TClickLabel;
class TPictureBox;
class TRoundRect;
class TToastManager;

class TAppSettingsFrame : public TFrame {
    Q_OBJECT

public:
    explicit TAppSettingsFrame(QWidget* parent = nullptr);

    // How long the test waits for its inner task before it gives the controls back
    // (60000 ms; tests shorten it).
    static std::atomic<int> TestWaitMs;

    // Indexes of the page's icon list.
    static constexpr int iiConnected = 0, iiFailed = 1, iiTesting = 6;
    // Colours of txtTestMsg.
    static constexpr quint32 clConnected = 0xFF4FA053, clFailed = 0xFFD65745, clTesting = 0xFFD8833B;

    bool CheckInputs();
    void SaveSettings();
    void LoadSettings();
    void ToastErrorMsg(const QString& text);

    void edtServerIPChange(QObject* Sender);
    void btnCloseClick(QObject* Sender);
    void btnDoneClick(QObject* Sender);
    void btnClose_tvClick(QObject* Sender);
    void btnDone_tvClick(QObject* Sender);
    void actTestConnectExecute(QObject* Sender);
    void txtWebHomeClick(QObject* Sender);
    void rtLogoDblClick(QObject* Sender);
    void cbLangChange(QObject* Sender);

    bool UnSaved() const { return FUnSaved; }
    bool SettingsChanged() const { return FSettingsChanged; }
    // A connection test is running (from its start until its end step).
    bool Testing() const { return FTesting; }
    // Number of connection tests whose result step has run (tests wait on it).
    int TestResults() const { return FTestResults; }

    // Header.
    TRoundRect* rt2 = nullptr;
    QLabel* txt1 = nullptr;
    QToolButton* btnClose = nullptr;
    QToolButton* btnDone = nullptr;
    // Upper area.
    QWidget* lyt1 = nullptr;
    QLabel* txt2 = nullptr;
    QLineEdit* edtServerIP = nullptr;
    QLabel* txt3 = nullptr;
    QLineEdit* edtServerPort = nullptr;
    QAction* actTestConnect = nullptr;
    QPushButton* btnTestConnect = nullptr;
    QLabel* txtTestMsg = nullptr;
    QWidget* lyt3 = nullptr;
    TPictureBox* glyphConnectState = nullptr;
    QPropertyAnimation* fa1 = nullptr;
    QPushButton* btnTestConnect_tv = nullptr;
    QPushButton* btnDone_tv = nullptr;
    QPushButton* btnClose_tv = nullptr;
    // About band.
    TRoundRect* rt3 = nullptr;
    QScrollArea* vsBox1 = nullptr;
    TPictureBox* rtLogo = nullptr;
    TClickLabel* txtWebHome = nullptr;
    TClickLabel* txtWebSupport = nullptr;
    TIconList ImageList;

    bool FLockUI = false;
    bool FUnSaved = false;
    TToastManager* FToastManager = nullptr;
    bool FSettingsChanged = false;
    QComboBox* cbLang = nullptr;
    QLabel* txtLang = nullptr;

protected:
    void DoCreate() override;
    void DoShow() override;
    void DoFree() override;
    // A click beside the page or Escape closes it the way the close button does.
    bool DoDialogCancel() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void LayoutFields();
    void BuildHeader();
    void BuildUpperArea();
    void BuildAboutBand();
    void BuildLangSelector();
    void SetGlyph(int index);
    void SetTestMsg(const char* text, quint32 color);
    void RetranslateLangItems();

    bool FTesting = false;
    int FTestResults = 0;
    // Tasks of the connection test still running: freeing the page cancels the test and
    // waits for them.
    std::shared_ptr<std::atomic<int>> FTestTasks = std::make_shared<std::atomic<int>>(0);
};

// The language code of a language-choice index: 1 "zh-CN", 2 "zh-TW", 3 "en", anything
// else "auto"; and the index of a language setting.
QString LangCodeOfIndex(int index);
int LangIndexOfSetting(const QString& setting);
