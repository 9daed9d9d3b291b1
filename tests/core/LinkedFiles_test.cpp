// Files of the data folder that stand there as symbolic links (planted by another program
// or left by a copy tool): every save replaces the link with a file of the client's own,
// and the file the link pointed to, outside the data folder, is never written.
#include "ApiTestSupport.h"

#include "uJsonHelper.h"

#include <QFileInfo>

using namespace apitest;

namespace {

QString ListRequest()
{
    return Json::JsonOut::Object()
        .Add("Kind", 1)
        .Add("ClassBy", 0)
        .Add("OrderBy", 0)
        .Add("ReverseSort", false)
        .Add("SearchKey", QString())
        .Add("PrivatePwd", QString())
        .Add("Filter", QString())
        .ToString();
}

TEST(LinkedFiles, ReplyBuffersAndSettingsReplaceTheirLinks)
{
    SetupClient();
    Connected c;
    const QString outside = TestEnv::MakeTempDir("outside");
    QString settingsFile = ProSettings()->FileName();
    struct Case {
        QString* file;
        const char* target; // in the outside folder
        std::function<void()> save;
    };
    const Case cases[] = {
        {&BufferFile, "list.json", [&] { EXPECT_GT(c.module->RequestMovieFileList(ListRequest()), 0); }},
        {&BufferGroupsFile, "group.json",
         [&] { EXPECT_EQ(c.module->RequestGroupMovieItems(QStringLiteral("{\"GroupID\":\"老友记 \"Friends\"\"}")), 2); }},
        {&OfflineBufferFile, "offline.json", [&] { c.module->Offline_GetList(ListRequest()); }},
        {&OfflineBufferGroupsFile, "offline-group.json", [&] { c.module->Offline_GetItemsInGroup("Friends"); }},
        {&settingsFile, "Options.xml", [] { ProSettings()->HLS()->SetSavedHistory("after the link"); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file->toStdString());
        const QString target = outside + "/" + k.target;
        ASSERT_TRUE(TestEnv::WriteFile(target, "outside, not ours"));
        QFile::remove(*k.file);
        ASSERT_TRUE(QFile::link(target, *k.file));
        k.save();
        EXPECT_FALSE(QFileInfo(*k.file).isSymLink());
        EXPECT_TRUE(QFileInfo(*k.file).isFile());
        EXPECT_NE(TestEnv::ReadFile(*k.file), "outside, not ours");
        EXPECT_EQ(TestEnv::ReadFile(target), "outside, not ours");
        EXPECT_EQ(QFileInfo(*k.file).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    }
}

} // namespace
