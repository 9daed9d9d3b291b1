/*
 * Translates texts between keys, which are what Simplified Chinese shows unchanged, and
 * Traditional Chinese or English, through dictionaries built on first use, plus a reverse
 * dictionary mapping each translation back to its key. The current language is one atomic value;
 * the server's code, the forms provider, the system-language source and the listener list sit
 * under one mutex. ResolveAppLanguage picks the saved setting, then the server's code, then the
 * system locale; SetAppLanguage stores the choice and, only when it changed, walks every form's
 * control tree and then calls the listeners. The walk records per property the key it used, so
 * later switches translate from the key rather than from an earlier translation.
 */
#include "uMultiLang.h"

#include "uMultiLang_Dict.h"
#include "uMultiLang_DictExt.h"
#include "uProSettings.h"

#include <QLocale>
#include <QMetaProperty>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// ---------------------------------------------------------------- dictionaries

struct TDicts {
    // En and Tw map a key to its English and Traditional text, EnOne to the English singular, Back
    // either translation to its key.
    QHash<QString, QString> En, Tw, Back, EnOne;
};

TDicts BuildDicts()
{
    TDicts d;
    uMultiLang_Dict::FillEnglish(d.En);
    uMultiLang_Dict::FillTraditional(d.Tw);
    uMultiLang_DictExt::FillEnglish(d.En);
    uMultiLang_DictExt::FillTraditional(d.Tw);
    uMultiLang_DictExt::FillEnglishSingular(d.EnOne);

    // Every translation maps back to its key; English first, then Traditional, in table
    // order, a later entry replacing an earlier one.
    const QStringList keys = uMultiLang_Dict::Keys() + uMultiLang_DictExt::Keys();
    for (const QHash<QString, QString>* dict : {&d.En, &d.Tw}) {
        for (const QString& key : keys) {
            const auto it = dict->constFind(key);
            // Empty translations are skipped, so they never map back. Example: if keys A then B
            // are both translated as "OK", Back["OK"] ends as B.
            if (it != dict->constEnd() && !it.value().isEmpty()) d.Back.insert(it.value(), key);
        }
    }
    return d;
}

const TDicts& Dicts()
{
    // A function-local static: C++ builds it once, even under concurrent first calls, and it is
    // read-only afterwards, so lookups take no lock.
    static const TDicts dicts = BuildDicts();
    return dicts;
}

// ---------------------------------------------------------------- state

std::atomic<TAppLanguage> gCurrentLanguage{alSimplified};

std::mutex gStateLock; // guards everything below
QString gServerLangCode;
TFormsProvider gFormsProvider;
std::function<QString()> gSystemLanguageIdSource;

// An entry with HasContext set and a null Context, never given or since destroyed, is skipped by
// NotifyLangChanged.
struct TListener {
    int Handle = 0;
    bool HasContext = false;
    QPointer<QObject> Context;
    TLangChangedEvent Event;
};
std::vector<TListener> gListeners;
// Handles are taken by pre-increment, so the first is 1 and each later one larger.
int gNextHandle = 0;

// Compares lengths first, then folds only A-Z to lower case on both sides; so "ZH-cn" equals
// "zh-CN", while any other character must match exactly.
bool SameAscii(const QString& a, const char* b)
{
    const qsizetype n = qsizetype(qstrlen(b));
    if (a.size() != n) return false;
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = a.at(i).unicode();
        char16_t d = char16_t(uchar(b[i]));
        if (c >= 'A' && c <= 'Z') c = char16_t(c - 'A' + 'a');
        if (d >= 'A' && d <= 'Z') d = char16_t(d - 'A' + 'a');
        if (c != d) return false;
    }
    return true;
}

// ---------------------------------------------------------------- control texts

// The text properties that the walk translates, in this order.
const char* const TranslatedProperties[] = {"text", "toolTip", "placeholderText", "windowTitle", "title"};

// An object opts out with the dynamic property "noTranslate": true for all of its own
// texts, or a text (comma-separated names) or list of the properties to leave alone.
bool IsOptedOut(const QObject* obj, const char* property)
{
    // Example: noTranslate = "text, toolTip" opts out of those two only, since names are split on
    // commas and trimmed; a string list must hold the exact name. Other types count by their bool
    // value.
    const QVariant v = obj->property("noTranslate");
    if (!v.isValid()) return false;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QStringList names = v.toString().split(u',', Qt::SkipEmptyParts);
        for (const QString& n : names)
            if (n.trimmed() == QLatin1String(property)) return true;
        return false;
    }
    case QMetaType::QStringList:
        return v.toStringList().contains(QLatin1String(property));
    default:
        return v.toBool();
    }
}

// A text property the object has (declared and writable, or set as a dynamic property).
bool HasTextProperty(const QObject* obj, const char* property)
{
    const QMetaObject* mo = obj->metaObject();
    const int index = mo->indexOfProperty(property);
    if (index >= 0) {
        const QMetaProperty p = mo->property(index);
        // A declared property counts only when writable and of QString type; a dynamic one counts
        // by name, and its type is checked by the caller.
        return p.isWritable() && p.metaType().id() == QMetaType::QString;
    }
    return obj->dynamicPropertyNames().contains(QByteArray(property));
}

void TranslateProperty(QObject* obj, const char* property)
{
    if (IsOptedOut(obj, property) || !HasTextProperty(obj, property)) return;
    const QVariant value = obj->property(property);
    if (value.metaType().id() != QMetaType::QString) return;
    const QString shown = value.toString();
    if (shown.isEmpty()) return;

    // The key this text was translated from the last time, as long as the control still
    // shows what the walk wrote; otherwise the text was set since and maps back itself.
    const QByteArray keyName = QByteArray("trKey.") + property;
    const QByteArray shownName = QByteArray("trShown.") + property;
    const QVariant lastKey = obj->property(keyName.constData());
    QString key;
    // Example: the walk turned key K into English E; on a switch to Traditional, trShown still
    // equals E, so K is translated, not E. If the text was set to F since, F maps back through
    // ToSimplifiedText, and an unknown F is its own key.
    if (lastKey.isValid() && obj->property(shownName.constData()).toString() == shown)
        key = lastKey.toString();
    else
        key = ToSimplifiedText(shown);

    const QString translated = TranslateText(key);
    // Written only when different. setProperty on these undeclared names adds dynamic properties,
    // so the records stay on the object; the shown text is read back after the write, so it equals
    // what the property now returns.
    if (translated != shown) obj->setProperty(property, translated);
    obj->setProperty(keyName.constData(), key);
    obj->setProperty(shownName.constData(), obj->property(property).toString());
}

} // namespace

// ---------------------------------------------------------------- dictionaries

const QHash<QString, QString>& EnDict() { return Dicts().En; }
const QHash<QString, QString>& TwDict() { return Dicts().Tw; }
const QHash<QString, QString>& BackDict() { return Dicts().Back; }
const QHash<QString, QString>& EnOneDict() { return Dicts().EnOne; }

// ---------------------------------------------------------------- translation

TAppLanguage CurrentLanguage() { return gCurrentLanguage.load(); }

QString TranslateText(const QString& S)
{
    // Simplified, and any other language value, returns the text unchanged, as does a key missing
    // from the dictionary or mapped to an empty text.
    if (S.isEmpty()) return S;
    const QHash<QString, QString>* dict = nullptr;
    switch (gCurrentLanguage.load()) {
    case alTraditional: dict = &Dicts().Tw; break;
    case alEnglish: dict = &Dicts().En; break;
    default: return S;
    }
    const auto it = dict->constFind(S);
    if (it != dict->constEnd() && !it.value().isEmpty()) return it.value();
    return S;
}

QString TranslateCount(const QString& S, qint64 N)
{
    // Example: in English, TranslateCount(S, 1) takes EnOne[S] when present, even if empty; N = 0
    // or 2, or any other language, falls back to TranslateText.
    if (N == 1 && gCurrentLanguage.load() == alEnglish) {
        const auto it = Dicts().EnOne.constFind(S);
        if (it != Dicts().EnOne.constEnd()) return it.value();
    }
    return TranslateText(S);
}

QString ToSimplifiedText(const QString& S)
{
    const QHash<QString, QString>& back = Dicts().Back;
    const auto it = back.constFind(S);
    // A text that is no known translation comes back as given, so a key maps to itself.
    return it != back.constEnd() ? it.value() : S;
}

void TranslateObject(QObject* Obj)
{
    if (!Obj) return;
    // Each property is handled on its own, so an object may opt out of only some of them.
    for (const char* property : TranslatedProperties) TranslateProperty(Obj, property);
}

void TranslateControlTree(QObject* Obj)
{
    if (!Obj) return;
    TranslateObject(Obj);
    const QObjectList children = Obj->children();
    // Depth-first over all QObject children, not only widgets; the child list is copied before the
    // walk.
    for (QObject* child : children) TranslateControlTree(child);
}

void SetFormsProvider(TFormsProvider Provider)
{
    std::lock_guard<std::mutex> lock(gStateLock);
    gFormsProvider = std::move(Provider);
}

void TranslateAllForms()
{
    TFormsProvider provider;
    {
        std::lock_guard<std::mutex> lock(gStateLock);
        // Copied under the lock and called outside it, so the provider may use the functions here
        // that take the state lock.
        provider = gFormsProvider;
    }
    if (!provider) return;
    const QList<QObject*> forms = provider();
    for (QObject* form : forms) TranslateControlTree(form);
}

// ---------------------------------------------------------------- language choice

bool LangCodeToAppLanguage(const QString& Code, TAppLanguage& Lang)
{
    // Only these three codes, in any ASCII case, are known; any other leaves Lang untouched and
    // returns false.
    if (SameAscii(Code, "zh-CN")) {
        Lang = alSimplified;
        return true;
    }
    if (SameAscii(Code, "zh-TW")) {
        Lang = alTraditional;
        return true;
    }
    if (SameAscii(Code, "en")) {
        Lang = alEnglish;
        return true;
    }
    return false;
}

QString AppLanguageName(TAppLanguage Lang)
{
    switch (Lang) {
    case alTraditional: return QStringLiteral("繁體中文");
    case alEnglish: return QStringLiteral("English");
    default: return QStringLiteral("简体中文");
    }
}

QString GetLanguageSetting()
{
    const QString setting = ProSettings()->Normal()->Language();
    // An empty saved setting reads as "auto".
    return setting.isEmpty() ? QStringLiteral("auto") : setting;
}

QString ServerLangCode()
{
    std::lock_guard<std::mutex> lock(gStateLock);
    return gServerLangCode;
}

TAppLanguage SystemLanguageIdToAppLanguage(const QString& Id)
{
    // Only English is told apart: an id starting "en" in any case, such as en-US, gives English;
    // every other id, including zh-TW, gives Simplified.
    return Id.size() >= 2 && SameAscii(Id.left(2), "en") ? alEnglish : alSimplified;
}

void SetSystemLanguageIdSource(std::function<QString()> Source)
{
    std::lock_guard<std::mutex> lock(gStateLock);
    gSystemLanguageIdSource = std::move(Source);
}

TAppLanguage GetSystemLanguage()
{
    std::function<QString()> source;
    {
        std::lock_guard<std::mutex> lock(gStateLock);
        source = gSystemLanguageIdSource;
    }
    QString id;
    if (source) {
        id = source();
    } else {
        const QLocale system = QLocale::system();
        // With no source set, the locale's first UI language is used, else its name.
        id = system.uiLanguages().value(0);
        if (id.isEmpty()) id = system.name();
    }
    return SystemLanguageIdToAppLanguage(id);
}

TAppLanguage ResolveAppLanguage()
{
    TAppLanguage lang = alSimplified;
    const QString setting = GetLanguageSetting();
    // Example: setting "en" gives English at once; "auto" with server code "zh-TW" gives
    // Traditional; an unknown setting also falls through to the server code, then the system
    // language.
    if (setting != QLatin1String("auto") && LangCodeToAppLanguage(setting, lang)) return lang;
    if (LangCodeToAppLanguage(ServerLangCode(), lang)) return lang;
    return GetSystemLanguage();
}

void InitLanguage()
{
    // The server code saved in settings applies at start. Unlike SetAppLanguage, the forms are
    // always walked here and no listener is called.
    const QString serverLang = ProSettings()->Normal()->ServerLang();
    {
        std::lock_guard<std::mutex> lock(gStateLock);
        gServerLangCode = serverLang;
    }
    gCurrentLanguage.store(ResolveAppLanguage());
    TranslateAllForms();
}

void ChangeLanguageSetting(const QString& Code)
{
    TAppLanguage lang;
    // An unknown code is neither saved nor applied; "auto" is saved and leaves the choice to the
    // server code or system language.
    if (Code != QLatin1String("auto") && !LangCodeToAppLanguage(Code, lang)) return;
    ProSettings()->Normal()->SetLanguage(Code);
    SetAppLanguage(ResolveAppLanguage());
}

void SetServerLanguage(const QString& Code)
{
    TAppLanguage lang;
    // An unknown server code changes nothing; a known one is saved only when it differs, and
    // applies only while the setting is "auto".
    if (!LangCodeToAppLanguage(Code, lang)) return;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(gStateLock);
        if (Code != gServerLangCode) {
            gServerLangCode = Code;
            changed = true;
        }
    }
    if (changed) ProSettings()->Normal()->SetServerLang(Code);
    if (GetLanguageSetting() == QLatin1String("auto")) SetAppLanguage(ResolveAppLanguage());
}

void SetAppLanguage(TAppLanguage Lang)
{
    // exchange stores and compares in one step, so two calls with the same language do not both
    // walk the forms; forms are retranslated before listeners run, so listeners see translated
    // texts.
    if (gCurrentLanguage.exchange(Lang) == Lang) return;
    TranslateAllForms();
    NotifyLangChanged();
}

// ---------------------------------------------------------------- listeners

int AddLangChangedEvent(TLangChangedEvent Event)
{
    std::lock_guard<std::mutex> lock(gStateLock);
    TListener l;
    l.Handle = ++gNextHandle;
    l.Event = std::move(Event);
    gListeners.push_back(std::move(l));
    return gNextHandle;
}

int AddLangChangedEvent(QObject* Context, TLangChangedEvent Event)
{
    int handle;
    {
        std::lock_guard<std::mutex> lock(gStateLock);
        TListener l;
        l.Handle = handle = ++gNextHandle;
        l.HasContext = true;
        l.Context = Context;
        l.Event = std::move(Event);
        gListeners.push_back(std::move(l));
    }
    // Removes the entry once Context is destroyed; until then the null check in NotifyLangChanged
    // already skips it.
    if (Context) QObject::connect(Context, &QObject::destroyed, [handle] { RemoveLangChangedEvent(handle); });
    return handle;
}

void RemoveLangChangedEvent(int Handle)
{
    // Declared before the guard, so it is destroyed after the guard releases the mutex.
    TLangChangedEvent removed; // destroyed outside the lock: it may own objects
    std::lock_guard<std::mutex> lock(gStateLock);
    for (auto it = gListeners.begin(); it != gListeners.end(); ++it) {
        if (it->Handle == Handle) {
            removed = std::move(it->Event);
            gListeners.erase(it);
            break;
        }
    }
}

void NotifyLangChanged()
{
    // The callbacks registered now, in order; each is looked up again before its call, so
    // one that an earlier callback removed is skipped.
    std::vector<int> handles;
    {
        std::lock_guard<std::mutex> lock(gStateLock);
        handles.reserve(gListeners.size());
        for (const TListener& l : gListeners) handles.push_back(l.Handle);
    }
    for (int handle : handles) {
        TLangChangedEvent event;
        {
            std::lock_guard<std::mutex> lock(gStateLock);
            for (const TListener& l : gListeners) {
                if (l.Handle != handle) continue;
                // Copied under the lock and called outside it, so a callback may add or remove
                // listeners; one added during this broadcast is not called now.
                if (!l.HasContext || l.Context) event = l.Event;
                break;
            }
        }
        if (event) event();
    }
}
