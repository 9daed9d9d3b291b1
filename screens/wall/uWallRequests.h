#pragma once
// The request texts of the poster wall: the list request built from the wall's choices,
// the group request and the next-page request. No widgets: the wall reads its controls
// into a TListRequestState on the main thread.
#include <QString>

#include <vector>

// One row of the navigation filter of the list request.
struct TNavFilterRow {
    int Kind = 0;
    QString Title;
    int FocusIndex = 0;
    QString FocusText;
};

// The wall's choices that make up a list request.
struct TListRequestState {
    int ClassBy = 0;
    int OrderBy = 0;
    bool ReverseSort = false;
    QString SearchText;
    QString PrivatePwd;
    bool Offline = false;
    std::vector<TNavFilterRow> Filter;
};

// The JSON text of a list request (compact, members in the server's order).
QString BuildListRequestJson(const TListRequestState& state);
// The JSON text of a group request.
QString BuildGroupRequestJson(const QString& groupID);
// The JSON text of a next-page request.
QString BuildNextPageJson(int itemIndex);
