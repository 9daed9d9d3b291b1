/*
 * Builds the wall's compact JSON request texts with Json::JsonOut; free texts and the filter array
 * travel Base64-encoded.
 */
#include "uWallRequests.h"

#include "uBase64Lib.h"
#include "uJsonHelper.h"

QString BuildListRequestJson(const TListRequestState& st)
{
    Json::JsonOut o = Json::JsonOut::Object();
    o.Add(QStringLiteral("Kind"), 1);
    o.Add(QStringLiteral("ClassBy"), st.ClassBy);
    o.Add(QStringLiteral("OrderBy"), st.OrderBy);
    o.Add(QStringLiteral("ReverseSort"), st.ReverseSort);
    // Search text and passcode are trimmed first: "  abc " is sent as the Base64 of "abc".
    o.Add(QStringLiteral("SearchKey"), Base64EncodeText(st.SearchText.trimmed()));
    o.Add(QStringLiteral("PrivatePwd"), Base64EncodeText(st.PrivatePwd.trimmed()));
    // Offline requests omit Filter entirely; online, the rows form an array whose whole text is
    // Base64-encoded into one string.
    if (!st.Offline) {
        Json::JsonOut arr = Json::JsonOut::Array();
        for (const TNavFilterRow& r : st.Filter) {
            Json::JsonOut e = Json::JsonOut::Object();
            e.Add(QStringLiteral("Kind"), r.Kind);
            e.Add(QStringLiteral("Title"), r.Title);
            e.Add(QStringLiteral("FocusIndex"), r.FocusIndex);
            e.Add(QStringLiteral("FocusText"), r.FocusText);
            arr.Append(e);
        }
        o.Add(QStringLiteral("Filter"), Base64EncodeText(arr.ToString()));
    }
    return o.ToString();
}

// Group and next-page requests each carry a single member.
QString BuildGroupRequestJson(const QString& groupID)
{
    return Json::JsonOut::Object().Add(QStringLiteral("GroupID"), groupID).ToString();
}

QString BuildNextPageJson(int itemIndex)
{
    return Json::JsonOut::Object().Add(QStringLiteral("ItemIndex"), itemIndex).ToString();
}
