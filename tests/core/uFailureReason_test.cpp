// The one reading of failures for the user: what the technical descriptions of libcurl,
// FFmpeg, SQLite and the system tell, and the reason shown for each in the user's language.
#include "TestEnv.h"
#include "uFailureReason.h"
#include "uMultiLang.h"
#include "uQLog.h"
#include "uProType.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

TEST(FailureReason, TechnicalDescriptionsGiveTheReasonsOfTheTables)
{
    struct Case {
        const char* technical;
        TFailureKind kind;
        qint64 code;
        const char* reason; // in Simplified Chinese, the key of the tables (nullptr: "HTTP错误: " and the code)
    };
    const char* network = "服务器连接失败,请检查网络或服务器状态。";
    const char* unexpected = "发生了意外的错误，详情已写入日志。";
    const char* downloadFull = "下载文件夹所在的磁盘已满，请清理磁盘空间后重试。";
    const char* dataFull = "本机的数据文件夹已满，请清理磁盘空间后重试。";
    const QString dataPath = DataPath, downloads = gWorkOfflineDataPath;
    DataPath = QStringLiteral("/home/u/Documents/TarvexClient/");
    gWorkOfflineDataPath = DataPath + QStringLiteral("WorkOfflineData/");
    const Case cases[] = {
        // What the player, the downloads and the subtitles met.
        {"Failed to open the file:Can not open file http://127.0.0.1:5281/media/a.mp4 with error! "
         "http://127.0.0.1:5281/media/a.mp4: Server returned 404 Not Found",
         TFailureKind::HttpStatus, 404, nullptr},
        {"Recv failure: Connection reset by peer", TFailureKind::Network, 0, network},
        {"transfer closed with 1048576 bytes remaining to read", TFailureKind::Network, 0, network},
        // A full disk is told by the folder on it: the download folder (the default one
        // inside the data folder, or one the user chose elsewhere), or the data folder
        // with the store; a disk without a path named stays a disk.
        {"write /home/u/Documents/TarvexClient/WorkOfflineData/M1/.M1.mkv.part: No space left on device",
         TFailureKind::DiskFull, 0, downloadFull},
        {"/media/usb/Movies/G1/E1/E1.mkv: No space left on device", TFailureKind::DiskFull, 0, downloadFull},
        {"create /home/u/Documents/TarvexClient/Subtitles/.a.srt.Ab12: File too large", TFailureKind::DiskFull, 0,
         dataFull},
        {"更新失败(UpdateMovieRecord_Downloaded): database or disk is full (错误代码: 0000000d)", TFailureKind::DiskFull, 0,
         dataFull},
        {"No space left on device", TFailureKind::DiskFull, 0, "磁盘空间已满，请清理磁盘空间后重试。"},
        {"Operation timed out after 60000 milliseconds with 0 bytes received", TFailureKind::Timeout, 0,
         "连接超时,请检查网络或服务器是否运行。"},
        {"Opening http://h/a.mp4 timed out: no answer within 10 s", TFailureKind::Timeout, 0,
         "连接超时,请检查网络或服务器是否运行。"},
        {"Failed to connect to 127.0.0.1 port 5281 after 0 ms: Connection refused", TFailureKind::Unreachable, 0,
         "无法连接到指定的点播服务器,请检查IP和端口设置是否正确。"},
        {"Could not resolve host: nas", TFailureKind::Unreachable, 0, "无法连接到指定的点播服务器,请检查IP和端口设置是否正确。"},
        {"Server returned 403 Forbidden (access denied)", TFailureKind::HttpStatus, 403, nullptr},
        {"401 Unauthorized", TFailureKind::HttpStatus, 401, nullptr},
        {"Server returned 5XX Server Error reply", TFailureKind::HttpStatus, 500, nullptr},
        {"HTTP 503 Service Unavailable", TFailureKind::HttpStatus, 503, nullptr},
        {"The requested URL returned error: 410", TFailureKind::HttpStatus, 410, nullptr},
        {"Server returned 4XX Client Error, but not one of 40{0,1,3,4}", TFailureKind::HttpStatus, 400, nullptr},
        {"/home/u/a.srt: No such file or directory", TFailureKind::FileMissing, 0, "文件不存在，无法打开！"},
        {"Failed to open the file:Can not open file /x/a.mp4 with error! /x/a.mp4: Invalid data found when processing input",
         TFailureKind::BadMedia, 0, "视频文件损坏或格式不支持，无法播放。"},
        // Nothing the user can be told more about.
        {"unable to open database file", TFailureKind::Other, 0, unexpected},
        {"插入失败: unable to open database file (错误代码: 0000000e)", TFailureKind::Other, 0, unexpected},
        {"更新失败(UpdateMovieRecord_Downloaded): disk I/O error (错误代码: 0000030a)", TFailureKind::Other, 0, unexpected},
        {"", TFailureKind::Other, 0, unexpected},
        // The client's own messages are shown in the user's language.
        {"获取目标URL文件大小失败！", TFailureKind::Other, 0, "获取目标URL文件大小失败！"},
        {"资源不存在", TFailureKind::Other, 0, "资源不存在"},
    };
    for (TAppLanguage lang : {alSimplified, alEnglish, alTraditional}) {
        SetAppLanguage(lang);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.technical) + " / " + std::to_string(int(lang)));
            const TFailure f = FailureOfText(QString::fromUtf8(c.technical));
            EXPECT_EQ(f.Kind, c.kind);
            EXPECT_EQ(f.Code, c.code);
            const QString expected = c.reason ? TranslateText(QString::fromUtf8(c.reason))
                                              : TranslateText(QStringLiteral("HTTP错误:")) + " " + QString::number(c.code);
            EXPECT_EQ(UserReason(QString::fromUtf8(c.technical)), expected);
            // The reason of every kind is in the tables: in English it has no Chinese left.
            if (lang == alEnglish && c.kind != TFailureKind::Other) {
                EXPECT_FALSE(expected.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))))
                    << expected.toStdString();
            }
        }
    }
    SetAppLanguage(alSimplified);
    DataPath = dataPath;
    gWorkOfflineDataPath = downloads;
}

// The download task's failures are the client's own texts, some filled with values: each
// reads in the user's language with its values as they are.
TEST(FailureReason, TheClientsOwnMessagesReadInTheUsersLanguageWithTheirValues)
{
    struct Case {
        const char* message;
        const char* english;
        const char* traditional;
    };
    const Case cases[] = {
        {"证书验证失败", "The server's certificate could not be verified", "憑證驗證失敗"},
        {"服务不可用", "The service is not available", "服務無法使用"},
        {"访问被拒绝", "Access was denied", "存取被拒"},
        {"资源不存在", "The file is not on the server", "資源不存在"},
        {"服务端错误", "The server had an error", "伺服器端錯誤"},
        {"获取目标URL文件大小失败！", "Could not get the size of the file to download!", "取得目標URL檔案大小失敗！"},
        {"保存位置不在下载文件夹内，已拒绝：/home/u/My Movies/x.mkv",
         "The save location is outside the download folder and was refused: /home/u/My Movies/x.mkv",
         "儲存位置不在下載資料夾內，已拒絕：/home/u/My Movies/x.mkv"},
        {"服务器发送的数据超过了文件的大小（1000 字节），下载已中止",
         "The server sent more data than the file's size (1000 bytes); the download was stopped",
         "伺服器傳送的資料超過了檔案的大小（1000 位元組），下載已中止"},
        {"服务器返回的数据范围与请求不符：bytes 0-99/1000", "The server sent a range of data other than the one asked for: bytes 0-99/1000",
         "伺服器傳回的資料範圍與請求不符：bytes 0-99/1000"},
        {"0.5 秒内没有收到任何数据，下载已中止", "No data came for 0.5 s; the download was stopped", "0.5 秒內沒有收到任何資料，下載已中止"},
        {"下载的文件不完整：收到 10 字节，应为 200 字节", "The downloaded file is incomplete: 10 bytes received of 200",
         "下載的檔案不完整：收到 10 位元組，應為 200 位元組"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const QString message = QString::fromUtf8(c.message);
        SetAppLanguage(alEnglish);
        EXPECT_EQ(UserReason(message), QString::fromUtf8(c.english));
        SetAppLanguage(alTraditional);
        EXPECT_EQ(UserReason(message), QString::fromUtf8(c.traditional));
        SetAppLanguage(alSimplified);
        EXPECT_EQ(UserReason(message), message);
    }
    // A value in the words of the system is still what it tells.
    SetAppLanguage(alEnglish);
    EXPECT_EQ(UserReason(U("保存位置不在下载文件夹内，已拒绝：/x: No space left on device")),
              TranslateText(U("下载文件夹所在的磁盘已满，请清理磁盘空间后重试。")));
    SetAppLanguage(alSimplified);
}

TEST(FailureReason, EveryKindHasItsReason)
{
    for (TFailureKind k : {TFailureKind::Timeout, TFailureKind::Unreachable, TFailureKind::Network, TFailureKind::NoAddress,
                           TFailureKind::BadReply, TFailureKind::DiskFull, TFailureKind::DataFolderFull,
                           TFailureKind::FileMissing, TFailureKind::BadMedia})
        EXPECT_FALSE(FailureReason({k, 0}).isEmpty()) << int(k);
    EXPECT_TRUE(FailureReason({TFailureKind::Other, 0}).isEmpty());
    EXPECT_TRUE(FailureReason({TFailureKind::Cancelled, 0}).isEmpty());
    EXPECT_EQ(FailureReason({TFailureKind::ServerCode, 7}), QStringLiteral("API请求失败,错误代码: 7"));
    EXPECT_EQ(FailureReason({TFailureKind::HttpStatus, 418}), QStringLiteral("HTTP错误: 418"));
}

// While the log cannot be written (its folder is read-only, say), nothing points at it.
TEST(FailureReason, AnUnexpectedErrorPointsAtTheLogOnlyWhileItCanBeWritten)
{
    const QString dir = TestEnv::MakeTempDir("log");
    SetupLogFile(dir + "/Log/TarvexClient.log");
    PostLog(llMessage, "written");
    ASSERT_TRUE(QLog::Writable());
    for (TAppLanguage lang : {alSimplified, alEnglish}) {
        SetAppLanguage(lang);
        EXPECT_EQ(UserReason("disk I/O error"), TranslateText(U("发生了意外的错误，详情已写入日志。")));
    }
    // A plain file where the log's folder should be: the log cannot be opened.
    ASSERT_TRUE(TestEnv::WriteFile(dir + "/Blocked", "in the way"));
    SetupLogFile(dir + "/Blocked/Log/TarvexClient.log");
    PostLog(llMessage, "lost");
    EXPECT_FALSE(QLog::Writable());
    for (TAppLanguage lang : {alSimplified, alEnglish}) {
        SetAppLanguage(lang);
        EXPECT_EQ(UserReason("disk I/O error"), TranslateText(U("发生了意外的错误。")));
        EXPECT_FALSE(UserReason("disk I/O error").contains(lang == alEnglish ? QStringLiteral("log") : U("日志")))
            << "no log to look in";
    }
    SetAppLanguage(alSimplified);
    // Writable again: the next entry opens the file.
    SetupLogFile(dir + "/Log/TarvexClient.log");
    PostLog(llMessage, "written again");
    EXPECT_TRUE(QLog::Writable());
}
