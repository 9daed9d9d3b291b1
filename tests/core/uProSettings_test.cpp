/*
 * Tests for the settings store that ProSettings() builds and FreeProSettings() frees. Each test
 * writes an Options.xml under DataPath, or leaves it absent, and then loads the settings. It then
 * checks the getters, SaveCount(), the saved file parsed again with QDomDocument, the log text,
 * and the toasts caught through UIHooks. The fixture sets the app paths and gives each test a
 * fresh log. It frees the settings on teardown, and Reload() frees and loads again to act as the
 * next start. The file must be written before ProSettings() is called, since that call is what
 * reads it.
 */
#include "uProSettings.h"
#include "uProType.h"
#include "uQLog.h"
#include "uUIHooks.h"

#include "DiskFullTestUtil.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <clocale>
#include <functional>
#include <sys/stat.h>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must run first: DataPath, and so OptionsFile(), depends on it.
        InitAppPaths();
        // A new temporary folder per test, so LogText() only holds messages logged by this test.
        m_log = TestEnv::MakeTempDir(QStringLiteral("log")) + QStringLiteral("/test.log");
        SetupLogFile(m_log);
    }
    // Freeing here makes the next test's ProSettings() read its own file instead of reusing this
    // test's settings.
    void TearDown() override { FreeProSettings(); }

    // Plain concatenation, so DataPath is expected to end with a separator; the save-failure test
    // strips it with cleanPath before using the folder itself.
    QString OptionsFile() const { return DataPath + QStringLiteral("Options.xml"); }
    // A fatal assertion inside a helper returns only from the helper, so the calling test goes on
    // after a failed write, with the failure recorded.
    void WriteOptions(const QByteArray& xml) const { ASSERT_TRUE(TestEnv::WriteFile(OptionsFile(), xml)); }
    QString LogText() const { return QString::fromUtf8(TestEnv::ReadFile(m_log)); }

    // The saved document, parsed again.
    QDomDocument SavedDocument() const
    {
        QDomDocument d;
        // EXPECT rather than ASSERT: on a parse failure the empty document is returned, and later
        // attribute lookups see null elements and give empty strings.
        EXPECT_TRUE(d.setContent(TestEnv::ReadFile(OptionsFile())));
        return d;
    }
    // The file is parsed again on every call, so each call reflects the most recent save.
    QDomElement Section(const QString& name) const { return SavedDocument().documentElement().firstChildElement(name); }

    // Loads again from the file, as the next start does.
    TProSettings* Reload()
    {
        // Without freeing first, ProSettings() would hand back the loaded instance; after it, the
        // file is read again and SaveCount() starts over.
        FreeProSettings();
        return ProSettings();
    }

    QString m_log;
};

// Only element children are listed, in document order; comments and text are skipped. This lets
// the tests check the order of the sections.
QStringList ChildNames(const QDomElement& e)
{
    QStringList out;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) out << c.tagName();
    return out;
}

// A file holding the given sections and a client id, so that loading saves nothing.
QByteArray OptionsXml(const QByteArray& sections)
{
    // The client id goes in last, after the given sections, so that loading finds an id and has no
    // reason to save.
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<root>" + sections +
           "<Normal ClientID=\"abcDEF1234\"/></root>\n";
}

TEST_F(SettingsTest, FirstStartWritesDeclarationRootAndClientId)
{
    // The first-start path needs the file to be absent.
    ASSERT_FALSE(QFileInfo::exists(OptionsFile()));
    TProSettings* s = ProSettings();
    // Exactly one save on first start, for the newly made client id.
    EXPECT_EQ(s->SaveCount(), 1);
    const QByteArray text = TestEnv::ReadFile(OptionsFile());
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>")) << text.constData();

    const QDomElement root = SavedDocument().documentElement();
    EXPECT_EQ(root.tagName(), "root");
    // WorkOffline is not written on first start, although its defaults are still readable below.
    EXPECT_EQ(ChildNames(root), QStringList({"HLS", "View", "Player", "Normal"}));
    for (const char* empty : {"HLS", "View", "Player"})
        EXPECT_EQ(root.firstChildElement(empty).attributes().count(), 0) << empty;
    const QDomElement normal = root.firstChildElement("Normal");
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{10}$").match(normal.attribute("ClientID")).hasMatch())
        << normal.attribute("ClientID").toStdString();
    EXPECT_EQ(normal.attribute("ClientID"), s->Normal()->ClientID());
    EXPECT_EQ(normal.attribute("Language"), "auto");
    // These Normal attributes are written even though they are empty.
    for (const char* name : {"WOL_MAC", "WOL_Password", "MACs", "ServerLang"}) {
        EXPECT_TRUE(normal.hasAttribute(name)) << name;
        EXPECT_EQ(normal.attribute(name), "") << name;
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(OptionsFile()).constData(), &st), 0);
    // Only the owner may read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Defaults of the sections not in the file.
    EXPECT_EQ(s->HLS()->Port_API(), "5280");
    EXPECT_EQ(s->HLS()->Port_HLS(), "5281");
    EXPECT_EQ(s->HLS()->AppKey(), "7E1FA03C5D29");
    EXPECT_EQ(s->Player()->Volume(), 100.0);
    EXPECT_EQ(s->WorkOffline()->MaxDownloadingTask(), 2);
    EXPECT_EQ(s->WorkOffline()->SavePath(), gWorkOfflineDataPath);

    // The next start keeps the id and writes nothing.
    const QString id = s->Normal()->ClientID();
    s = Reload();
    EXPECT_EQ(s->Normal()->ClientID(), id);
    // The file already holds the id, so the second load saves nothing.
    EXPECT_EQ(s->SaveCount(), 0);
}

TEST_F(SettingsTest, SetterWritesOnlyOnChangeAndTheWholeSection)
{
    WriteOptions(OptionsXml("<View ClassByIndex=\"3\"/>"));
    TProSettings* s = ProSettings();
    // The client id in the file means loading does not save.
    ASSERT_EQ(s->SaveCount(), 0);

    // HoriPoster defaults to false, so setting false is no change and writes nothing.
    s->View()->SetHoriPoster(false); // the current value
    EXPECT_EQ(s->SaveCount(), 0);

    s->View()->SetHoriPoster(true);
    EXPECT_EQ(s->SaveCount(), 1);
    // A single setter rewrites every attribute of View: the ClassByIndex read from the file and
    // the untouched defaults. True is written as "-1" here, while Player writes "True"/"False".
    QDomElement view = Section("View");
    EXPECT_EQ(view.attribute("NAVBarCollapse"), "0");
    EXPECT_EQ(view.attribute("ClassByIndex"), "3");
    EXPECT_EQ(view.attribute("OrderByIndex"), "0");
    EXPECT_EQ(view.attribute("HoriPoster"), "-1");

    s->Player()->SetQuiet(true);
    const QDomElement player = Section("Player");
    EXPECT_EQ(player.attribute("Quiet"), "True");
    EXPECT_EQ(player.attribute("UseCustomPlayer"), "False");
    EXPECT_EQ(player.attribute("Volume"), "100");

    // Text comparison is case-sensitive.
    s->Normal()->SetLanguage("auto");
    // SetQuiet took the count to 2, and "auto" equals the current Language, so there is no save.
    // "AUTO" differs only in case, which counts as a change, so the count becomes 3.
    EXPECT_EQ(s->SaveCount(), 2);
    s->Normal()->SetLanguage("AUTO");
    EXPECT_EQ(s->SaveCount(), 3);

    s->WorkOffline()->SetMaxDownloadingTask(4);
    EXPECT_EQ(Section("WorkOffline").attribute("MaxDownloadingTask"), "4");
    // WorkOffline is also written whole, so its default SavePath appears next to the changed
    // value.
    EXPECT_EQ(Section("WorkOffline").attribute("SavePath"), gWorkOfflineDataPath);

    // Each value set above must come back after a fresh load.
    s = Reload();
    EXPECT_TRUE(s->View()->HoriPoster());
    EXPECT_TRUE(s->Player()->Quiet());
    EXPECT_EQ(s->Normal()->Language(), "AUTO");
    EXPECT_EQ(s->WorkOffline()->MaxDownloadingTask(), 4);
}

TEST_F(SettingsTest, ValuesConvertOrTakeTheirDefaultWithAWarning)
{
    // Each row gives the file's View/Player attributes, the values expected after loading, and
    // whether a warning is logged.
    struct Case {
        QByteArray attrs; // of View and Player
        bool navBar, hori, quiet, custom;
        int classIdx;
        double volume;
        bool warned;
    };
    // Booleans accept True/true/-1/2 and FALSE/False/0, and reject "yes", "on" and "". Integers
    // reject "x", "" and 99999999999, which is past int range. Volume accepts "55.5" and the comma
    // form "33,25", and rejects "loud" and "nan". Rejected values take their default: false, 0 or
    // 100.
    const Case cases[] = {
        {"<View NAVBarCollapse=\"True\" HoriPoster=\"-1\"/><Player Quiet=\"-1\" UseCustomPlayer=\"true\"/>", true,
         true, true, true, 0, 100, false},
        {"<View NAVBarCollapse=\"2\" HoriPoster=\"FALSE\"/><Player Quiet=\"False\" UseCustomPlayer=\"0\"/>", true,
         false, false, false, 0, 100, false},
        {"<View NAVBarCollapse=\"0\" ClassByIndex=\"7\"/><Player Volume=\"55.5\"/>", false, false, false, false, 7,
         55.5, false},
        {"<Player Quiet=\"yes\"/>", false, false, false, false, 0, 100, true},
        {"<View ClassByIndex=\"x\"/>", false, false, false, false, 0, 100, true},
        {"<View ClassByIndex=\"\"/>", false, false, false, false, 0, 100, true},
        {"<View NAVBarCollapse=\"\" HoriPoster=\"on\"/>", false, false, false, false, 0, 100, true},
        {"<Player Volume=\"loud\"/>", false, false, false, false, 0, 100, true},
        {"<Player Volume=\"nan\"/>", false, false, false, false, 0, 100, true},
        {"<Player Volume=\"33,25\"/>", false, false, false, false, 0, 33.25, false},
        {"<View ClassByIndex=\"99999999999\"/>", false, false, false, false, 0, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs.constData());
        // Each row needs a new load and a removed log, so that the warned flag reflects only this
        // row's file.
        FreeProSettings();
        QFile::remove(m_log);
        SetupLogFile(m_log);
        WriteOptions(OptionsXml(c.attrs));
        TProSettings* s = ProSettings();
        EXPECT_EQ(s->View()->NAVBarCollapse(), c.navBar);
        EXPECT_EQ(s->View()->HoriPoster(), c.hori);
        EXPECT_EQ(s->View()->ClassByIndex(), c.classIdx);
        EXPECT_EQ(s->Player()->Quiet(), c.quiet);
        EXPECT_EQ(s->Player()->UseCustomPlayer(), c.custom);
        EXPECT_DOUBLE_EQ(s->Player()->Volume(), c.volume);
        EXPECT_EQ(LogText().contains("is not a valid value"), c.warned) << LogText().toStdString();
        // A rejected value is replaced in memory only; the file is not rewritten on load.
        EXPECT_EQ(s->SaveCount(), 0);
    }
    // A bad integer of WorkOffline as well.
    FreeProSettings();
    WriteOptions(OptionsXml("<WorkOffline MaxDownloadingTask=\"two\" SavePath=\"/x/y/\"/>"));
    EXPECT_EQ(ProSettings()->WorkOffline()->MaxDownloadingTask(), 2);
    EXPECT_EQ(ProSettings()->WorkOffline()->SavePath(), "/x/y/");
    // The warning names the section and attribute and quotes the raw value.
    EXPECT_TRUE(LogText().contains("WorkOffline.MaxDownloadingTask=\"two\""));
}

TEST_F(SettingsTest, UnparsableFileIsKeptAsBad)
{
    const QByteArray broken = "<?xml version=\"1.0\"?>\n<root><HLS Server=\"nas2\" Port_API=";
    struct Case {
        const char* name;
        QByteArray content;
    };
    // A cut-off document, an empty file and a file whose root is not "root" all count as
    // unreadable.
    const Case cases[] = {{"truncated", broken}, {"empty", ""}, {"other root", "<settings><HLS Server=\"a\"/></settings>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeProSettings();
        // An older .bad file already exists; it must be overwritten by the current contents.
        TestEnv::WriteFile(OptionsFile() + ".bad", "an older bad file");
        WriteOptions(c.content);
        TProSettings* s = ProSettings();
        // The truncated case breaks inside the HLS element, so even its Server value is not used.
        EXPECT_EQ(s->HLS()->Server(), "");
        // The single save comes from the new client id, since nothing from the unreadable file is
        // used.
        EXPECT_EQ(s->SaveCount(), 1); // the new client id
        EXPECT_EQ(TestEnv::ReadFile(OptionsFile() + ".bad"), c.content);
        const QDomDocument d = SavedDocument();
        EXPECT_EQ(d.documentElement().tagName(), "root");
        EXPECT_EQ(d.documentElement().firstChildElement("Normal").attribute("ClientID"), s->Normal()->ClientID());
        EXPECT_TRUE(LogText().contains("Options.xml cannot be read"));
    }
}

// A file too large to be settings, or one that cannot be read as a whole, is kept aside;
// the settings start from their defaults, but a server address that stands whole before
// the fault stays; the user is told once, when the window is up, with the kept file's
// name (and the address kept).
TEST_F(SettingsTest, ALargeOrBrokenFileIsKeptAsBadTheServerKeptAndTheUserToldOnce)
{
    // A complete HLS element comes first, so its server can survive a fault later in the file.
    const QByteArray head = "<?xml version=\"1.0\"?>\n<root><HLS Server=\"nas5\" Port_API=\"6000\" Port_HLS=\"6001\"/>"
                            "<View HoriPoster=\"-1\"/><Normal ClientID=\"abcDEF1234\" Language=\"en\"/>";
    QByteArray padding;
    while (padding.size() <= TProSettings::MaxFileBytes) padding += "<Filler a=\"0123456789\"/>";
    struct Case {
        const char* name;
        QByteArray content;
        QString server; // kept
    };
    // The server is kept only when its HLS element stands whole before the fault. It is dropped
    // when cut inside its element, when 300 characters long, or under another root.
    const Case cases[] = {
        {"well-formed but larger than settings ever are", head + padding + "</root>", "nas5"},
        {"cut after the server", head + "<Player Volume=\"5", "nas5"},
        {"garbage after the server", head + "</root><<<", "nas5"},
        {"cut inside the server's element", "<?xml version=\"1.0\"?>\n<root><HLS Server=\"nas5\" Port_API=", ""},
        {"a server longer than any host name", "<root><HLS Server=\"" + QByteArray(300, 'h') + "\"/><x", ""},
        {"another root", "<settings><HLS Server=\"nas5\"/>", ""},
    };
    QStringList toasts;
    UIHooks::SetToastHandler([&toasts](const QString& text) { toasts << text; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeProSettings();
        // The start notice is shown only once, so it is reset for every row.
        UIHooks::ResetStartNotices();
        toasts.clear();
        WriteOptions(c.content);
        TProSettings* s = ProSettings();
        EXPECT_EQ(TestEnv::ReadFile(OptionsFile() + ".bad"), c.content);
        EXPECT_EQ(s->HLS()->Server(), c.server);
        // The ports follow the server: they are kept with it or fall back to 5280/5281 with it.
        EXPECT_EQ(s->HLS()->Port_API(), c.server.isEmpty() ? "5280" : "6000");
        EXPECT_EQ(s->HLS()->Port_HLS(), c.server.isEmpty() ? "5281" : "6001");
        EXPECT_FALSE(s->View()->HoriPoster()) << "everything else starts from its default";
        EXPECT_EQ(s->Normal()->Language(), "auto");
        // The file's id is not reused, so a new one is made.
        EXPECT_NE(s->Normal()->ClientID(), "abcDEF1234");
        // The new file holds what was kept.
        EXPECT_EQ(Section("HLS").attribute("Server"), c.server);
        // The padding is not carried over; only the kept values and defaults are saved.
        EXPECT_LT(TestEnv::ReadFile(OptionsFile()).size(), 1000);

        // The notice is queued during loading and only delivered by ShowStartNotices().
        EXPECT_TRUE(toasts.isEmpty()) << "nothing before the window is up";
        UIHooks::ShowStartNotices();
        ASSERT_EQ(toasts.size(), 1);
        // The notice shows the path with the platform's native separators.
        const QString bad = QDir::toNativeSeparators(OptionsFile() + ".bad");
        // There are two texts: one with the kept server address and the .bad path, one with the
        // path only.
        EXPECT_EQ(toasts[0], c.server.isEmpty()
                                 ? U("设置文件无法读取，已恢复为默认设置。原来的文件已保存为 %1").arg(bad)
                                 : U("设置文件无法读取，已恢复为默认设置，保留了服务器地址 %1。原来的文件已保存为 %2")
                                       .arg(c.server, bad));
        // A second call delivers nothing more.
        UIHooks::ShowStartNotices();
        EXPECT_EQ(toasts.size(), 1) << "told once";
    }
    // A sound file tells nothing.
    FreeProSettings();
    UIHooks::ResetStartNotices();
    toasts.clear();
    WriteOptions(OptionsXml("<HLS Server=\"nas6\"/>"));
    EXPECT_EQ(ProSettings()->HLS()->Server(), "nas6");
    UIHooks::ShowStartNotices();
    EXPECT_TRUE(toasts.isEmpty());
    // The handler captures the local list by reference, so it is cleared before the test returns.
    UIHooks::SetToastHandler(nullptr);
}

// Each value is bounded to what a value of its kind can be: a longer one in the file is
// not used (its default is, and a new client id is made), nor set later, and never sent
// on or written back.
TEST_F(SettingsTest, OverlongValuesTakeTheirDefault)
{
    struct Case {
        const char* section;
        const char* name;
        // The first rejected length, one above each limit: 253 for Server, 16 for the ports and
        // language fields, 256 for AppKey, and 4096 for the paths.
        int length; // just too long
        std::function<QString(TProSettings*)> get;
        std::function<void(TProSettings*, const QString&)> set;
    };
    const Case cases[] = {
        {"HLS", "Server", 254, [](TProSettings* s) { return s->HLS()->Server(); },
         [](TProSettings* s, const QString& v) { s->HLS()->SetServer(v); }},
        {"HLS", "Port_API", 17, [](TProSettings* s) { return s->HLS()->Port_API(); },
         [](TProSettings* s, const QString& v) { s->HLS()->SetPort_API(v); }},
        {"HLS", "AppKey", 257, [](TProSettings* s) { return s->HLS()->AppKey(); },
         [](TProSettings* s, const QString& v) { s->HLS()->SetAppKey(v); }},
        {"Player", "CustomPlayerFileName", 4097, [](TProSettings* s) { return s->Player()->CustomPlayerFileName(); },
         [](TProSettings* s, const QString& v) { s->Player()->SetCustomPlayerFileName(v); }},
        {"Normal", "Language", 17, [](TProSettings* s) { return s->Normal()->Language(); },
         [](TProSettings* s, const QString& v) { s->Normal()->SetLanguage(v); }},
        {"Normal", "ServerLang", 17, [](TProSettings* s) { return s->Normal()->ServerLang(); },
         [](TProSettings* s, const QString& v) { s->Normal()->SetServerLang(v); }},
        {"WorkOffline", "SavePath", 4097, [](TProSettings* s) { return s->WorkOffline()->SavePath(); },
         [](TProSettings* s, const QString& v) { s->WorkOffline()->SetSavePath(v); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A load with no file yields each field's default, which is read before the overlong file
        // is written.
        FreeProSettings();
        QFile::remove(OptionsFile());
        const QString def = c.get(ProSettings());
        FreeProSettings();
        const QByteArray overlong(c.length, 'v');
        const QByteArray fits(c.length - 1, 'w');
        WriteOptions(OptionsXml(QByteArray("<") + c.section + " " + c.name + "=\"" + overlong + "\"/>"));
        TProSettings* s = ProSettings();
        EXPECT_EQ(c.get(s), def);
        // The log names section.attribute and the rejected length, e.g. "HLS.Server is 254
        // characters long".
        EXPECT_TRUE(LogText().contains(QStringLiteral("%1.%2 is %3 characters long").arg(c.section, c.name).arg(c.length)));
        // Length minus one is accepted by the setter, and the next set proves the limit: the
        // overlong value is refused and the previous value stays.
        c.set(s, QString::fromLatin1(fits));
        EXPECT_EQ(c.get(s), QString::fromLatin1(fits)) << "one character less is a value";
        c.set(s, QString::fromLatin1(overlong));
        EXPECT_EQ(c.get(s), QString::fromLatin1(fits)) << "refused";
        // The refused value never reaches the saved file.
        EXPECT_FALSE(TestEnv::ReadFile(OptionsFile()).contains(overlong));
    }
    // A client id of a megabyte is no id: a new one is made (and sent from then on).
    FreeProSettings();
    // The file stays under MaxFileBytes and is parsed, but an id this long is rejected. A new
    // ten-character id is made and saved.
    WriteOptions("<root><Normal ClientID=\"" + QByteArray(TProSettings::MaxFileBytes - 100, 'c') + "\"/></root>");
    const QString id = ProSettings()->Normal()->ClientID();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{10}$").match(id).hasMatch()) << id.left(20).toStdString();
    EXPECT_EQ(Section("Normal").attribute("ClientID"), id);
}

TEST_F(SettingsTest, UnknownElementsAndAttributesSurviveASave)
{
    WriteOptions("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
                 "<root><HLS Server=\"nas2\" Extra=\"keep me\"/>"
                 "<Custom a=\"1\"><Child b=\"2\">text</Child></Custom>"
                 "<!-- a comment -->"
                 "<Normal ClientID=\"abcDEF1234\" WOL_Password=\"s&amp;cret\" Future=\"x\"/></root>\n");
    TProSettings* s = ProSettings();
    EXPECT_EQ(s->HLS()->Server(), "nas2");
    EXPECT_EQ(s->Normal()->WOL_Password(), "s&cret");
    // Quotes, angle brackets and non-ASCII characters must be escaped on save and come back
    // unchanged on reload.
    s->HLS()->SetServer(QString::fromUtf8("服务器 \"a\" <b>"));
    ASSERT_EQ(s->SaveCount(), 1);

    const QDomElement root = SavedDocument().documentElement();
    // Sections already in the file keep their place, including unknown ones. Sections missing from
    // the file are added after them, in the order View, Player, WorkOffline.
    EXPECT_EQ(ChildNames(root), QStringList({"HLS", "Custom", "Normal", "View", "Player", "WorkOffline"}));
    EXPECT_EQ(root.firstChildElement("HLS").attribute("Extra"), "keep me");
    EXPECT_EQ(root.firstChildElement("HLS").attribute("Server"), QString::fromUtf8("服务器 \"a\" <b>"));
    // The file had no AppKey and none was set, so the default is not written.
    EXPECT_FALSE(root.firstChildElement("HLS").hasAttribute("AppKey")) << "the built-in key is not written";
    const QDomElement custom = root.firstChildElement("Custom");
    EXPECT_EQ(custom.attribute("a"), "1");
    EXPECT_EQ(custom.firstChildElement("Child").attribute("b"), "2");
    EXPECT_EQ(custom.firstChildElement("Child").text(), "text");
    EXPECT_TRUE(TestEnv::ReadFile(OptionsFile()).contains("<!-- a comment -->"));
    const QDomElement normal = root.firstChildElement("Normal");
    EXPECT_EQ(normal.attribute("Future"), "x");
    EXPECT_EQ(normal.attribute("WOL_Password"), "s&cret");
    // Sections that did not change keep what they had.
    EXPECT_FALSE(normal.hasAttribute("Language"));
    // The password's value must not appear in the log.
    EXPECT_FALSE(LogText().contains("s&cret"));

    s = Reload();
    EXPECT_EQ(s->HLS()->Server(), QString::fromUtf8("服务器 \"a\" <b>"));
}

// "AppKey" is written only when the file already had it or the user set one, so a
// later built-in key reaches every user who never chose a key of their own.
TEST_F(SettingsTest, TheBuiltInAppKeyIsNeverWritten)
{
    struct Case {
        const char* what;
        QByteArray hls;      // the HLS element in the file
        const char* setKey;  // nullptr: the key is not set
        const char* written; // nullptr: no AppKey attribute after the save
    };
    // A key is written back only if it was in the file or set to a value other than the current
    // one. Setting the built-in value on a file without a key is no change, so nothing is written.
    const Case cases[] = {
        {"no key in the file", "<HLS Server=\"a\"/>", nullptr, nullptr},
        {"a key in the file", "<HLS Server=\"a\" AppKey=\"0123456789AB\"/>", nullptr, "0123456789AB"},
        {"the built-in key in the file", "<HLS AppKey=\"7E1FA03C5D29\"/>", nullptr, "7E1FA03C5D29"},
        {"set by the user", "<HLS Server=\"a\"/>", "BA9876543210", "BA9876543210"},
        {"set to the built-in value", "<HLS Server=\"a\"/>", "7E1FA03C5D29", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteOptions(OptionsXml(c.hls));
        // Reload() frees the previous case's settings, so each row loads its own file.
        TProSettings* s = Reload();
        if (c.setKey) s->HLS()->SetAppKey(c.setKey);
        // A different server per row forces HLS to be saved, whatever happened to the key.
        s->HLS()->SetServer("nas-" + QString::fromLatin1(c.what));
        const QDomElement hls = Section("HLS");
        EXPECT_EQ(hls.hasAttribute("AppKey"), c.written != nullptr);
        if (c.written) {
            EXPECT_EQ(hls.attribute("AppKey"), c.written);
        }
        // After a restart, a key that was not written falls back to the built-in one.
        EXPECT_EQ(Reload()->HLS()->AppKey(), c.written ? c.written : "7E1FA03C5D29");
    }
}

TEST_F(SettingsTest, OneSavePerBeginEndPair)
{
    WriteOptions(OptionsXml(""));
    TProSettings* s = ProSettings();
    TProSettings_HLS* hls = s->HLS();

    // Between BeginUpdate() and the matching EndUpdate() the setters change memory only, and the
    // file keeps the old section.
    hls->BeginUpdate();
    hls->SetServer("10.0.0.5");
    hls->SetPort_API("6000");
    hls->SetPort_HLS("6001");
    // The Changed flag is only held in memory: it survives EndUpdate() but is neither saved nor
    // loaded.
    hls->SetChanged(true);
    EXPECT_EQ(s->SaveCount(), 0);
    EXPECT_FALSE(Section("HLS").hasAttribute("Server"));
    hls->EndUpdate();
    EXPECT_EQ(s->SaveCount(), 1);
    EXPECT_EQ(Section("HLS").attribute("Server"), "10.0.0.5");
    EXPECT_EQ(Section("HLS").attribute("Port_API"), "6000");
    EXPECT_EQ(Section("HLS").attribute("Port_HLS"), "6001");
    EXPECT_TRUE(hls->Changed());

    // Nested pairs save once, at the outer end.
    hls->BeginUpdate();
    hls->BeginUpdate();
    hls->SetServer("nas3");
    hls->EndUpdate();
    // The inner EndUpdate() does not save; only the outermost one does, taking the count from 1 to
    // 2.
    EXPECT_EQ(s->SaveCount(), 1);
    hls->EndUpdate();
    EXPECT_EQ(s->SaveCount(), 2);

    // An end without a change still saves.
    hls->BeginUpdate();
    hls->EndUpdate();
    // EndUpdate() saves even when nothing was set in between.
    EXPECT_EQ(s->SaveCount(), 3);

    // An end without its begin saves too and leaves the section able to save later.
    hls->EndUpdate();
    // An unmatched EndUpdate() saves, and the following setter still saves at once, so the section
    // is not left waiting for another end.
    EXPECT_EQ(s->SaveCount(), 4);
    hls->SetServer("nas4");
    EXPECT_EQ(s->SaveCount(), 5);

    // Changed is never stored.
    EXPECT_FALSE(Section("HLS").hasAttribute("Changed"));
    EXPECT_FALSE(Reload()->HLS()->Changed());
}

TEST_F(SettingsTest, VolumeIgnoresTheLocale)
{
    const QLocale before;
    // In the German locale the decimal separator is a comma; the saved Volume must still use a
    // point.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Records whether the C runtime locale could be switched, since the named locale may not be
    // installed.
    const bool cLocaleDe = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    WriteOptions(OptionsXml(""));
    TProSettings* s = ProSettings();
    s->Player()->SetVolume(33.5);
    EXPECT_EQ(Section("Player").attribute("Volume"), "33.5");
    s->Player()->SetVolume(100);
    EXPECT_EQ(Section("Player").attribute("Volume"), "100");
    s->Player()->SetVolume(1.0 / 3.0);
    // Written with 15 significant digits; reading it back gives 1/3 within 1e-14.
    EXPECT_EQ(Section("Player").attribute("Volume"), "0.333333333333333");
    EXPECT_NEAR(Reload()->Player()->Volume(), 1.0 / 3.0, 1e-14);

    // A file written with a decimal comma reads the same.
    FreeProSettings();
    WriteOptions(OptionsXml("<Player Volume=\"42,5\"/>"));
    // The comma form is read as the decimal point in this locale too.
    EXPECT_DOUBLE_EQ(ProSettings()->Player()->Volume(), 42.5);

    // Both the Qt and C locales are set back so later tests run with the usual ones.
    QLocale::setDefault(before);
    if (cLocaleDe) std::setlocale(LC_ALL, "C");
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(SettingsTest, SaveFailureKeepsValuesAndIsLogged)
{
    WriteOptions(OptionsXml(""));
    TProSettings* s = ProSettings();
    // The data folder becomes a plain file: nothing can be written there, even as root.
    const QString folder = QDir::cleanPath(DataPath);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(TestEnv::WriteFile(folder, "in the way"));

    s->HLS()->SetServer("nas9");
    EXPECT_EQ(s->HLS()->Server(), "nas9");
    // The value is kept in memory, while SaveCount() counts only saves that succeeded.
    EXPECT_EQ(s->SaveCount(), 0);
    // A direct Save() reports the failure as false.
    EXPECT_FALSE(s->Save());
    EXPECT_TRUE(LogText().contains("Save Options.xml failed")) << LogText().toStdString();
}

// A full disk (every write past a few bytes fails) keeps the old file byte for byte,
// logs the failure and tells the user; the value stays in memory, and the next save
// that succeeds writes it.
TEST_F(SettingsTest, AFullDiskKeepsTheOldFileAndTellsTheUser)
{
    const QByteArray original = OptionsXml("<HLS Server=\"nas1\" Port_API=\"5280\"/>");
    WriteOptions(original);
    TProSettings* s = ProSettings();
    QStringList toasts;
    UIHooks::SetToastHandler([&toasts](const QString& text) { toasts << text; });

    struct Case {
        rlim_t limit;
        // A limit of 0 blocks the log's own writes as well, so the log is only checked for 2048.
        bool logReadable; // with no room at all, the log's own writes fail too
    };
    for (const Case c : {Case{0, false}, Case{2048, true}}) {
        SCOPED_TRACE(c.limit);
        toasts.clear();
        const QString log = disktest::FreshLog();
        const int saves = s->SaveCount();
        // The limit's digits make each row's value differ from the last, so each row attempts a
        // save. The value is 8001 characters for 0 and 8004 for 2048.
        const QString history = QString(8000, u'h') + QString::number(c.limit);
        {
            // The file-size limit lasts only for this block, so only the save triggered by
            // SetSavedHistory runs under it.
            disktest::TFileSizeLimit full(c.limit);
            s->HLS()->SetSavedHistory(history);
        }
        EXPECT_EQ(s->HLS()->SavedHistory(), history);
        EXPECT_EQ(s->SaveCount(), saves);
        // The failed save leaves the old file byte for byte unchanged.
        EXPECT_EQ(TestEnv::ReadFile(OptionsFile()), original);
        // Apart from Options.xml, no file matching the pattern is left in the folder, hidden ones
        // included.
        EXPECT_EQ(QDir(DataPath).entryList(QStringList{"*Options.xml*"}, QDir::Files | QDir::Hidden),
                  QStringList{"Options.xml"});
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_TRUE(toasts[0].contains(U("设置未能保存"))) << toasts[0].toStdString();
        if (c.logReadable) {
            const QString text = QString::fromUtf8(TestEnv::ReadFile(log));
            EXPECT_TRUE(text.contains("[ERROR]:Save Options.xml failed")) << text.toStdString();
        }
    }
    UIHooks::SetToastHandler(nullptr);

    // Room again: the next change saves everything held in memory.
    s->HLS()->SetServer("nas2");
    const QDomElement hls = Section("HLS");
    EXPECT_EQ(hls.attribute("Server"), "nas2");
    // The server change saves the whole section, including the history left in memory: 8000
    // characters plus "2048".
    EXPECT_EQ(hls.attribute("SavedHistory").size(), 8004);
}

// A linked Options.xml is replaced by the saved file; the file it pointed to is not
// touched.
TEST_F(SettingsTest, ALinkedFileIsReplacedNotFollowed)
{
    const QString outside = TestEnv::MakeTempDir("outside") + "/other.xml";
    const QByteArray original = OptionsXml("");
    ASSERT_TRUE(TestEnv::WriteFile(outside, original));
    // Options.xml is made a symbolic link to a file outside the data folder.
    ASSERT_TRUE(QFile::link(outside, OptionsFile()));

    TProSettings* s = ProSettings();
    EXPECT_EQ(s->Normal()->ClientID(), "abcDEF1234") << "read through the link";
    s->HLS()->SetServer("nas3");
    // After the save, Options.xml is a regular file rather than the link.
    EXPECT_FALSE(QFileInfo(OptionsFile()).isSymLink());
    EXPECT_EQ(Section("HLS").attribute("Server"), "nas3");
    // The linked target keeps its original bytes.
    EXPECT_EQ(TestEnv::ReadFile(outside), original);
}

} // namespace
