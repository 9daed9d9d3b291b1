#pragma once
// What the user is told when a list load failed: the wall's own text with the reason in
// the user's language. The technical description (the exception's message, in English
// from the HTTP layer) is for the log only.
#include <QString>

#include <exception>

// "获取影片列表信息出错: " and the reason, translated.
QString ListFailureText(const std::exception& e);
// "获取影片列表信息出错: " and the exception's own message, for the log.
QString ListFailureLogText(const std::exception& e);
