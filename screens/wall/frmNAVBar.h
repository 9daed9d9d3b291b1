#pragma once
// The navigation bar of the poster wall: one row per navigation item the server sends
// (genres, countries, years, scores, storage sites ...), each a caption and a line of
// toggle buttons of which exactly one is pressed.
//
// Every row keeps its kind in the property "Tag" and the server's own caption in
// "navTitle"; every button keeps its index in "Tag", the item's own "Caption" in its tool
// tip and in "navCaption", and the untranslated shown text in "navShown". The wall builds
// its filter from these, never from the (possibly translated) texts on screen.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QToolButton;
class TNAVBarFrame;

// What a rebuild running in a worker needs of the bar; outlives the bar.
struct TNAVShared {
    std::mutex FCS_RefreshData; // held by the running rebuild
    QPointer<TNAVBarFrame> Frame;
    // Set when the bar's owner goes: a running rebuild stops at its next row.
    std::atomic<bool> Stopped{false};
};

// Kinds of navigation rows with special handling.
enum TMPLLabelKind { lkScore = 4, lkStoreSiteInfo = 5 };

class TNAVBarFrame : public QWidget {
    Q_OBJECT
public:
    using TLabelItemClick = std::function<void(QObject* Sender)>;

    explicit TNAVBarFrame(QWidget* owner = nullptr);
    ~TNAVBarFrame() override;

    // Rebuilds the bar from a navigation text (a JSON array); returns when it is rebuilt.
    // Meant for worker tasks (each row is built on the main thread while the caller waits);
    // it never waits for another pool task, and on the main thread it builds inline.
    // A rebuild started while another runs does nothing.
    void RefreshData(const QString& text);
    // The same through the bar's shared part, for tasks that may outlive the bar.
    static void RefreshDataWith(const std::shared_ptr<TNAVShared>& bar, const QString& text);
    std::shared_ptr<TNAVShared> Shared() const { return FShared; }
    // No rebuild builds anything any more (the bar is about to go).
    void StopRebuilds() { FShared->Stopped = true; }
    // Removes all rows (main thread).
    void ClearData();
    // Marks a label button as the pressed one of its row.
    static void SetFocusSortItem(QAbstractButton* button);
    void SetOnLabelItemClick(TLabelItemClick handler) { FOnLabelItemClick = std::move(handler); }

    // The most buttons a row shows for the current width (main thread).
    int CalcColCount() const;
    int ColCount() const { return FColCount; }
    // Height of the label area (the rows), as the wall's top bar needs it.
    int LabelAreaHeight() const;
    // The rows in order (main thread).
    QList<QWidget*> Rows() const;
    // The buttons of a row in order.
    static QList<QToolButton*> RowButtons(QWidget* row);
    // Height of one row.
    static constexpr int RowHeight = 44;

    QScrollArea* vsBoxClient = nullptr;
    QWidget* lytItemTemp = nullptr;
    QLabel* txtLabelCaption = nullptr;
    QWidget* flwlytItems = nullptr;
    QToolButton* btnAItem = nullptr;
    QWidget* imgArrow = nullptr;
    QWidget* flwlytLabel = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QWidget* AddLabelRow(int index, int kind, const QString& caption, const QString& items);
    void btnAItemClick(QToolButton* sender);
    void btnAItemApplyStyleLookup(QToolButton*) {}
    // One row widget with its caption, arrow and items box (the template's structure).
    QWidget* MakeRow(QWidget* parent, const QString& objectName) const;

    int FColCount = 0;
    std::shared_ptr<TNAVShared> FShared;
    TLabelItemClick FOnLabelItemClick;
};
