#pragma once
// The episode picker: a dark veil over the group page that opens it and, in a white box,
// one numbered tile per element of the group (7 per row). Tiles of elements that are
// already downloaded carry the downloaded mark and cannot be picked. The user toggles
// tiles, selects or clears all, and confirms with "确定" (OnChecked is raised, then the
// picker hides) or leaves with "取消" or a click on the veil (it only hides).
//
// How a group page uses it:
//     TVqCheckBoxFrame* p = OpenEpisodePicker(this, rctnglClient, FGroupItemsJsonData,
//                                             [this](QObject* s) { DoCheckedEPs(s); },
//                                             [this](const QString& m) { ReportError(m); });
//   and in the OnChecked handler:
//     for (const TVqCheckItem& t : picker->CheckedItems()) ... t.Tag (0-based), t.TagString
//
// Main thread only.
#include "frmVqCheckBoxDesign.h"
#include "uVqCheckBoxModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class TVqCheckBoxDelegate;

using TNotifyEvent = std::function<void(QObject* Sender)>;

class TVqCheckBoxFrame : public QWidget, public TVqCheckBoxDesign {
    Q_OBJECT

public:
    // Builds the design and translates its texts (the picker is created after the page
    // that holds it was translated).
    explicit TVqCheckBoxFrame(QWidget* owner = nullptr);

    QString JsonData() const { return FJsonData; }
    // Stores the group's item array text and rebuilds every tile, clearing the picks and
    // the select-all toggle. Which elements are downloaded is asked of the offline store
    // in one query; a store failure leaves the list empty and is raised to the caller.
    void SetJsonData(const QString& Value);
    // The same with the text's elements read already (TVqCheckBoxModel::Elements of it):
    // a group page reads its items once, in the task that loads them.
    void SetJsonData(const QString& Value, const std::vector<TVqElement>& Elements);

    TNotifyEvent OnChecked() const { return FOnChecked; }
    void SetOnChecked(TNotifyEvent Value) { FOnChecked = std::move(Value); }

    // How the picker asks which episode ids are downloaded; by default the offline store
    // of the data module (nothing is downloaded without one).
    void SetDownloadedCheck(TVqCheckBoxModel::TDownloadedCheck check) { FDownloadedCheck = std::move(check); }

    // Puts the picker into parent, covering it and following its size.
    void CoverParent(QWidget* parent);

    TVqCheckBoxModel* Model() const { return FModel; }
    TVqCheckBoxDelegate* Delegate() const { return FDelegate; }
    // The picked tiles that carry JSON, in list order.
    std::vector<TVqCheckItem> CheckedItems() const { return FModel->CheckedItems(); }

    // Design handlers.
    void rt1Click();
    void btnCancelClick(QObject* Sender);
    void btnSelectAllClick();
    void btnOKClick();
    // A click on a tile.
    void ToggleCheckItem(int row);
    void SetAllChecked(bool Value);

protected:
    // Escape leaves like "取消", Enter confirms like "确定".
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ReloadItems(const std::vector<TVqElement>& Elements);
    void UpdateGrid();

    QString FJsonData;
    TNotifyEvent FOnChecked;
    TVqCheckBoxModel::TDownloadedCheck FDownloadedCheck;
    TVqCheckBoxModel* FModel = nullptr;
    TVqCheckBoxDelegate* FDelegate = nullptr;
    QPointer<QWidget> FCovered;
    bool FVeilPressed = false;
};

// The one picker of the process, created by the group pages on their first download
// click (their child, so it goes with the page that created it).
extern QPointer<TVqCheckBoxFrame> VqCheckBoxFrame;

// What the group pages do on a download click: creates VqCheckBoxFrame when there is
// none (owner: page), titles it "选择要下载的剧集" (translated), puts it over client, fills
// it with the group's item array, shows it and sets its OnChecked. A store failure while
// the tiles are built is handed to reportError with its message, and the picker stays
// hidden (the user never picks from a half-built list). Returns the picker.
TVqCheckBoxFrame* OpenEpisodePicker(QWidget* page, QWidget* client, const QString& groupItemsJson,
                                    TNotifyEvent onChecked, const std::function<void(const QString&)>& reportError);
// The same with the elements of groupItemsJson read already (TVqCheckBoxModel::Elements).
TVqCheckBoxFrame* OpenEpisodePicker(QWidget* page, QWidget* client, const QString& groupItemsJson,
                                    const std::vector<TVqElement>& elements, TNotifyEvent onChecked,
                                    const std::function<void(const QString&)>& reportError);
