#pragma once
// The player settings panel, shown over the right side of the detail page's picture: the
// subtitle size, an external subtitle file, the movie's built-in subtitle streams and the
// player's keys. The user's choice of a subtitle is reported through OnSubtitleChanged.
//
// The detail page creates the panel with itself (translated at once) and frees it with
// itself; PlayerSettingsPanel refers to it meanwhile. Main thread only.
#include "frmPlayerSettingsDesign.h"
#include "uFrameView.h"
#include "uProType.h"

#include <QPointer>

#include <functional>
#include <vector>

class TAVStreamProperties;
class QToolButton;

using TSubtitleChangedEvent =
    std::function<void(QObject* Sender, TSubtitleType SubtitleType, int SubtitleIndex, const QString& SubtitleFileName)>;

class TPlayerSettingsFrame : public TFrame, public TPlayerSettingsDesign {
    Q_OBJECT
public:
    explicit TPlayerSettingsFrame(QWidget* parent = nullptr);
    ~TPlayerSettingsFrame() override;

    // Fills the built-in subtitle list from the player's stream descriptions (nothing or
    // an empty list: no item, and the hint "无可用字幕").
    void ResetSubtitleList(const std::vector<TAVStreamProperties*>* AList);
    // The same from the streams' metadata lines.
    void ResetSubtitleItems(const QList<QStringList>& metas);
    QList<QToolButton*> SubtitleItems() const { return FItems; }

    TSubtitleChangedEvent OnSubtitleChanged;
    // How the panel asks for a subtitle file (a file dialog unless replaced, for tests).
    static std::function<QString(QWidget* owner, const QString& filter)> ChooseSubtitleFile;

    // Design handlers.
    void btnSubtitleSize_NormalClick();
    void btnSubtitleItemClick(QToolButton* Sender);
    void btnAddSubtitleFileClick();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QList<QToolButton*> FItems;
};

extern QPointer<TPlayerSettingsFrame> PlayerSettingsPanel;
