#pragma once
// The custom-player panel: plays movies in the built-in player or in an external player
// application, and keeps that choice in the settings when it is hidden. A changed choice
// is reported through OnPlayerChanged (a changed path alone is not).
//
// An external player must be an executable file: with an empty path or one that is no
// executable the built-in player stays in use, and the panel says so. The detail page
// creates the panel with itself (translated at once) and frees it with itself;
// CustomPlayerPanel refers to it meanwhile. Main thread only.
#include "frmCustomPlayerDesign.h"
#include "uFrameView.h"

#include <QPointer>

#include <functional>

class TCustomPlayerFrame : public TFrame, public TCustomPlayerDesign {
    Q_OBJECT
public:
    explicit TCustomPlayerFrame(QWidget* parent = nullptr);
    ~TCustomPlayerFrame() override;

    std::function<void(QObject* Sender)> OnPlayerChanged;
    // How the panel asks for a player program (a file dialog unless replaced, for tests).
    static std::function<QString(QWidget* owner, const QString& filter)> ChoosePlayerFile;

    // Design handlers.
    void actSelectPlayerExecute();
    void actSelectPlayerUpdate();

protected:
    void DoShow() override;
    void DoHide() override;
    void resizeEvent(QResizeEvent* e) override;
};

extern QPointer<TCustomPlayerFrame> CustomPlayerPanel;
