#pragma once
// What the user is told when a list load failed: the wall's own text with the reason in
// the user's language. The technical description (the exception's message, in English
// from the HTTP layer) is for the log only.
#include <QString>

#include <exception>

// "获取影片列表信息出错: " and the reason, translated. A failure with no reason of its own
// in the user's language says that the offline data could not be read (offline) or that
// something unexpected happened; its message is for the log.
QString ListFailureText(const std::exception& e, bool offline);
// "获取影片列表信息出错: " and the exception's own message, for the log.
QString ListFailureLogText(const std::exception& e);
