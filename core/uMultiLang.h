#pragma once
// The user interface in three languages. Every text is written in Simplified Chinese in
// the screens and in the code; the dictionaries of the active language turn it into
// Traditional Chinese or English.
//
// How a screen uses it:
//   - texts built in code:       label->setText(TranslateText("正在测试网络连接..."));
//   - format texts:              translate first, fill afterwards; every translation keeps
//                                the placeholders of its key in the same order:
//                                QString::asprintf(TranslateText("共 %d 部").toUtf8().constData(), n)
//   - a page or dialog on show:  TranslateControlTree(this) translates the "text",
//                                "toolTip", "placeholderText", "windowTitle" and "title"
//                                properties of the page, its actions and every child.
//   - texts with a count:        TranslateCount("新加入 %1 集", n).arg(n)
//   - data that must stay as it is (a movie title, an edit box's user text):
//                                w->setProperty("noTranslate", true)       all of w's own
//                                                                          texts
//                                w->setProperty("noTranslate", "text")     only the named
//                                                                          properties
//                                (w's children are still translated)
//   - language switches:         AddLangChangedEvent(this, [this] { RebuildTexts(); })
//                                (removed automatically when `this` is destroyed); the
//                                forms of TranslateAllForms are retranslated before the
//                                callbacks run.
//
// The dictionaries are read-only after they are built (on first use), and the active
// language is atomic, so TranslateText may be called from any thread. Everything else
// runs on the main thread.
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

enum TAppLanguage { alSimplified = 0, alTraditional = 1, alEnglish = 2 };

using TLangChangedEvent = std::function<void()>;

// ---------------------------------------------------------------- dictionaries

// Simplified key -> English, Simplified key -> Traditional, translation -> Simplified key.
const QHash<QString, QString>& EnDict();
const QHash<QString, QString>& TwDict();
const QHash<QString, QString>& BackDict();
// Simplified key -> English for a count of one, for the keys whose English changes with
// the count.
const QHash<QString, QString>& EnOneDict();

// ---------------------------------------------------------------- translation

// The active language; alSimplified until InitLanguage chooses one.
TAppLanguage CurrentLanguage();

// S in the active language; S itself when Simplified is active or S has no translation.
QString TranslateText(const QString& S);
// S in the active language for a count of N (the count its first placeholder is filled
// with): English says "1 episode" but "2 episodes", so a key with a singular English text
// gives that text when N is 1. Otherwise TranslateText(S).
QString TranslateCount(const QString& S, qint64 N);
// The Simplified key of a translated text, or S itself.
QString ToSimplifiedText(const QString& S);

// Translates the texts of one object: "text", "toolTip", "placeholderText", "windowTitle"
// and "title", where the object has them as text properties. Each translated property
// keeps its Simplified key in a dynamic property of the object, so a later switch starts
// from the key even when two keys share one translation; a text that the code changed
// since is mapped back through BackDict instead.
void TranslateObject(QObject* Obj);
// TranslateObject for Obj and, recursively, every child object (actions included).
void TranslateControlTree(QObject* Obj);
// TranslateControlTree for every form of the application, as the forms provider lists
// them; without a provider, nothing.
void TranslateAllForms();
// The screens install the provider of the application's forms (the top-level widgets).
using TFormsProvider = std::function<QList<QObject*>()>;
void SetFormsProvider(TFormsProvider Provider);

// ---------------------------------------------------------------- language choice

// "zh-CN", "zh-TW", "en" in any ASCII letter case; anything else gives false.
bool LangCodeToAppLanguage(const QString& Code, TAppLanguage& Lang);
// "简体中文", "繁體中文" or "English".
QString AppLanguageName(TAppLanguage Lang);
// The setting Normal.Language, "auto" when it is empty.
QString GetLanguageSetting();
// The language code the server announced last (a copy of the setting Normal.ServerLang).
QString ServerLangCode();
// English when the system's language id starts with "en" (any case), else Simplified;
// the system's language never selects Traditional Chinese.
TAppLanguage SystemLanguageIdToAppLanguage(const QString& Id);
TAppLanguage GetSystemLanguage();
// Where GetSystemLanguage reads the system's language id (the first UI language of
// QLocale::system()); tests put their own source in its place, an empty function restores it.
void SetSystemLanguageIdSource(std::function<QString()> Source);
// The setting when it is a valid code, else the server's language when valid, else the
// system's.
TAppLanguage ResolveAppLanguage();

// Start-up: reads the server's last language from the settings and chooses the language;
// translates all forms without telling the listeners.
void InitLanguage();
// The settings page: "auto" or a language code; stores it and switches. Other texts are
// ignored.
void ChangeLanguageSetting(const QString& Code);
// The heartbeat (on the main thread): the server's "Lang". A valid code is stored; it
// switches the language only while the setting is "auto".
void SetServerLanguage(const QString& Code);
// Switches the active language: retranslates all forms and tells the listeners. Nothing
// when Lang is already active.
void SetAppLanguage(TAppLanguage Lang);

// ---------------------------------------------------------------- listeners

// Registers a callback for language switches; returns a handle for RemoveLangChangedEvent.
int AddLangChangedEvent(TLangChangedEvent Event);
// The same, removed automatically when Context is destroyed.
int AddLangChangedEvent(QObject* Context, TLangChangedEvent Event);
void RemoveLangChangedEvent(int Handle);
// Calls the registered callbacks in the order they were registered. Callbacks registered
// while it runs wait for the next switch; a callback removed while it runs is not called.
void NotifyLangChanged();
