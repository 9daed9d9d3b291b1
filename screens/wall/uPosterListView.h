#pragma once
// The list of the wall.
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QString>

#include <functional>

class QHelpEvent;
class QVariantAnimation;
class TPosterModel;

// The list of the wall: a grid of equal cells, painted by TPosterDelegate, with the
// hover ripple of each item's "ClientBg".
class TPosterListView : public QListView {
    Q_OBJECT
public:
    explicit TPosterListView(QWidget* parent = nullptr);
    ~TPosterListView() override;

    TPosterModel* PosterModel() const;
    // The row under a point of the viewport and whether it lies on the item's card or its
    // play button.
    int RowAt(const QPoint& viewportPos, bool* onCard = nullptr, bool* onPlayButton = nullptr) const;
    // Starts the ripple of a row's "ClientBg" growing (enter) or shrinking (leave).
    void AnimateRipple(const QString& pid, bool enter);
    // Stops every item animation (the list is cleared).
    void StopItemAnimations();
    int RunningItemAnimations() const { return FAnimations.size(); }

    // Pointer events of the items (hover effects and clicks are handled by the wall).
    std::function<void(const QString& pid)> OnItemEnter;
    std::function<void(const QString& pid)> OnItemLeave;
    std::function<void(const QString& pid, bool playButton)> OnItemClick;
    std::function<void(const QString& pid, bool enter)> OnPlayButtonHover;

signals:
    void ViewportResized();

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void SetHover(const QString& pid, bool playButton);
    void ShowTitleTip(QHelpEvent* e);

    QString FHoverPID;
    bool FHoverPlay = false;
    QString FPressPID;
    QHash<QString, QPointer<QVariantAnimation>> FAnimations;
};
