/*
 * Loads the client's settings from an XML file in the data folder into one DOM document, gives
 * each section object its own element, and saves the whole document after each change. The
 * constructor reads the file with a size cap. When the file cannot be read, it starts a fresh
 * document, keeps the HLS connection attributes it can still recover, and lets the first save move
 * the bad file aside. A setter compares and assigns under the section's own mutex. The section's
 * DoChanged then copies every field into an attribute list, and WriteSection sets those attributes
 * under the owner's recursive document lock. The base DoChanged then saves unless an update is
 * open. ProSettings creates the single process-wide object on first use.
 */
#include "uProSettings.h"

#include "uAtomicFile.h"
#include "uMultiLang.h"
#include "uProLib.h"
#include "uProType.h"
#include "uQLog.h"
#include "uUIHooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QXmlStreamReader>

#include <cmath>
#include <sys/stat.h>

namespace {

// Tag of the root element: a loaded file with any other root counts as unreadable, and
// ServerAttributesBefore searches for HLS only under it.
const QString kRootName = QStringLiteral("root");
const QString kFileName = QStringLiteral("Options.xml");
// Appended to the file name both when Save moves an unreadable original aside and in the notice
// that names it.
const QString kBadSuffix = QStringLiteral(".bad");

// The longest text each value may have: far more than any real one (a host name has at
// most 253 characters, a path 4095 bytes), so a longer one is no value of that kind. It
// is never used, sent or written back: the default takes its place.
constexpr int kIdChars = 64;        // ClientID
constexpr int kHostChars = 253;     // Server
constexpr int kPortChars = 16;      // Port_API, Port_HLS
constexpr int kKeyChars = 256;      // AppKey, WOL_Password
constexpr int kPathChars = 4096;    // Dir, CustomPlayerFileName, SavePath
constexpr int kCodeChars = 16;      // Language, ServerLang
constexpr int kMacChars = 64;       // WOL_MAC
constexpr int kListChars = 65536;   // SavedHistory, MACs
// Applies to the raw attribute text before ReadInt, ReadBool or ReadDouble try to convert it.
constexpr int kNumberChars = 32;    // numbers and Booleans

// A number of any decimal form ("0", "-1", "2", "1.5") or the words True/False in any
// letter case.
bool TextToBool(const QString& text, bool& out)
{
    // The words are tried first, then a base-10 integer, then a C-locale double. For example "-1"
    // gives true, "1.5" gives true through the double path, and "0.0" gives false, while
    // infinities and NaN fail the isfinite check and count as unconvertible.
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        out = true;
        return true;
    }
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        out = false;
        return true;
    }
    bool ok = false;
    const qlonglong i = t.toLongLong(&ok, 10);
    if (ok) {
        out = i != 0;
        return true;
    }
    const double d = QLocale::c().toDouble(t, &ok);
    if (ok && std::isfinite(d)) {
        out = d != 0;
        return true;
    }
    return false;
}

// Accepts "." or "," as the decimal separator, whatever the locale.
bool TextToDouble(const QString& text, double& out)
{
    QString t = text.trimmed();
    // Only a comma with no dot is taken as the separator, so "1,5" reads as 1.5; a text holding
    // both is passed unchanged to the C-locale parser.
    if (t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('.'))) t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(d)) return false;
    out = d;
    return true;
}

// General format, up to 15 significant digits, always with ".".
QString DoubleToText(double v)
{
    // QString::number ignores the locale, so the text reads back through TextToDouble; 100 is
    // written "100", and a double needing 16 or 17 digits is written rounded.
    return QString::number(v, 'g', 15);
}

// View writes its booleans as -1/0 and Player writes True/False; TextToBool reads both forms back.
QString BoolToViewText(bool v) { return v ? QStringLiteral("-1") : QStringLiteral("0"); }
QString BoolToPlayerText(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }

void WarnBadValue(const QDomElement& e, const QString& name, const QString& text, const QString& def)
{
    // The default named in the message is the field's value at read time, which during
    // construction is still its in-class default.
    PostLog(llWarning, QStringLiteral("Options.xml: %1.%2=\"%3\" is not a valid value; the default %4 is used")
                           .arg(e.tagName(), name, text, def));
}

bool MakeOwnerFolder(const QString& folder)
{
    // An existing folder is used as it is; only a folder made here is set to owner-only access,
    // and the chmod result is ignored because success is judged by isDir afterwards.
    if (QFileInfo(folder).isDir()) return true;
    if (!QDir().mkpath(folder)) return false;
    ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
    return QFileInfo(folder).isDir();
}

using TAttrs = std::vector<std::pair<QString, QString>>;

// The connection attributes of the HLS element under the root of a settings text that
// cannot be read as a whole, when that element stands whole before the first fault.
TAttrs ServerAttributesBefore(const QByteArray& data)
{
    TAttrs out;
    // The stream reader stops at the first fault but delivers everything parsed before it, so an
    // HLS start tag that comes before the fault still yields its attributes.
    QXmlStreamReader r(data);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement) continue;
        // Only the first start element of the text is examined; if it is not "root", nothing is
        // recovered.
        if (r.name() != kRootName) return out; // the root comes first, or nothing is ours
        while (r.readNextStartElement()) {
            if (r.name() == QLatin1String("HLS")) {
                const std::pair<const char*, int> kept[] = {
                    {"Server", kHostChars}, {"Port_API", kPortChars}, {"Port_HLS", kPortChars}, {"AppKey", kKeyChars}};
                for (const auto& [name, maxChars] : kept) {
                    const QStringView v = r.attributes().value(QLatin1String(name));
                    // hasAttribute separates an absent attribute from an empty one, so a present
                    // but empty Server is still kept; Dir and SavedHistory are never recovered.
                    if (r.attributes().hasAttribute(QLatin1String(name)) && v.size() <= maxChars)
                        out.emplace_back(QLatin1String(name), v.toString());
                }
                return out;
            }
            // Elements before HLS are skipped whole; a fault inside one of them ends
            // readNextStartElement and leaves the list empty.
            r.skipCurrentElement();
        }
        return out;
    }
    return out;
}

void NewDocument(QDomDocument& doc)
{
    // The declaration and an empty root are all there is; each section's element is appended
    // later, by SectionElement, as the section reads it.
    doc = QDomDocument();
    doc.appendChild(doc.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"")));
    doc.appendChild(doc.createElement(kRootName));
}

} // namespace

// ---------------------------------------------------------------- TProSettings_Sub

void TProSettings_Sub::BeginUpdate()
{
    // Pairs may nest; saving resumes only when the count is back at zero.
    ++FUpdateCount;
}

void TProSettings_Sub::EndUpdate()
{
    // An EndUpdate without its BeginUpdate must not leave the section unable to save.
    if (FUpdateCount > 0) --FUpdateCount;
    // This calls the section's own DoChanged, so closing the outermost pair writes all its fields
    // and saves once, even if nothing changed; an inner EndUpdate writes the element but does not
    // save.
    DoChanged();
}

void TProSettings_Sub::DoChanged()
{
    // Save writes the owner's whole document, including the elements of every other section.
    if (FUpdateCount == 0) FOwner->Save();
}

void TProSettings_Sub::WriteSection(const QString& name, const TAttrList& attrs)
{
    {
        // The lock is recursive because SectionElement takes it again while it is held here.
        std::lock_guard<std::recursive_mutex> dl(DocLock());
        QDomElement e = SectionElement(name);
        for (const auto& a : attrs) e.setAttribute(a.first, a.second);
    }
    // The qualified call skips the derived DoChanged, which itself calls WriteSection; a virtual
    // call here would recurse without end. The document lock is already released, and Save takes
    // it on its own.
    TProSettings_Sub::DoChanged();
}

std::recursive_mutex& TProSettings_Sub::DocLock() const
{
    return FOwner->FDocLock;
}

QDomElement TProSettings_Sub::SectionElement(const QString& name)
{
    std::lock_guard<std::recursive_mutex> lk(FOwner->FDocLock);
    // The document element always exists: the constructor either accepted a document whose root is
    // "root" or built one with NewDocument.
    QDomElement root = FOwner->FXML.documentElement();
    // Only the first element with the name is read and written; any later duplicates in the file
    // stay untouched and unused.
    QDomElement e = root.firstChildElement(name);
    if (e.isNull()) {
        e = FOwner->FXML.createElement(name);
        root.appendChild(e);
    }
    return e;
}

bool TProSettings_Sub::ReadAttr(const QDomElement& e, const QString& name, QString& out, int maxChars) const
{
    // An absent attribute leaves out unchanged; a present empty one returns true with empty text.
    if (!e.hasAttribute(name)) return false;
    const QString v = e.attribute(name);
    // size() counts UTF-16 code units. An over-long value stays in the document until the section
    // next writes its element, which then replaces it with the field's default.
    if (v.size() > maxChars) {
        PostLog(llWarning, QStringLiteral("Options.xml: %1.%2 is %3 characters long, more than the %4 it may have; "
                                          "the default is used")
                               .arg(e.tagName(), name)
                               .arg(v.size())
                               .arg(maxChars));
        return false;
    }
    out = v;
    return true;
}

bool TProSettings_Sub::Fits(const char* section, const char* name, const QString& v, int maxChars)
{
    // Setters call this before taking their lock, so a refused value leaves both the field and the
    // file unchanged.
    if (v.size() <= maxChars) return true;
    PostLog(llWarning, QStringLiteral("Settings: a %1.%2 of %3 characters is refused (at most %4)")
                           .arg(QLatin1String(section), QLatin1String(name))
                           .arg(v.size())
                           .arg(maxChars));
    return false;
}

void TProSettings_Sub::ReadInt(const QDomElement& e, const QString& name, int& field) const
{
    QString text;
    if (!ReadAttr(e, name, text, kNumberChars)) return;
    bool ok = false;
    // Base 10 only: "2" converts, while "2.0", "0x2" or anything outside the int range fails and
    // is logged.
    const int v = text.toInt(&ok, 10);
    if (ok) field = v;
    else WarnBadValue(e, name, text, QString::number(field));
}

void TProSettings_Sub::ReadBool(const QDomElement& e, const QString& name, bool& field) const
{
    QString text;
    if (!ReadAttr(e, name, text, kNumberChars)) return;
    bool v = false;
    if (TextToBool(text, v)) field = v;
    else WarnBadValue(e, name, text, field ? QStringLiteral("True") : QStringLiteral("False"));
}

void TProSettings_Sub::ReadDouble(const QDomElement& e, const QString& name, double& field) const
{
    QString text;
    if (!ReadAttr(e, name, text, kNumberChars)) return;
    double v = 0;
    // Non-finite results are refused by TextToDouble, so the field never becomes infinite or NaN
    // from the file.
    if (TextToDouble(text, v)) field = v;
    else WarnBadValue(e, name, text, DoubleToText(field));
}

// Setter pattern: assign under the lock when the value differs, then write and save;
// a text of at most Max characters (a longer one is refused, logged).
#define PRO_SETTER_TEXT(Class, Section, Name, Max)                                                                     \
    QString Class::Name() const                                                                                        \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lk(FLock);                                                                         \
        return F##Name;                                                                                                \
    }                                                                                                                  \
    void Class::Set##Name(const QString& v)                                                                            \
    {                                                                                                                  \
        if (!Fits(Section, #Name, v, Max)) return;                                                                     \
        {                                                                                                              \
            std::lock_guard<std::mutex> lk(FLock);                                                                     \
            if (F##Name == v) return;                                                                                  \
            F##Name = v;                                                                                               \
        }                                                                                                              \
        DoChanged();                                                                                                   \
    }

// Same pattern as the text setter, without the length check. Plain == is fine for the bool and int
// fields it serves, but Volume needs its own setter because NaN never compares equal.
#define PRO_SETTER_V(Class, Name, Type)                                                                                \
    Type Class::Name() const                                                                                           \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lk(FLock);                                                                         \
        return F##Name;                                                                                                \
    }                                                                                                                  \
    void Class::Set##Name(Type v)                                                                                      \
    {                                                                                                                  \
        {                                                                                                              \
            std::lock_guard<std::mutex> lk(FLock);                                                                     \
            if (F##Name == v) return;                                                                                  \
            F##Name = v;                                                                                               \
        }                                                                                                              \
        DoChanged();                                                                                                   \
    }

// ---------------------------------------------------------------- HLS

TProSettings_HLS::TProSettings_HLS(TProSettings* owner) : TProSettings_Sub(owner)
{
    // If the element is missing, SectionElement has already appended an empty one, and every
    // absent attribute keeps its in-class default.
    const QDomElement e = SectionElement(QStringLiteral("HLS"));
    ReadAttr(e, QStringLiteral("Dir"), FDir, kPathChars);
    ReadAttr(e, QStringLiteral("Server"), FServer, kHostChars);
    ReadAttr(e, QStringLiteral("Port_API"), FPort_API, kPortChars);
    ReadAttr(e, QStringLiteral("Port_HLS"), FPort_HLS, kPortChars);
    ReadAttr(e, QStringLiteral("SavedHistory"), FSavedHistory, kListChars);
    // Becomes true only when the attribute is present and within kKeyChars; otherwise the built-in
    // key stays unstored.
    FAppKeyStored = ReadAttr(e, QStringLiteral("AppKey"), FAppKey, kKeyChars);
}

PRO_SETTER_TEXT(TProSettings_HLS, "HLS", Dir, kPathChars)
PRO_SETTER_TEXT(TProSettings_HLS, "HLS", Server, kHostChars)
PRO_SETTER_TEXT(TProSettings_HLS, "HLS", Port_API, kPortChars)
PRO_SETTER_TEXT(TProSettings_HLS, "HLS", Port_HLS, kPortChars)
PRO_SETTER_TEXT(TProSettings_HLS, "HLS", SavedHistory, kListChars)
QString TProSettings_HLS::AppKey() const
{
    std::lock_guard<std::mutex> lk(FLock);
    return FAppKey;
}

void TProSettings_HLS::SetAppKey(const QString& v)
{
    // Setting the key to the value it already holds returns early and does not mark it stored.
    if (!Fits("HLS", "AppKey", v, kKeyChars)) return;
    {
        std::lock_guard<std::mutex> lk(FLock);
        if (FAppKey == v) return;
        FAppKey = v;
        FAppKeyStored = true; // the user's own key is kept from now on
    }
    DoChanged();
}

bool TProSettings_HLS::Changed() const
{
    std::lock_guard<std::mutex> lk(FLock);
    return FChanged;
}

void TProSettings_HLS::SetChanged(bool v)
{
    std::lock_guard<std::mutex> lk(FLock);
    // Nothing else happens here: no DoChanged and no save.
    FChanged = v; // not stored
}

void TProSettings_HLS::DoChanged()
{
    // The fields are copied under FLock, and the lock is released before WriteSection takes the
    // document lock, so the two are never held together here.
    TAttrList attrs;
    {
        std::lock_guard<std::mutex> lk(FLock);
        attrs = {
                 {QStringLiteral("Dir"), FDir},
                 {QStringLiteral("Server"), FServer},
                 {QStringLiteral("Port_API"), FPort_API},
                 {QStringLiteral("Port_HLS"), FPort_HLS},
                 {QStringLiteral("SavedHistory"), FSavedHistory}};
        // The built-in key is not written: a later client's built-in key must reach
        // existing users. Only a key from the file or set by the user is kept there.
        if (FAppKeyStored) attrs.emplace_back(QStringLiteral("AppKey"), FAppKey);
    }
    WriteSection(QStringLiteral("HLS"), attrs);
}

// ---------------------------------------------------------------- View

TProSettings_View::TProSettings_View(TProSettings* owner) : TProSettings_Sub(owner)
{
    // The booleans accept any form TextToBool knows, but DoChanged rewrites them as -1/0.
    const QDomElement e = SectionElement(QStringLiteral("View"));
    ReadBool(e, QStringLiteral("NAVBarCollapse"), FNAVBarCollapse);
    ReadInt(e, QStringLiteral("ClassByIndex"), FClassByIndex);
    ReadInt(e, QStringLiteral("OrderByIndex"), FOrderByIndex);
    ReadBool(e, QStringLiteral("HoriPoster"), FHoriPoster);
}

PRO_SETTER_V(TProSettings_View, NAVBarCollapse, bool)
PRO_SETTER_V(TProSettings_View, ClassByIndex, int)
PRO_SETTER_V(TProSettings_View, OrderByIndex, int)
PRO_SETTER_V(TProSettings_View, HoriPoster, bool)

void TProSettings_View::DoChanged()
{
    TAttrList attrs;
    {
        std::lock_guard<std::mutex> lk(FLock);
        attrs = {
                 {QStringLiteral("NAVBarCollapse"), BoolToViewText(FNAVBarCollapse)},
                 {QStringLiteral("ClassByIndex"), QString::number(FClassByIndex)},
                 {QStringLiteral("OrderByIndex"), QString::number(FOrderByIndex)},
                 {QStringLiteral("HoriPoster"), BoolToViewText(FHoriPoster)}};
    }
    WriteSection(QStringLiteral("View"), attrs);
}

// ---------------------------------------------------------------- Player

TProSettings_Player::TProSettings_Player(TProSettings* owner) : TProSettings_Sub(owner)
{
    const QDomElement e = SectionElement(QStringLiteral("Player"));
    // Volume accepts either decimal separator on reading, and DoChanged writes it with a dot (the
    // default 100 as "100").
    ReadDouble(e, QStringLiteral("Volume"), FVolume);
    ReadBool(e, QStringLiteral("Quiet"), FQuiet);
    ReadBool(e, QStringLiteral("UseCustomPlayer"), FUseCustomPlayer);
    ReadAttr(e, QStringLiteral("CustomPlayerFileName"), FCustomPlayerFileName, kPathChars);
}

double TProSettings_Player::Volume() const
{
    std::lock_guard<std::mutex> lk(FLock);
    return FVolume;
}

void TProSettings_Player::SetVolume(double v)
{
    {
        std::lock_guard<std::mutex> lk(FLock);
        // A NaN on either side counts as a change.
        if (FVolume == v && !std::isnan(v) && !std::isnan(FVolume)) return;
        FVolume = v;
    }
    DoChanged();
}

PRO_SETTER_V(TProSettings_Player, Quiet, bool)
PRO_SETTER_V(TProSettings_Player, UseCustomPlayer, bool)
PRO_SETTER_TEXT(TProSettings_Player, "Player", CustomPlayerFileName, kPathChars)

void TProSettings_Player::DoChanged()
{
    TAttrList attrs;
    {
        std::lock_guard<std::mutex> lk(FLock);
        attrs = {
                 {QStringLiteral("Volume"), DoubleToText(FVolume)},
                 {QStringLiteral("Quiet"), BoolToPlayerText(FQuiet)},
                 {QStringLiteral("UseCustomPlayer"), BoolToPlayerText(FUseCustomPlayer)},
                 {QStringLiteral("CustomPlayerFileName"), FCustomPlayerFileName}};
    }
    WriteSection(QStringLiteral("Player"), attrs);
}

// ---------------------------------------------------------------- Normal

TProSettings_Normal::TProSettings_Normal(TProSettings* owner) : TProSettings_Sub(owner)
{
    const QDomElement e = SectionElement(QStringLiteral("Normal"));
    // A ClientID that is missing, empty or longer than kIdChars leaves the field empty, and the
    // constructor then assigns a new id. That assignment runs the setter, which writes this
    // section and saves the file during construction.
    ReadAttr(e, QStringLiteral("ClientID"), FClientID, kIdChars);
    ReadAttr(e, QStringLiteral("WOL_MAC"), FWOL_MAC, kMacChars);
    ReadAttr(e, QStringLiteral("WOL_Password"), FWOL_Password, kKeyChars);
    ReadAttr(e, QStringLiteral("MACs"), FMACs, kListChars);
    ReadAttr(e, QStringLiteral("Language"), FLanguage, kCodeChars);
    ReadAttr(e, QStringLiteral("ServerLang"), FServerLang, kCodeChars);
    // A new client gets its id at once; it never changes afterwards. This happens before
    // the WorkOffline section is read, so that section stays out of the file until one
    // of its values changes.
    if (FClientID.isEmpty()) SetClientID(RandomString(10));
}

PRO_SETTER_TEXT(TProSettings_Normal, "Normal", ClientID, kIdChars)
PRO_SETTER_TEXT(TProSettings_Normal, "Normal", WOL_MAC, kMacChars)
PRO_SETTER_TEXT(TProSettings_Normal, "Normal", WOL_Password, kKeyChars)
PRO_SETTER_TEXT(TProSettings_Normal, "Normal", MACs, kListChars)
PRO_SETTER_TEXT(TProSettings_Normal, "Normal", Language, kCodeChars)
PRO_SETTER_TEXT(TProSettings_Normal, "Normal", ServerLang, kCodeChars)

void TProSettings_Normal::DoChanged()
{
    TAttrList attrs;
    {
        std::lock_guard<std::mutex> lk(FLock);
        attrs = {
                 {QStringLiteral("ClientID"), FClientID},
                 {QStringLiteral("WOL_MAC"), FWOL_MAC},
                 {QStringLiteral("WOL_Password"), FWOL_Password},
                 {QStringLiteral("MACs"), FMACs},
                 {QStringLiteral("Language"), FLanguage},
                 {QStringLiteral("ServerLang"), FServerLang}};
    }
    WriteSection(QStringLiteral("Normal"), attrs);
}

// ---------------------------------------------------------------- WorkOffline

TProSettings_WorkOffline::TProSettings_WorkOffline(TProSettings* owner) : TProSettings_Sub(owner)
{
    // The default is taken from gWorkOfflineDataPath as it stands when this runs; a SavePath
    // attribute in the file replaces it.
    FSavePath = gWorkOfflineDataPath;
    const QDomElement e = SectionElement(QStringLiteral("WorkOffline"));
    ReadInt(e, QStringLiteral("MaxDownloadingTask"), FMaxDownloadingTask);
    ReadAttr(e, QStringLiteral("SavePath"), FSavePath, kPathChars);
}

PRO_SETTER_V(TProSettings_WorkOffline, MaxDownloadingTask, int)
PRO_SETTER_TEXT(TProSettings_WorkOffline, "WorkOffline", SavePath, kPathChars)

void TProSettings_WorkOffline::DoChanged()
{
    TAttrList attrs;
    {
        std::lock_guard<std::mutex> lk(FLock);
        // MaxDownloadingTask is written back as a plain integer, the form ReadInt reads.
        attrs = {
                 {QStringLiteral("MaxDownloadingTask"), QString::number(FMaxDownloadingTask)},
                 {QStringLiteral("SavePath"), FSavePath}};
    }
    WriteSection(QStringLiteral("WorkOffline"), attrs);
}

// ---------------------------------------------------------------- TProSettings

TProSettings::TProSettings()
{
    // With no data folder the name stays empty: nothing is loaded, and every Save fails with a
    // logged reason.
    if (!DataPath.isEmpty()) FFileName = DataPath + kFileName;

    bool loaded = false;
    QByteArray data;
    // A missing file is not an error; FKeepBadFile stays false and the defaults are used silently.
    if (!FFileName.isEmpty() && QFileInfo::exists(FFileName)) {
        QFile f(FFileName);
        QString why;
        if (!f.open(QIODevice::ReadOnly)) {
            why = f.errorString();
        } else {
            // Never more than the limit and one byte: a file of any size is turned down
            // without being read whole.
            data = f.read(MaxFileBytes + 1);
            QString err;
            int line = 0, col = 0;
            // The checks run in order: read error, size over the cap (the extra byte shows it),
            // parse error with its position, then the root tag.
            if (f.error() != QFileDevice::NoError)
                why = f.errorString();
            else if (data.size() > MaxFileBytes)
                why = QStringLiteral("it is larger than %1 bytes").arg(MaxFileBytes);
            else if (!FXML.setContent(data, &err, &line, &col))
                why = QStringLiteral("line %1, column %2: %3").arg(line).arg(col).arg(err);
            else if (FXML.documentElement().tagName() != kRootName)
                why = QStringLiteral("the root element is not \"root\"");
            else
                loaded = true;
        }
        if (!loaded) {
            // The bad file is not moved yet; Save does it before its first write, so the original
            // survives until there is a new file to replace it.
            FKeepBadFile = true;
            PostLog(llWarning, QStringLiteral("Options.xml cannot be read (%1); it is kept as Options.xml.bad and "
                                              "the settings start from their defaults")
                                   .arg(why));
        }
    }
    // This also discards anything a failed setContent left in FXML.
    if (!loaded) NewDocument(FXML);
    const bool unreadable = FKeepBadFile; // the first save (a new client id) clears it
    if (unreadable) {
        // The server's address and ports, when they stand whole before the fault, stay.
        const TAttrs hls = ServerAttributesBefore(data.left(MaxFileBytes));
        if (!hls.empty()) {
            QDomElement e = FXML.createElement(QStringLiteral("HLS"));
            for (const auto& a : hls) e.setAttribute(a.first, a.second);
            // The element is in place before HLS is constructed, so HLS reads these values as if
            // they came from the file; a recovered AppKey is therefore marked stored.
            FXML.documentElement().appendChild(e);
        }
    }

    // Order matters: Normal may save while being built, and that save must already find the HLS,
    // View and Player elements in the document.
    FHLS = std::make_unique<TProSettings_HLS>(this);
    FView = std::make_unique<TProSettings_View>(this);
    FPlayer = std::make_unique<TProSettings_Player>(this);
    FNormal = std::make_unique<TProSettings_Normal>(this);
    FWorkOffline = std::make_unique<TProSettings_WorkOffline>(this);

    if (unreadable) {
        // Told once the window is up, in the language chosen by then.
        const QString bad = QDir::toNativeSeparators(FFileName + kBadSuffix);
        // Read after HLS is built, so the notice shows the server value that was actually
        // recovered, or an empty one.
        const QString server = FHLS->Server();
        // The lambda captures copies, and the text is built only when the notice runs.
        UIHooks::StartNotice([bad, server] { return SettingsResetText(bad, server); });
    }
}

// The sections are owned by unique_ptr members and are destroyed with the owner.
TProSettings::~TProSettings() = default;

QString SettingsResetText(const QString& keptFile, const QString& server)
{
    // An empty recovered server selects the shorter sentence; otherwise the server and the kept
    // file fill the two placeholders.
    if (server.isEmpty())
        return TranslateText(QStringLiteral("设置文件无法读取，已恢复为默认设置。原来的文件已保存为 %1")).arg(keptFile);
    return TranslateText(QStringLiteral("设置文件无法读取，已恢复为默认设置，保留了服务器地址 %1。原来的文件已保存为 %2"))
        .arg(server, keptFile);
}

QString SettingsNotSavedText()
{
    // With no data folder only the bare file name is shown; otherwise the full path uses native
    // separators.
    const QString file = DataPath.isEmpty() ? kFileName : QDir::toNativeSeparators(DataPath + kFileName);
    return TranslateText(QStringLiteral("设置未能保存，本次更改只在程序运行期间有效：%1")).arg(file);
}

void TProSettings::SaveFailed(const QString& why)
{
    PostLog(llError, QStringLiteral("Save Options.xml failed: ") + why);
    UIHooks::Toast(SettingsNotSavedText());
}

bool TProSettings::Save()
{
    // The lock is held for the whole save, so no section can change the document while it is being
    // moved aside or serialised.
    std::lock_guard<std::recursive_mutex> lk(FDocLock);
    if (FFileName.isEmpty()) {
        SaveFailed(QStringLiteral("the data folder is not set"));
        return false;
    }
    const QString folder = QFileInfo(FFileName).absolutePath();
    if (!MakeOwnerFolder(folder)) {
        SaveFailed(QStringLiteral("cannot create the folder %1").arg(folder));
        return false;
    }
    // The original is moved only once. The existing .bad is removed first because QFile::rename
    // does not overwrite; if the file has vanished in the meantime, the flag is simply cleared.
    if (FKeepBadFile) {
        const QString bad = FFileName + kBadSuffix;
        if (QFileInfo::exists(FFileName)) {
            QFile::remove(bad);
            if (!QFile::rename(FFileName, bad)) {
                SaveFailed(QStringLiteral("cannot keep the unreadable file as %1").arg(bad));
                return false;
            }
        }
        FKeepBadFile = false;
    }
    QString error;
    // The document is serialised with an indent of 2 spaces.
    if (!AtomicFile::WriteAll(FFileName, FXML.toByteArray(2), &error)) {
        // The old file stays as it was; the values stay in memory and go out with the
        // next save that succeeds.
        SaveFailed(error);
        return false;
    }
    // Counts only successful writes.
    ++FSaveCount;
    return true;
}

// ---------------------------------------------------------------- accessor

namespace {
std::mutex gSettingsLock;
// Owned here; the pointer that ProSettings returns stays valid until FreeProSettings.
std::unique_ptr<TProSettings> gSettings;
}

TProSettings* ProSettings()
{
    std::lock_guard<std::mutex> lk(gSettingsLock);
    // The first caller constructs the object, which loads the file and may save it; concurrent
    // first calls wait on the mutex and get the same object.
    if (!gSettings) gSettings = std::make_unique<TProSettings>();
    return gSettings.get();
}

void FreeProSettings()
{
    std::lock_guard<std::mutex> lk(gSettingsLock);
    // Destroys the object, so pointers returned earlier become invalid; the next ProSettings call
    // loads the file again.
    gSettings.reset();
}
