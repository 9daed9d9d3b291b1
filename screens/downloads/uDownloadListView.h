#pragma once
// The download page's list ("lstDownload"): rows painted by TDownloadListDelegate, with
// the row under the mouse highlighted and each row's three buttons reacting to the mouse
// (hover face, pressed face, hand cursor). A click on an enabled button is reported with
// the row's PID and the button's Tag; a click anywhere else in the list as a list click.
#include "uDownloadRowGeometry.h"

#include <QListView>
#include <QPersistentModelIndex>

class TDownloadListModel;

class TDownloadListView : public QListView {
    Q_OBJECT

public:
    explicit TDownloadListView(QWidget* parent = nullptr);

    TDownloadListModel* RowModel() const;

    // What the mouse is over (for the painting).
    int HoverRow() const { return FHoverRow; }
    TRowButton HoverButton() const { return FHoverButton; }
    int PressedRow() const { return FPressedRow; }
    TRowButton PressedButton() const { return FPressedButton; }

    // Whether a row's button reacts now (its state allows it).
    bool ButtonEnabled(int row, TRowButton button) const;
    // The button's area in viewport coordinates.
    QRect ButtonRect(int row, TRowButton button) const;
    // The tool tip at a point of the viewport ("" where there is none).
    QString ToolTipAt(const QPoint& p) const;

signals:
    void ButtonClicked(const QString& PID, int Tag);
    void ListClicked();

protected:
    // A changed row is repainted where it is: every row is as high as the others, so a
    // change never moves one, and the list is not laid out again for it (QListView lays
    // out all its rows on every change, which a list of thousands feels).
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    // Tool tips: each button's (what a click does; a failed row's mark tells why it
    // failed), and a failed row's whole reason over its text.
    bool viewportEvent(QEvent* e) override;

private:
    void SetHover(int row, TRowButton button);
    void UpdateRow(int row);

    int FHoverRow = -1;
    TRowButton FHoverButton = rbNone;
    int FPressedRow = -1;
    TRowButton FPressedButton = rbNone;
    bool FListPressed = false;
};
