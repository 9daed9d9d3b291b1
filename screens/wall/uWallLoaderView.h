#pragma once
// What the poster wall's loader asks of the screen that shows the wall. Every call is a
// step on the main thread, made only while the screen is attached to the loader.
#include "uProType.h"

#include <QImage>
#include <QString>

#include <vector>

// What a load needs from the screen, read on the main thread when the load starts.
struct TWallLoadRequest {
    QString requestJson;
    bool offline = false;
    int pageSize = 0;
    int columns = 1;
    QString privatePwd;
};

class IWallLoaderView {
public:
    virtual ~IWallLoaderView() = default;

    // The request of a load, read when it starts.
    virtual TWallLoadRequest LoadRequest() = 0;
    // The loading animation comes or goes.
    virtual void ShowLoading(bool show) = 0;
    // The list was cleared: no poster, picture or queued fill of the old list remains.
    virtual void ClearPosters() = 0;
    // The navigation bar was rebuilt (the top bar takes its new height, the list the size
    // it got while resizes were held back).
    virtual void NavigationRebuilt() = 0;
    // Posters for these records join the list, in order.
    virtual void AddPosters(const std::vector<TMovieListBoxItemDataRec>& batch) = 0;
    // A page load begins and ends (the load-more bar shows its progress meanwhile).
    virtual void PageLoadStarted() = 0;
    virtual void PageLoadEnded() = 0;
    // Nothing more is in the reply buffer.
    virtual void HideLoadMore() = 0;
    // The count banner after a list load.
    virtual void ShowItemsCount(int total) = 0;
    // A list load failed: the message is the translated text with the reason, the log
    // text the technical one.
    virtual void ShowListFailed(const QString& message, const QString& logText) = 0;
    // The passcode result of a list load made with a passcode.
    virtual void ShowPasswordResult(int unlockedCount) = 0;
    // A poster's item is filled from its record, with its picture (null: none; full: read
    // at the file's own size).
    virtual void FillPoster(const TMovieListBoxItemDataRec& record, const QImage& picture, bool full,
                            quint32 rippleColor, int gen) = 0;
    // A poster's record changed (its item is filled again from it).
    virtual void PosterChanged(const QString& pid) = 0;
};
