/*
 * Tests the translation layer: the English and Traditional dictionaries keyed by Simplified text,
 * lookups of texts and counts under the active language, the walk that retranslates the text
 * properties of a QObject tree, the language-change listener list, and the choice of language from
 * the setting, the server's announcement and the system locale. The active language, the forms
 * provider, the system language source and the listeners are process-wide and shared by all tests.
 * Tests that switch the language therefore end on Simplified, through ResetLanguageState or a
 * final switch, and tests that add listeners remove them. LanguageChoiceTest also deletes
 * Options.xml so each test starts like a first run, and drops the cached settings so it can read
 * back what a restart would see.
 */
#include "uMultiLang.h"
#include "uMultiLang_Dict.h"
#include "uMultiLang_DictExt.h"
#include "uProSettings.h"
#include "uProType.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QDynamicPropertyChangeEvent>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

// Readable texts in failure messages.
namespace {

// Language code used only in failure messages. Any value other than the two named cases prints as
// zh-CN.
const char* LangName(TAppLanguage l)
{
    switch (l) {
    case alTraditional: return "zh-TW";
    case alEnglish: return "en";
    default: return "zh-CN";
    }
}

// Leaves the process-wide state as a fresh start has it.
void ResetLanguageState()
{
    // The providers are cleared before switching back, so the final switch cannot call a lambda
    // whose captured page belonged to a finished test.
    SetFormsProvider({});
    SetSystemLanguageIdSource({});
    SetAppLanguage(alSimplified);
}

// Every key of both dictionaries, main table first, in table order.
QStringList AllKeys() { return uMultiLang_Dict::Keys() + uMultiLang_DictExt::Keys(); }

// The printf conversions of a text, in order ("%%" included, so a lone "%" counts too).
QStringList Placeholders(const QString& s)
{
    // Matches one printf conversion: flags, a width or '*', a precision, a length modifier and a
    // conversion letter. The last alternative catches a '%' that forms no conversion, so a stray
    // percent still changes the list. Example: "%-5.2lf%%" gives "%-5.2lf" and "%%", while a Qt
    // marker such as "%1" gives only a lone "%".
    static const QRegularExpression re(
        QStringLiteral("%[-+ #0]*(?:\\d+|\\*)?(?:\\.(?:\\d+|\\*))?(?:hh|h|ll|l|L|q|j|z|t)?[diouxXeEfFgGaAcspn%]|%"));
    QStringList out;
    // Collects every match left to right, so the list compares both the count and the order of
    // conversions.
    for (auto it = re.globalMatch(s); it.hasNext();) out << it.next().captured(0);
    return out;
}

// Returns the leading run of whitespace, or an empty string if there is none. A translation must
// keep the indent or separating space that its key starts with.
QString LeadingSpace(const QString& s)
{
    qsizetype n = 0;
    while (n < s.size() && s.at(n).isSpace()) ++n;
    return s.left(n);
}

} // namespace

// ================================================================ the tables

TEST(DictTables, TableSizesAndKeysAsFilled)
{
    // Each raw table is filled into its own hash. A hash keeps only one entry per key, so a hash
    // size smaller than the table's row count shows a repeated key.
    QHash<QString, QString> mainEn, mainTw, extEn, extTw;
    uMultiLang_Dict::FillEnglish(mainEn);
    uMultiLang_Dict::FillTraditional(mainTw);
    uMultiLang_DictExt::FillEnglish(extEn);
    uMultiLang_DictExt::FillTraditional(extTw);

    // A table that filled fewer entries than it has rows holds a key twice.
    EXPECT_EQ(uMultiLang_Dict::Count(), 331);
    // 331 rows, and both main hashes have 331 entries, so the main table repeats no key in either
    // language.
    EXPECT_EQ(mainEn.size(), 331);
    EXPECT_EQ(mainTw.size(), 331);
    EXPECT_EQ(uMultiLang_DictExt::EnglishCount(), 229);
    EXPECT_EQ(extEn.size(), 229);
    EXPECT_EQ(uMultiLang_DictExt::TraditionalCount(), 224);
    EXPECT_EQ(extTw.size(), 224);

    // The main key list and both filled main tables hold exactly the same set of keys.
    const QStringList mainKeys = uMultiLang_Dict::Keys();
    EXPECT_EQ(QSet<QString>(mainKeys.begin(), mainKeys.end()), QSet<QString>(mainEn.keyBegin(), mainEn.keyEnd()));
    EXPECT_EQ(QSet<QString>(mainKeys.begin(), mainKeys.end()), QSet<QString>(mainTw.keyBegin(), mainTw.keyEnd()));

    // The extension's English table re-translates exactly five main keys; its other keys
    // are the Traditional table's, and no extension key repeats a main key.
    QSet<QString> retranslated;
    // Collects the English extension keys that the main table already translates.
    for (auto it = extEn.keyBegin(); it != extEn.keyEnd(); ++it)
        if (mainEn.contains(*it)) retranslated << *it;
    EXPECT_EQ(retranslated, (QSet<QString>{QStringLiteral("最近添加"), QStringLiteral("最近上映"), QStringLiteral("最近观看"),
                                          QStringLiteral("随便看看"), QStringLiteral("剧集")}));
    // Every Traditional extension key also has an English extension entry, and none of them
    // overrides a main Traditional entry. With the five re-translations that accounts for 224 + 5
    // = 229 English extension entries.
    for (auto it = extTw.keyBegin(); it != extTw.keyEnd(); ++it) {
        EXPECT_TRUE(extEn.contains(*it)) << it->toStdString();
        EXPECT_FALSE(mainTw.contains(*it)) << it->toStdString();
    }

    // The merged dictionaries hold 331 main keys plus 224 new extension keys, which is 555. The
    // five re-translations replace main entries instead of adding new ones.
    EXPECT_EQ(EnDict().size(), 555);
    EXPECT_EQ(TwDict().size(), 555);
    EXPECT_EQ(QSet<QString>(EnDict().keyBegin(), EnDict().keyEnd()), QSet<QString>(TwDict().keyBegin(), TwDict().keyEnd()));
}

// One pass over the whole dictionary: every key has both translations, and each keeps
// what the code relies on when it fills or joins the text.
TEST(DictTables, EveryKeyTranslatedWithItsPlaceholdersAndShape)
{
    // Each key is checked in both languages. ASSERT stops at a missing entry, because value()
    // would return an empty string and every later check would fail with it.
    const QStringList keys = AllKeys();
    ASSERT_EQ(keys.size(), 555);
    int formatTexts = 0;
    for (const QString& key : keys) {
        const std::string k = key.toStdString();
        for (const auto& [name, dict] : {std::pair{"en", &EnDict()}, std::pair{"zh-TW", &TwDict()}}) {
            SCOPED_TRACE(std::string(name) + " " + k);
            ASSERT_TRUE(dict->contains(key));
            const QString value = dict->value(key);
            EXPECT_FALSE(value.trimmed().isEmpty());
            // The translation must have the same conversions in the same order, because it is
            // passed to asprintf with the arguments meant for the key.
            EXPECT_EQ(Placeholders(value), Placeholders(key)) << value.toStdString();
            // The number of CRLF breaks must match the key's, and every '\n' in the value must be
            // part of a CRLF.
            EXPECT_EQ(value.count(QStringLiteral("\r\n")), key.count(QStringLiteral("\r\n"))) << value.toStdString();
            EXPECT_EQ(value.count(u'\n'), value.count(QStringLiteral("\r\n"))) << "bare line feed";
            EXPECT_EQ(LeadingSpace(value), LeadingSpace(key));
            // A key that contains the product name must keep it in both translations.
            if (key.contains(QStringLiteral("Tarvex"))) {
                EXPECT_TRUE(value.contains(QStringLiteral("Tarvex"))) << value.toStdString();
            }
        }
        // Counts keys with at least one marker. Keys that use "%1" count as well, since it matches
        // as a lone percent.
        if (!Placeholders(key).isEmpty()) ++formatTexts;
    }
    EXPECT_EQ(formatTexts, 59);
}

// The way back from a translation to its key must not be ambiguous: no translation is
// another key's text, and only the texts that the tables deliberately share map back to
// more than one key.
TEST(DictTables, TranslationsMapBackToOneKey)
{
    const QStringList keys = AllKeys();
    const QSet<QString> keySet(keys.begin(), keys.end());
    std::map<QString, QStringList> owners;
    for (const QString& key : keys) {
        for (const QHash<QString, QString>* dict : {&EnDict(), &TwDict()}) {
            const QString value = dict->value(key);
            // A translation equal to its own key is allowed, for text that stays as it is. Only a
            // translation that equals a different key fails.
            EXPECT_FALSE(value != key && keySet.contains(value)) << key.toStdString() << " -> " << value.toStdString();
            // owners maps each translation to the distinct keys that produce it, in either
            // language. A key whose English and Traditional texts are equal is listed once.
            if (!owners[value].contains(key)) owners[value] << key;
        }
    }
    QStringList shared;
    for (const auto& [value, ks] : owners)
        if (ks.size() > 1) shared << value;
    // std::map iterates in sorted order, so shared comes out sorted. Only these two texts have
    // more than one owner.
    EXPECT_EQ(shared, (QStringList{QStringLiteral("Playlist (%d)"), QStringLiteral("Tarvex Player")}));

    for (const QString& key : keys) {
        const QString en = EnDict().value(key), tw = TwDict().value(key);
        // Only an unambiguous translation must map back to its key. Shared texts are left
        // unchecked because ToSimplifiedText can return only one key for them.
        if (owners[en].size() == 1) {
            EXPECT_EQ(ToSimplifiedText(en), key);
        }
        if (owners[tw].size() == 1) {
            EXPECT_EQ(ToSimplifiedText(tw), key);
        }
    }
}

// A Traditional text holds no Simplified-only character (the name "简体中文" stays as it is).
TEST(DictTables, TraditionalTextsUseTraditionalCharacters)
{
    // Characters that exist only in Simplified script. Finding one in a Traditional text means a
    // character was left unconverted.
    const QString simplifiedOnly = QStringLiteral(
        "这们为说请连设载获剧视频标题应页览择选击点务网络错误缓时间长开关闭显图输认证码删级数据调节声发现过还进远"
        "动态历记录问帮软项单类线计机储扩个么来对画评体语热门书签备无该将检测试启钮户资讯华阅读编辑场乐尝复执档报"
        "导员国际实验细岁别结归权责纠纷护环维违规缩听观广专业电脑随顺变换转压队车轨迹总统亿");
    for (const QString& key : AllKeys()) {
        // The Traditional entry of this language's own name is expected to keep the Simplified
        // characters.
        if (key == QStringLiteral("简体中文")) continue;
        const QString tw = TwDict().value(key);
        for (QChar c : tw) EXPECT_FALSE(simplifiedOnly.contains(c)) << key.toStdString() << " -> " << tw.toStdString();
    }
}

// ================================================================ looking texts up

TEST(TranslateTextTest, LooksUpTheActiveLanguage)
{
    struct Case {
        TAppLanguage lang;
        QString text, expected;
    };
    const std::vector<Case> cases = {
        // The extension's re-translations win over the main table.
        {alEnglish, QStringLiteral("最近添加"), QStringLiteral("Added")},
        {alEnglish, QStringLiteral("最近上映"), QStringLiteral("Released")},
        {alEnglish, QStringLiteral("最近观看"), QStringLiteral("Watched")},
        {alEnglish, QStringLiteral("随便看看"), QStringLiteral("Surprise")},
        {alEnglish, QStringLiteral("剧集"), QStringLiteral("TV")},
        {alTraditional, QStringLiteral("最近添加"), QStringLiteral("最近加入")},
        {alTraditional, QStringLiteral("剧集"), QStringLiteral("劇集")},
        // Keys match exactly: the trailing space counts.
        {alEnglish, QStringLiteral("获取影片列表信息出错: "), QStringLiteral("Failed to get movie list: ")},
        {alEnglish, QStringLiteral("获取影片列表信息出错:"), QStringLiteral("获取影片列表信息出错:")},
        {alEnglish, QStringLiteral(" 播放"), QStringLiteral(" 播放")},
        // Line breaks are part of the key.
        {alEnglish, QStringLiteral("可能原因：\r\n1、远程点播服务端程序已退出（请在Tarvex主界面中启动）\r\n2、与远程点播服务器电脑之间的网络不通"),
         QStringLiteral("Possible causes:\r\n1. The remote streaming server has exited (start it from the Tarvex main window).\r\n"
                        "2. There is no network connection to the remote streaming server.")},
        {alTraditional, QStringLiteral("正在测试网络连接..."), QStringLiteral("正在測試網路連線...")},
        {alEnglish, QStringLiteral("Tarvex"), QStringLiteral("Tarvex")},
        {alEnglish, QStringLiteral("繁體中文"), QStringLiteral("繁體中文")},
        // No entry, or nothing to translate: the text as it is.
        {alEnglish, QStringLiteral("没有这个词条"), QStringLiteral("没有这个词条")},
        {alTraditional, QString(), QString()},
        {alSimplified, QStringLiteral("最近添加"), QStringLiteral("最近添加")},
    };
    // The language is switched for each case, and each lookup uses the language that is active
    // when it is made.
    for (const Case& c : cases) {
        SetAppLanguage(c.lang);
        EXPECT_EQ(TranslateText(c.text), c.expected) << LangName(c.lang) << " " << c.text.toStdString();
    }
    ResetLanguageState();
}

TEST(TranslateTextTest, SimplifiedGivesEveryKeyBackUnchanged)
{
    // Relies on the earlier tests having left Simplified active through ResetLanguageState.
    ASSERT_EQ(CurrentLanguage(), alSimplified);
    // Simplified is the language of the keys, so the lookup returns its input for every key.
    for (const QString& key : AllKeys()) EXPECT_EQ(TranslateText(key), key);
}

TEST(TranslateTextTest, FormatTextsAreTranslatedThenFilled)
{
    SetAppLanguage(alEnglish);
    // The text is translated first and filled afterwards. asprintf fills the English format with
    // the argument meant for the key, so 12 gives "12 total".
    EXPECT_EQ(QString::asprintf(TranslateText(QStringLiteral("共 %d 部")).toUtf8().constData(), 12), QStringLiteral("12 total"));
    // The %s argument is not translated: "长安", 3 and 40 fill the English format as "长安 (Episodes:
    // 3 / 40)".
    EXPECT_EQ(QString::asprintf(TranslateText(QStringLiteral("%s (剧集: %d / %d 集)")).toUtf8().constData(), "长安", 3, 40),
              QStringLiteral("长安 (Episodes: 3 / 40)"));
    SetAppLanguage(alTraditional);
    EXPECT_EQ(QString::asprintf(TranslateText(QStringLiteral("全部任务(%d)")).toUtf8().constData(), 7), QStringLiteral("全部工作(7)"));
    ResetLanguageState();
}

// A count of one is said in the singular in English; Chinese has one form for every count.
TEST(TranslateTextTest, ACountOfOneIsSaidInTheSingularInEnglish)
{
    const QStringList keys = AllKeys();
    // EnOneDict holds the English singular form of some keys, used when the count is one.
    ASSERT_FALSE(EnOneDict().isEmpty());
    for (auto it = EnOneDict().constBegin(); it != EnOneDict().constEnd(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_TRUE(keys.contains(it.key())) << "a key of the tables";
        // A singular must differ from the normal English text, and it must keep the same number of
        // "%1" markers so that arg(n) still fills it.
        EXPECT_NE(it.value(), EnDict().value(it.key()));
        EXPECT_EQ(it.value().count(QStringLiteral("%1")), it.key().count(QStringLiteral("%1")));
    }

    const QString episodes = QStringLiteral("当前选择的剧集已添加到离线下载任务列表：新加入 %1 集");
    const QString queued = QStringLiteral("；%1 部已在下载队列中，保持不变");
    struct Case {
        TAppLanguage lang;
        QString key;
        int n;
        QString expected;
    };
    const std::vector<Case> cases = {
        {alEnglish, episodes, 1, QStringLiteral("1 episode added to the offline download list")},
        {alEnglish, episodes, 2, QStringLiteral("2 episodes added to the offline download list")},
        {alEnglish, episodes, 0, QStringLiteral("0 episodes added to the offline download list")},
        {alEnglish, queued, 1, QStringLiteral("; 1 movie already in the download queue, left as it is")},
        {alEnglish, queued, 11, QStringLiteral("; 11 movies already in the download queue, left as they are")},
        {alTraditional, episodes, 1, QStringLiteral("目前選擇的劇集已加入離線下載工作清單：新加入 1 集")},
        {alSimplified, episodes, 1, QStringLiteral("当前选择的剧集已添加到离线下载任务列表：新加入 1 集")},
        // A text without a singular form is translated as it is.
        {alEnglish, QStringLiteral("已成功解锁 %1 部私密影片"), 3, QStringLiteral("已成功解锁 3 部私密影片")},
    };
    for (const Case& c : cases) {
        SetAppLanguage(c.lang);
        // TranslateCount picks the form from n, and arg fills it in afterwards. In English only n
        // == 1 takes the singular, so 0, 2 and 11 take the plural. Traditional, Simplified and
        // keys without a singular use the normal lookup.
        EXPECT_EQ(TranslateCount(c.key, c.n).arg(c.n), c.expected) << LangName(c.lang) << " " << c.n;
    }
    ResetLanguageState();
}

TEST(TranslateTextTest, MapsTranslationsBackToTheirKey)
{
    // ToSimplifiedText maps a translation in either language back to its key.
    EXPECT_EQ(ToSimplifiedText(QStringLiteral("Added")), QStringLiteral("最近添加"));
    EXPECT_EQ(ToSimplifiedText(QStringLiteral("劇集")), QStringLiteral("剧集"));
    // The English and the Traditional text of one key both lead back to the same key.
    EXPECT_EQ(ToSimplifiedText(QStringLiteral("TV")), QStringLiteral("剧集"));
    // A main-table text that the extension replaced is no translation any more.
    EXPECT_EQ(ToSimplifiedText(QStringLiteral("Recently Added")), QStringLiteral("Recently Added"));
    // A text that is already a key, or is no translation at all, comes back unchanged. So does an
    // empty string.
    EXPECT_EQ(ToSimplifiedText(QStringLiteral("播放")), QStringLiteral("播放"));
    EXPECT_EQ(ToSimplifiedText(QStringLiteral("something else")), QStringLiteral("something else"));
    EXPECT_EQ(ToSimplifiedText(QString()), QString());
}

// The dictionaries are read-only and the language atomic: worker threads build messages
// while the main thread switches.
TEST(TranslateTextTest, WorkersTranslateWhileTheLanguageSwitches)
{
    // Four threads translate one key in a loop while the main thread cycles through the languages
    // 300 times. Any result other than the key's three texts counts as bad.
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            while (!stop) {
                const QString t = TranslateText(QStringLiteral("暂停"));
                if (t != QStringLiteral("暂停") && t != QStringLiteral("Pause") && t != QStringLiteral("暫停")) ++bad;
            }
        });
    }
    // i % 3 gives 0, 1 and 2, so the test relies on those being the enum values of the three
    // languages.
    for (int i = 0; i < 300; ++i) SetAppLanguage(TAppLanguage(i % 3));
    // stop is set before the joins; otherwise the workers would loop forever and join would never
    // return.
    stop = true;
    for (auto& w : workers) w.join();
    EXPECT_EQ(bad.load(), 0);
    ResetLanguageState();
}

// ================================================================ control trees

namespace {

// Counts the writes of one dynamic property of an object.
class WriteCounter : public QObject {
public:
    explicit WriteCounter(QByteArray property) : FProperty(std::move(property)) {}
    int Count = 0;

protected:
    // Counts only the change events of the one property it was given. It returns false so that the
    // event still reaches the object.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::DynamicPropertyChange && static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == FProperty)
            ++Count;
        return false;
    }

private:
    QByteArray FProperty;
};

// Creates a named child that carries the given dynamic properties. The parent owns it, so it is
// deleted along with the page.
QObject* MakeControl(QObject* parent, const char* name, std::initializer_list<std::pair<const char*, QVariant>> props)
{
    auto* o = new QObject(parent);
    o->setObjectName(QLatin1String(name));
    for (const auto& [k, v] : props) o->setProperty(k, v);
    return o;
}

QString Prop(const QObject* root, const char* child, const char* property)
{
    // Checks the root itself first, then searches all descendants by name. "<missing>" makes a
    // lookup of an absent control fail visibly instead of comparing an empty string.
    const QObject* o = root->objectName() == QLatin1String(child) ? root : root->findChild<QObject*>(QLatin1String(child));
    return o ? o->property(property).toString() : QStringLiteral("<missing>");
}

// A small page: its title, a button with a hint, a search box holding the user's text,
// labels with data, two captions whose keys share one English text, an action, and a
// caption without an entry.
std::unique_ptr<QObject> MakePage()
{
    auto page = std::make_unique<QObject>();
    page->setObjectName(QStringLiteral("page"));
    page->setProperty("windowTitle", QStringLiteral("选项设置"));
    QObject* bar = MakeControl(page.get(), "bar", {});
    MakeControl(bar, "btnTest", {{"text", QStringLiteral("测试连接")}, {"toolTip", QStringLiteral("收起/展开过滤栏")}});
    MakeControl(bar, "edtSearch",
                {{"text", QStringLiteral("电影")}, {"placeholderText", QStringLiteral("搜索影片...")}, {"noTranslate", QStringLiteral("text")}});
    QObject* title = MakeControl(page.get(), "txtMovieTitle",
                                 {{"text", QStringLiteral("剧集")}, {"toolTip", QStringLiteral("电影")}, {"noTranslate", true}});
    MakeControl(title, "txtInside", {{"text", QStringLiteral("播放")}});
    // These two keys differ only in their spaces and share one English text. They check that each
    // caption returns to its own key.
    MakeControl(page.get(), "txtTitleA", {{"text", QStringLiteral("Tarvex - 点播端")}});
    MakeControl(page.get(), "txtTitleB", {{"text", QStringLiteral("Tarvex-点播端")}});
    // No dictionary entry exists for this text, so it stays the same in every language.
    MakeControl(page.get(), "txtTime", {{"text", QStringLiteral("00:00")}});
    MakeControl(page.get(), "grpBox", {{"title", QStringLiteral("字幕")}});
    // A property that is not a string. The walk must leave the integer 42 as it is.
    MakeControl(page.get(), "numbers", {{"text", 42}});
    // text and toolTip are real QAction properties, not dynamic ones, and the same walk translates
    // them.
    auto* act = new QAction(QStringLiteral("关闭"), page.get());
    act->setObjectName(QStringLiteral("actClose"));
    act->setToolTip(QStringLiteral("退出程序"));
    return page;
}

// The expected value of one control's property in each of the three languages.
struct Expect {
    const char* control;
    const char* property;
    QString zhCN, zhTW, en;
};

const std::vector<Expect>& PageExpectations()
{
    static const std::vector<Expect> e = {
        {"page", "windowTitle", QStringLiteral("选项设置"), QStringLiteral("選項設定"), QStringLiteral("Options")},
        {"btnTest", "text", QStringLiteral("测试连接"), QStringLiteral("測試連線"), QStringLiteral("Test Connection")},
        {"btnTest", "toolTip", QStringLiteral("收起/展开过滤栏"), QStringLiteral("收合/展開篩選列"), QStringLiteral("Collapse/Expand Filter Bar")},
        {"edtSearch", "text", QStringLiteral("电影"), QStringLiteral("电影"), QStringLiteral("电影")},
        {"edtSearch", "placeholderText", QStringLiteral("搜索影片..."), QStringLiteral("搜尋影片..."), QStringLiteral("Search movies...")},
        {"txtMovieTitle", "text", QStringLiteral("剧集"), QStringLiteral("剧集"), QStringLiteral("剧集")},
        {"txtMovieTitle", "toolTip", QStringLiteral("电影"), QStringLiteral("电影"), QStringLiteral("电影")},
        {"txtInside", "text", QStringLiteral("播放"), QStringLiteral("播放"), QStringLiteral("Play")},
        {"txtTitleA", "text", QStringLiteral("Tarvex - 点播端"), QStringLiteral("Tarvex - 點播端"), QStringLiteral("Tarvex Player")},
        {"txtTitleB", "text", QStringLiteral("Tarvex-点播端"), QStringLiteral("Tarvex-點播端"), QStringLiteral("Tarvex Player")},
        {"txtTime", "text", QStringLiteral("00:00"), QStringLiteral("00:00"), QStringLiteral("00:00")},
        {"grpBox", "title", QStringLiteral("字幕"), QStringLiteral("字幕"), QStringLiteral("Subtitles")},
        {"actClose", "text", QStringLiteral("关闭"), QStringLiteral("關閉"), QStringLiteral("Close")},
        {"actClose", "toolTip", QStringLiteral("退出程序"), QStringLiteral("結束程式"), QStringLiteral("Quit")},
    };
    return e;
}

void ExpectPageIn(const QObject* page, TAppLanguage lang)
{
    for (const Expect& e : PageExpectations()) {
        const QString& want = lang == alEnglish ? e.en : lang == alTraditional ? e.zhTW : e.zhCN;
        EXPECT_EQ(Prop(page, e.control, e.property), want) << LangName(lang) << " " << e.control << "." << e.property;
    }
    // Checked on its own because Prop converts every value to a string, which would hide a change
    // of type.
    EXPECT_EQ(page->findChild<QObject*>(QStringLiteral("numbers"))->property("text"), QVariant(42));
}

} // namespace

TEST(ControlTreeTest, SwitchingBackAndForthStartsFromTheOriginalTexts)
{
    auto page = MakePage();
    // Every order of switches, the same language twice included; the two captions that
    // share "Tarvex Player" each return to their own key.
    const TAppLanguage order[] = {alSimplified, alEnglish, alSimplified, alEnglish, alTraditional, alEnglish,
                                  alEnglish,    alTraditional, alSimplified, alTraditional, alSimplified};
    for (TAppLanguage lang : order) {
        SetAppLanguage(lang);
        // Each walk works from the original keys, so switching back to Simplified restores every
        // caption, including the two that share one English text.
        TranslateControlTree(page.get());
        ExpectPageIn(page.get(), lang);
    }
    ResetLanguageState();
}

TEST(ControlTreeTest, TextsSetByCodeBetweenWalksAreTranslatedFromWhatTheyShow)
{
    auto page = MakePage();
    QObject* btn = page->findChild<QObject*>(QStringLiteral("btnTest"));
    SetAppLanguage(alEnglish);
    TranslateControlTree(page.get());
    ASSERT_EQ(btn->property("text").toString(), QStringLiteral("Test Connection"));

    // The page sets a caption of its own, once in Simplified, once already translated.
    btn->setProperty("text", QStringLiteral("暂停"));
    SetAppLanguage(alTraditional);
    TranslateControlTree(page.get());
    // "暂停" was set by the page's code in Simplified, and the walk treats it as the caption's new
    // key.
    EXPECT_EQ(btn->property("text").toString(), QStringLiteral("暫停"));

    SetAppLanguage(alEnglish);
    // The text is set already in English. The walk maps "Play" back to its key "播放", whose
    // Traditional text is the same characters.
    btn->setProperty("text", TranslateText(QStringLiteral("播放")));
    SetAppLanguage(alTraditional);
    TranslateControlTree(page.get());
    EXPECT_EQ(btn->property("text").toString(), QStringLiteral("播放"));
    SetAppLanguage(alEnglish);
    TranslateControlTree(page.get());
    EXPECT_EQ(btn->property("text").toString(), QStringLiteral("Play"));

    // Emptied by the code: stays empty.
    btn->setProperty("text", QString());
    SetAppLanguage(alSimplified);
    TranslateControlTree(page.get());
    EXPECT_EQ(btn->property("text").toString(), QString());
    ResetLanguageState();
}

TEST(ControlTreeTest, WritesOnlyWhatChanges)
{
    auto page = MakePage();
    QObject* btn = page->findChild<QObject*>(QStringLiteral("btnTest"));
    // Counts the writes to the button's text, which are non-zero only when the walk actually sets
    // a value.
    WriteCounter writes("text");
    btn->installEventFilter(&writes);
    auto* act = page->findChild<QAction*>(QStringLiteral("actClose"));
    int actionChanges = 0;
    // changed fires for each setText or setToolTip call on the action.
    QObject::connect(act, &QAction::changed, [&] { ++actionChanges; });

    // Simplified texts under Simplified: the walk writes nothing.
    TranslateControlTree(page.get()); // Simplified over Simplified texts
    EXPECT_EQ(writes.Count, 0);
    EXPECT_EQ(actionChanges, 0);

    SetAppLanguage(alEnglish);
    TranslateControlTree(page.get());
    // The button's text is written once, and the action's text and hint each change once.
    EXPECT_EQ(writes.Count, 1);
    EXPECT_EQ(actionChanges, 2); // its text and its hint

    TranslateControlTree(page.get()); // already English
    EXPECT_EQ(writes.Count, 1);
    EXPECT_EQ(actionChanges, 2);

    // A null root or object must return without effect.
    TranslateControlTree(nullptr);
    TranslateObject(nullptr);
    ResetLanguageState();
}

TEST(ControlTreeTest, OptOutNamesPropertiesOrTheWholeObject)
{
    struct Case {
        QVariant optOut;
        QString text, toolTip; // after switching to English
    };
    // Absent or false translates both properties and true translates neither. A string or a string
    // list names the properties to skip, and a string may separate them with commas and spaces.
    const std::vector<Case> cases = {
        {QVariant(), QStringLiteral("Play"), QStringLiteral("Pause")},
        {QVariant(true), QStringLiteral("播放"), QStringLiteral("暂停")},
        {QVariant(false), QStringLiteral("Play"), QStringLiteral("Pause")},
        {QVariant(QStringLiteral("text")), QStringLiteral("播放"), QStringLiteral("Pause")},
        {QVariant(QStringLiteral("toolTip, text")), QStringLiteral("播放"), QStringLiteral("暂停")},
        {QVariant(QStringList{QStringLiteral("toolTip")}), QStringLiteral("Play"), QStringLiteral("暂停")},
    };
    SetAppLanguage(alEnglish);
    for (const Case& c : cases) {
        QObject o;
        o.setProperty("text", QStringLiteral("播放"));
        o.setProperty("toolTip", QStringLiteral("暂停"));
        if (c.optOut.isValid()) o.setProperty("noTranslate", c.optOut);
        TranslateObject(&o);
        EXPECT_EQ(o.property("text").toString(), c.text) << c.optOut.toString().toStdString();
        EXPECT_EQ(o.property("toolTip").toString(), c.toolTip) << c.optOut.toString().toStdString();
        // No text property is created where there was none.
        EXPECT_FALSE(o.property("placeholderText").isValid());
        EXPECT_FALSE(o.property("windowTitle").isValid());
    }
    ResetLanguageState();
}

TEST(ControlTreeTest, SwitchRetranslatesTheFormsThenTellsTheListeners)
{
    auto page = MakePage();
    int providerCalls = 0;
    // The provider counts its calls and returns the page as the only form.
    SetFormsProvider([&] {
        ++providerCalls;
        return QList<QObject*>{page.get()};
    });
    QStringList seen;
    // The listener reads the button during the notice. Seeing the new text there shows that the
    // forms are walked before the listeners are told.
    const int h = AddLangChangedEvent([&] { seen << Prop(page.get(), "btnTest", "text"); });

    SetAppLanguage(alEnglish);
    EXPECT_EQ(seen, QStringList{QStringLiteral("Test Connection")});
    ExpectPageIn(page.get(), alEnglish);

    SetAppLanguage(alEnglish); // already active: no walk, no notice
    // The repeated switch did not call the provider again.
    EXPECT_EQ(providerCalls, 1);
    EXPECT_EQ(seen.size(), 1);

    SetAppLanguage(alTraditional);
    EXPECT_EQ(seen.last(), QStringLiteral("測試連線"));
    ExpectPageIn(page.get(), alTraditional);
    EXPECT_EQ(providerCalls, 2);

    SetAppLanguage(alSimplified);
    ExpectPageIn(page.get(), alSimplified);
    // Three notices so far, one for each real change: English, Traditional and Simplified.
    EXPECT_EQ(seen.size(), 3);

    RemoveLangChangedEvent(h);
    ResetLanguageState();
}

// ================================================================ listeners

TEST(LangListenersTest, ToldOncePerChangeInOrder)
{
    QStringList calls;
    const int a = AddLangChangedEvent([&] { calls << QStringLiteral("a"); });
    const int b = AddLangChangedEvent([&] { calls << QStringLiteral("b"); });

    SetAppLanguage(alEnglish);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    SetAppLanguage(alEnglish);
    EXPECT_EQ(calls.size(), 2);

    RemoveLangChangedEvent(a);
    RemoveLangChangedEvent(a); // twice: harmless
    SetAppLanguage(alTraditional);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b")}));

    RemoveLangChangedEvent(b);
    SetAppLanguage(alSimplified);
    EXPECT_EQ(calls.size(), 3);
    // NotifyLangChanged can also be called directly. With no listeners left it does nothing.
    NotifyLangChanged(); // nobody left
    EXPECT_EQ(calls.size(), 3);
}

TEST(LangListenersTest, ChangesToTheListWhileNotifying)
{
    QStringList calls;
    int late = 0, b = 0;
    // a removes b before b's turn and adds late the first time it runs. The check on late stops a
    // new listener from being added on every notice.
    const int a = AddLangChangedEvent([&] {
        calls << QStringLiteral("a");
        RemoveLangChangedEvent(b); // removed before its turn: not called
        if (!late) late = AddLangChangedEvent([&] { calls << QStringLiteral("late"); });
    });
    b = AddLangChangedEvent([&] { calls << QStringLiteral("b"); });
    const int c = AddLangChangedEvent([&] { calls << QStringLiteral("c"); });

    SetAppLanguage(alEnglish);
    // late was added during this notice and is not called during it.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    calls.clear();
    SetAppLanguage(alSimplified); // the one added during the last notice takes part now
    EXPECT_EQ(calls, (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("late")}));

    for (int h : {a, c, late}) RemoveLangChangedEvent(h);
}

TEST(LangListenersTest, ContextBoundListenerEndsWithItsObject)
{
    int calls = 0;
    auto* frame = new QObject;
    // The listener is tied to frame, and deleting frame drops it, so the next switch calls
    // nothing.
    AddLangChangedEvent(frame, [&] { ++calls; });
    SetAppLanguage(alEnglish);
    EXPECT_EQ(calls, 1);
    delete frame;
    SetAppLanguage(alTraditional);
    EXPECT_EQ(calls, 1);
    ResetLanguageState();
}

// ================================================================ choosing the language

class LanguageChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitAppPaths();
        FreeProSettings();
        QFile::remove(DataPath + QStringLiteral("Options.xml")); // a fresh start
    }
    void TearDown() override
    {
        // The listeners go first, then the shared state and the cached settings, so the next test
        // starts fresh.
        for (int h : FHandles) RemoveLangChangedEvent(h);
        ResetLanguageState();
        FreeProSettings();
    }

    void SetSystemId(const QString& id)
    {
        // Replaces the platform locale with a fixed id, so GetSystemLanguage returns a known
        // value.
        SetSystemLanguageIdSource([id] { return id; });
    }
    // Counts the language-change notices from now on.
    int* CountNotices()
    {
        auto counter = std::make_shared<int>(0);
        FCounters.push_back(counter);
        FHandles.push_back(AddLangChangedEvent([counter] { ++*counter; }));
        return counter.get();
    }
    // The Normal section as the next start reads it from "Options.xml".
    TProSettings_Normal* Reloaded()
    {
        // Drops the cached settings so that the next ProSettings() call reads the file again.
        FreeProSettings();
        return ProSettings()->Normal();
    }

    std::vector<int> FHandles;
    // Keeps each counter alive for the whole test, so the int* returned by CountNotices stays
    // valid after its listener is removed in TearDown.
    std::vector<std::shared_ptr<int>> FCounters;
};

TEST_F(LanguageChoiceTest, LanguageCodesAndNames)
{
    // Only the three exact codes are accepted, in any case. "auto", empty strings, bare or
    // regional variants, underscores, leading spaces and full-width letters are all rejected.
    const std::vector<std::pair<QString, int>> codes = {
        {QStringLiteral("zh-CN"), alSimplified}, {QStringLiteral("ZH-cn"), alSimplified}, {QStringLiteral("zh-TW"), alTraditional},
        {QStringLiteral("Zh-tw"), alTraditional}, {QStringLiteral("en"), alEnglish},      {QStringLiteral("EN"), alEnglish},
        {QStringLiteral("auto"), -1},            {QStringLiteral("AUTO"), -1},           {QString(), -1},
        {QStringLiteral("zh"), -1},              {QStringLiteral("en-US"), -1},          {QStringLiteral("zh_CN"), -1},
        {QStringLiteral(" en"), -1},             {QStringLiteral("ｅｎ"), -1},
    };
    for (const auto& [code, want] : codes) {
        // lang has a preset value and is checked only when the call succeeds.
        TAppLanguage lang = alEnglish;
        const bool ok = LangCodeToAppLanguage(code, lang);
        EXPECT_EQ(ok, want >= 0) << code.toStdString();
        if (ok) {
            EXPECT_EQ(int(lang), want) << code.toStdString();
        }
    }
    EXPECT_EQ(AppLanguageName(alSimplified), QStringLiteral("简体中文"));
    EXPECT_EQ(AppLanguageName(alTraditional), QStringLiteral("繁體中文"));
    EXPECT_EQ(AppLanguageName(alEnglish), QStringLiteral("English"));
    // A value outside the enum falls back to the Simplified name.
    EXPECT_EQ(AppLanguageName(TAppLanguage(7)), QStringLiteral("简体中文"));
}

TEST_F(LanguageChoiceTest, SystemLanguageGivesEnglishOrSimplified)
{
    // Ids whose language part is "en", in any case, give English. Every other id, Traditional
    // Chinese included, gives Simplified.
    const std::vector<std::pair<QString, TAppLanguage>> ids = {
        {QStringLiteral("en-GB"), alEnglish},     {QStringLiteral("EN"), alEnglish},          {QStringLiteral("en"), alEnglish},
        {QStringLiteral("en-Latn-US"), alEnglish}, {QStringLiteral("zh-Hant"), alSimplified}, {QStringLiteral("zh-TW"), alSimplified},
        {QStringLiteral("zh-CN"), alSimplified},  {QStringLiteral("de-DE"), alSimplified},    {QStringLiteral("C"), alSimplified},
        {QStringLiteral("e"), alSimplified},      {QString(), alSimplified},
    };
    for (const auto& [id, want] : ids) {
        EXPECT_EQ(SystemLanguageIdToAppLanguage(id), want) << id.toStdString();
        SetSystemId(id);
        EXPECT_EQ(GetSystemLanguage(), want) << id.toStdString();
    }
    // Without a source of its own it reads the platform's locale.
    SetSystemLanguageIdSource({});
    // With the source cleared, the first UI language of the system locale is used. value(0) gives
    // an empty string if the list is empty, which maps to Simplified.
    EXPECT_EQ(GetSystemLanguage(), SystemLanguageIdToAppLanguage(QLocale::system().uiLanguages().value(0)));
}

// The setting, then the server's language, then the system's.
TEST_F(LanguageChoiceTest, StartUpFollowsSettingThenServerThenSystem)
{
    struct Case {
        QString setting, server, system;
        TAppLanguage expected;
    };
    // A valid setting code wins. Under "auto" or an empty setting, a valid server code applies
    // next. Otherwise the system id decides, and it gives only English or Simplified.
    const std::vector<Case> cases = {
        {QStringLiteral("auto"), QString(), QStringLiteral("en-US"), alEnglish},
        {QStringLiteral("auto"), QString(), QStringLiteral("zh-CN"), alSimplified},
        {QStringLiteral("auto"), QString(), QStringLiteral("zh-Hant-TW"), alSimplified},
        {QStringLiteral("auto"), QStringLiteral("zh-TW"), QStringLiteral("en-US"), alTraditional},
        {QStringLiteral("auto"), QStringLiteral("ZH-cn"), QStringLiteral("en-US"), alSimplified},
        {QStringLiteral("auto"), QStringLiteral("fr"), QStringLiteral("EN"), alEnglish},
        {QString(), QStringLiteral("en"), QStringLiteral("zh-CN"), alEnglish},
        {QStringLiteral("zh-TW"), QStringLiteral("en"), QStringLiteral("en-US"), alTraditional},
        {QStringLiteral("en"), QStringLiteral("zh-TW"), QStringLiteral("zh-CN"), alEnglish},
        {QStringLiteral("zh-CN"), QStringLiteral("en"), QStringLiteral("en"), alSimplified},
        {QStringLiteral("EN"), QString(), QStringLiteral("zh-CN"), alEnglish},
        // "AUTO" is not "auto" and no code: the server's or the system's language applies.
        {QStringLiteral("AUTO"), QStringLiteral("zh-TW"), QStringLiteral("en"), alTraditional},
        {QStringLiteral("AUTO"), QString(), QStringLiteral("en-GB"), alEnglish},
        {QStringLiteral("fr"), QString(), QStringLiteral("zh-CN"), alSimplified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("setting '" + c.setting.toStdString() + "' server '" + c.server.toStdString() + "' system '" +
                     c.system.toStdString() + "'");
        ProSettings()->Normal()->SetLanguage(c.setting);
        ProSettings()->Normal()->SetServerLang(c.server);
        FreeProSettings(); // the next start reads both from "Options.xml"
        // The language is reset so that each InitLanguage starts from Simplified, and a result
        // other than Simplified must come from the choice itself.
        SetAppLanguage(alSimplified);
        SetSystemId(c.system);

        InitLanguage();
        EXPECT_EQ(CurrentLanguage(), c.expected);
        // The server code is kept exactly as stored, even when it is no valid code, such as "fr".
        EXPECT_EQ(ServerLangCode(), c.server);
        EXPECT_EQ(ResolveAppLanguage(), c.expected);
        // An empty setting reads back as "auto".
        EXPECT_EQ(GetLanguageSetting(), c.setting.isEmpty() ? QStringLiteral("auto") : c.setting);
    }
}

TEST_F(LanguageChoiceTest, StartUpTranslatesTheFormsWithoutNotice)
{
    auto page = MakePage();
    SetFormsProvider([&] { return QList<QObject*>{page.get()}; });
    int* notices = CountNotices();
    ProSettings()->Normal()->SetLanguage(QStringLiteral("en"));
    InitLanguage();
    EXPECT_EQ(CurrentLanguage(), alEnglish);
    ExpectPageIn(page.get(), alEnglish);
    // InitLanguage walks the forms but sends no change notice.
    EXPECT_EQ(*notices, 0);
}

TEST_F(LanguageChoiceTest, TheSettingsPageChangesTheSetting)
{
    SetSystemId(QStringLiteral("en-US"));
    ProSettings()->Normal()->SetServerLang(QStringLiteral("zh-TW"));
    // Under "auto", the default after the file was deleted, the server's zh-TW wins over the
    // English system id.
    InitLanguage();
    ASSERT_EQ(CurrentLanguage(), alTraditional);
    int* notices = CountNotices();

    struct Step {
        QString code;
        QString storedSetting;
        TAppLanguage language;
        int notices; // in total so far
    };
    const std::vector<Step> steps = {
        {QStringLiteral("en"), QStringLiteral("en"), alEnglish, 1},
        {QStringLiteral("EN"), QStringLiteral("EN"), alEnglish, 1},          // stored as given, same language
        {QStringLiteral("fr"), QStringLiteral("EN"), alEnglish, 1},          // no code: nothing changes
        {QStringLiteral("AUTO"), QStringLiteral("EN"), alEnglish, 1},        // not "auto": nothing changes
        {QString(), QStringLiteral("EN"), alEnglish, 1},
        {QStringLiteral("zh-CN"), QStringLiteral("zh-CN"), alSimplified, 2},
        {QStringLiteral("auto"), QStringLiteral("auto"), alTraditional, 3}, // the server's language
        {QStringLiteral("zh-TW"), QStringLiteral("zh-TW"), alTraditional, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("code '" + s.code.toStdString() + "'");
        // A valid code or "auto" is stored as given, the language is resolved again, and a notice
        // goes out only when the active language changes. Any other input leaves both the setting
        // and the language as they were.
        ChangeLanguageSetting(s.code);
        EXPECT_EQ(CurrentLanguage(), s.language);
        EXPECT_EQ(*notices, s.notices);
        EXPECT_EQ(ProSettings()->Normal()->Language(), s.storedSetting);
    }
    // The last stored setting survives a reload of the file.
    EXPECT_EQ(Reloaded()->Language(), QStringLiteral("zh-TW"));
}

TEST_F(LanguageChoiceTest, TheServerLanguageAppliesOnlyUnderAuto)
{
    struct Step {
        QString setting; // set before the announcement ("-" keeps it)
        QString announced;
        QString stored;  // ServerLangCode and Normal.ServerLang afterwards
        TAppLanguage language;
    };
    const std::vector<Step> steps = {
        {QStringLiteral("auto"), QStringLiteral("en"), QStringLiteral("en"), alEnglish},
        {QStringLiteral("-"), QStringLiteral("zh-TW"), QStringLiteral("zh-TW"), alTraditional},
        {QStringLiteral("-"), QStringLiteral("ZH-tw"), QStringLiteral("ZH-tw"), alTraditional}, // stored as announced
        {QStringLiteral("-"), QStringLiteral("fr"), QStringLiteral("ZH-tw"), alTraditional},    // invalid: ignored
        {QStringLiteral("-"), QString(), QStringLiteral("ZH-tw"), alTraditional},
        // A setting of "zh-TW" keeps Traditional whatever the server says; the code is still stored.
        {QStringLiteral("zh-TW"), QStringLiteral("en"), QStringLiteral("en"), alTraditional},
        // Under "AUTO" the code is stored, but nothing is resolved again.
        {QStringLiteral("AUTO"), QStringLiteral("zh-CN"), QStringLiteral("zh-CN"), alTraditional},
        {QStringLiteral("auto"), QStringLiteral("zh-CN"), QStringLiteral("zh-CN"), alSimplified},
    };
    // Under "auto" with no server code, the start resolves to Simplified from the zh-CN system id.
    SetSystemId(QStringLiteral("zh-CN"));
    InitLanguage();
    for (const Step& s : steps) {
        SCOPED_TRACE("setting '" + s.setting.toStdString() + "' announced '" + s.announced.toStdString() + "'");
        if (s.setting != QStringLiteral("-")) ProSettings()->Normal()->SetLanguage(s.setting);
        // A valid code is stored as announced, and the language is resolved again only when the
        // setting is exactly "auto". Invalid or empty announcements leave everything as it was.
        SetServerLanguage(s.announced);
        EXPECT_EQ(ServerLangCode(), s.stored);
        EXPECT_EQ(ProSettings()->Normal()->ServerLang(), s.stored);
        EXPECT_EQ(CurrentLanguage(), s.language);
    }
    // The announced language survives a restart and applies at start-up under "auto".
    EXPECT_EQ(Reloaded()->ServerLang(), QStringLiteral("zh-CN"));
    ProSettings()->Normal()->SetServerLang(QStringLiteral("en"));
    // Resetting the language shows that the value comes from InitLanguage reading the stored
    // server code.
    SetAppLanguage(alSimplified);
    InitLanguage();
    EXPECT_EQ(CurrentLanguage(), alEnglish);
}

TEST_F(LanguageChoiceTest, ServerAnnouncementsNotifyOncePerChange)
{
    SetSystemId(QStringLiteral("zh-CN"));
    InitLanguage();
    int* notices = CountNotices();
    // SaveCount shows how many times the settings were written.
    const int savesBefore = ProSettings()->SaveCount();
    for (int i = 0; i < 5; ++i) SetServerLanguage(QStringLiteral("en")); // every heartbeat repeats it
    EXPECT_EQ(*notices, 1);
    // Repeating the same code neither notifies nor saves again; only the first change does.
    EXPECT_EQ(ProSettings()->SaveCount(), savesBefore + 1);
    SetServerLanguage(QStringLiteral("zh-TW"));
    SetServerLanguage(QStringLiteral("zh-TW"));
    // zh-TW announced twice gives one more notice and switches to Traditional.
    EXPECT_EQ(*notices, 2);
    EXPECT_EQ(CurrentLanguage(), alTraditional);
}
