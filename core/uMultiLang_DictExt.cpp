/*
 * Keeps the extension translation rows as static tables of UTF-8 string literals and copies them
 * into the caller's QHash dictionaries on request. FillEnglish inserts the short English
 * retranslations first and then the English column of Rows. FillTraditional inserts only the
 * Traditional column. FillEnglishSingular fills a separate dictionary that is read only for a
 * count of one. Nothing is cached here: every call converts each literal again with
 * QString::fromUtf8, so all state lives in the caller's dictionaries. The counts and Keys come
 * from the same arrays through std::size, so a new row changes them with no other edit.
 */
#include "uMultiLang_DictExt.h"

#include <QStringList>

#include <iterator>

namespace {

// A key with one English text and no Traditional column. It serves both for retranslations of
// existing keys and for singular forms, where the Chinese text does not change, so only English
// needs a row. Both pointers are string literals with static storage, converted only when a Fill
// function runs.
struct TEnglishRow {
    // Must equal the key it overrides or extends character for character, full-width punctuation,
    // spaces and placeholders included. Otherwise the row lands under a new key, and the old text
    // stays as it was.
    const char* Key;
    // Keeps the key's placeholders in the same order, because the text is translated before its
    // arguments are filled in. For example, a singular text without "%1" would make the later
    // .arg(1) leave the number out.
    const char* English;
};

// New English texts for keys of the main table; they replace the main table's texts.
const TEnglishRow EnglishRetranslations[] = {
    {"最近添加", "Added"},
    {"最近上映", "Released"},
    {"最近观看", "Watched"},
    {"随便看看", "Surprise"},
    {"剧集", "TV"},
};

// English texts for a count of one (TranslateCount), of keys of the table below.
const TEnglishRow EnglishSingulars[] = {
    {"当前选择的剧集已添加到离线下载任务列表：新加入 %1 集", "%1 episode added to the offline download list"},
    {"当前选择的剧集已添加到离线下载任务列表：重新开始 %1 集", "%1 episode restarted on the offline download list"},
    {"当前选择的系列影片已添加到离线下载任务列表：新加入 %1 部", "%1 movie of the series added to the offline download list"},
    {"当前选择的系列影片已添加到离线下载任务列表：重新开始 %1 部", "%1 movie of the series restarted on the offline download list"},
    {"；%1 集已在下载队列中，保持不变", "; %1 episode already in the download queue, left as it is"},
    {"；%1 部已在下载队列中，保持不变", "; %1 movie already in the download queue, left as it is"},
    {"%1 Byte", "%1 byte"},
};

// One row per text carrying both translations. The English and Traditional tables therefore always
// share their keys and their order, which is why Keys and TraditionalCount read only this array.
struct TDictRow {
    // Several keys differ only by a space or by full-width against ASCII punctuation, such as
    // "播放列表 (%d)" and "播放列表(%d)". Each is a separate key, so a screen's text finds a translation
    // only if its exact variant is listed.
    const char* Key;         // Simplified Chinese, as shown
    // Two keys may share one English text; both playlist variants above give "Playlist (%d)".
    // Placeholders keep their kind and order: "%d"/"%s" rows are filled with QString::asprintf and
    // "%1" rows with arg, so "%s天%s" becomes "%sd %s" with both "%s" kept.
    const char* English;
    // Some rows keep the Simplified text unchanged here, such as "等待中" or "%1 Byte". Such a row is
    // still inserted, so the text counts as translated and TranslateText returns the same string.
    const char* Traditional;
};

// One row per text: key, English, Traditional Chinese.
const TDictRow Rows[] = {
    {"    本软件为免费软件，可以远程播放Tarvex软件中已添加的影片，因此需要先安装Tarvex软件才能使用！此软件提供定制服务，如有需要可以与我们联系；另外如果你在使用此软件的时候，发现了什么问题、建议或者项目合作，也欢迎您来私信或者留言告诉我们！", "    This is free software. It plays over the network the movies already added in the Tarvex desktop app, so you must install Tarvex first. We also offer customization services - feel free to contact us if needed. If you run into any problems, have suggestions, or want to collaborate, you are welcome to message or leave us a note!", "    本軟體為免費軟體，可以遠端播放Tarvex軟體中已加入的影片，因此需要先安裝Tarvex軟體才能使用！本軟體提供客製化服務，如有需要可以與我們聯繫；另外如果你在使用本軟體時，發現了什麼問題、建議或專案合作，也歡迎您來私訊或留言告訴我們！"},
    {"关于使用外部播放器的说明：\r\n\r\n目前已支持自动外挂字幕播放器有：mpv、VLC、SMPlayer、MPlayer，其它的播放器需要自己研究一下它的命令行参数，手动将它添加到程序目录中的sub.cfg文件里", "About using an external player:\r\n\r\nPlayers that currently support automatic external subtitles: mpv, VLC, SMPlayer, MPlayer. For other players, look up their command-line parameters and add them manually to the sub.cfg file in the program directory.", "關於使用外部播放器的說明：\r\n\r\n目前已支援自動外掛字幕的播放器有：mpv、VLC、SMPlayer、MPlayer，其它播放器需要自己研究其命令列參數，手動將它加入程式目錄中的 sub.cfg 檔案裡"},
    {"可能原因：\r\n1、远程点播服务端程序已退出（请在Tarvex主界面中启动）\r\n2、与远程点播服务器电脑之间的网络不通", "Possible causes:\r\n1. The remote streaming server has exited (start it from the Tarvex main window).\r\n2. There is no network connection to the remote streaming server.", "可能原因：\r\n1、遠端點播伺服器程式已退出（請在Tarvex主介面中啟動）\r\n2、與遠端點播伺服器電腦之間的網路不通"},
    {"%s (剧集: %d / %d 集)", "%s (Episodes: %d / %d)", "%s (劇集: %d / %d 集)"},
    {"%s (系列: %s)", "%s (Series: %s)", "%s (系列: %s)"},
    {"%s(剧集)", "%s (TV Series)", "%s(劇集)"},
    {"播放列表 (%d)", "Playlist (%d)", "播放清單 (%d)"},
    {"播放列表(%d)", "Playlist (%d)", "播放清單(%d)"},
    {"等待中(%d)", "Waiting (%d)", "等待中(%d)"},
    {"共 %d 部", "%d total", "共 %d 部"},
    {"获取到 %d 条影片记录", "Got %d movie records", "取得 %d 筆影片記錄"},
    {"进度：%s", "Progress: %s", "進度：%s"},
    {"口令不正确，请重新输入", "Incorrect passcode, please try again", "密碼不正確，請重新輸入"},
    {"全部任务(%d)", "All Tasks (%d)", "全部工作(%d)"},
    {"下载中(%d)", "Downloading (%d)", "下載中(%d)"},
    {"已成功解锁 %d 部私密影片", "Unlocked %d private movies", "已成功解鎖 %d 部私密影片"},
    {"已完成(%d)", "Completed (%d)", "已完成(%d)"},
    {"音量：%d", "Volume: %d", "音量：%d"},
    {"[影片名称]", "[Movie Title]", "[影片名稱]"},
    {"[影片文件名]", "[Movie File Name]", "[影片檔名]"},
    {"QQ群:", "QQ group:", "QQ群:"},
    {"保存", "Save", "儲存"},
    {"标准", "Normal", "標準"},
    {"播放列表", "Playlist", "播放清單"},
    {"播放已结束", "Playback ended", "播放已結束"},
    {"查看", "View", "檢視"},
    {"此影片文件已下载到本地缓存，可以离线观看！", "This movie has been downloaded to the local cache and can be watched offline!", "此影片檔案已下載到本機快取，可以離線觀看！"},
    {"等待中", "Waiting", "等待中"},
    {"反馈问题:", "Feedback:", "問題回報:"},
    {"方向键 - 上", "Up Arrow", "方向鍵 - 上"},
    {"方向键 - 下", "Down Arrow", "方向鍵 - 下"},
    {"方向键 - 右", "Right Arrow", "方向鍵 - 右"},
    {"方向键 - 左", "Left Arrow", "方向鍵 - 左"},
    {"分类", "Category", "分類"},
    {"关于", "About", "關於"},
    {"官方网站:", "Website:", "官方網站:"},
    {"管理下载任务", "Manage Downloads", "管理下載工作"},
    {"国家", "Country", "國家"},
    {"过滤...", "Filter...", "篩選..."},
    {"回车键", "Enter", "Enter 鍵"},
    {"获取到 0 条影片记录", "Got 0 movie records", "取得 0 筆影片記錄"},
    {"Tarvex - 点播端", "Tarvex Player", "Tarvex - 點播端"},
    {"降低音量", "Volume Down", "降低音量"},
    {"剧情介绍", "Storyline", "劇情介紹"},
    {"开始全部", "Start All", "全部開始"},
    {"空格键", "Space", "空白鍵"},
    {"快进", "Fast Forward", "快轉"},
    {"快退", "Rewind", "倒轉"},
    {"离线数据保存位置：", "Offline data folder:", "離線資料儲存位置："},
    {"离线下载", "Offline Download", "離線下載"},
    {"联系方式：", "Contact:", "聯絡方式："},
    {"列表加载中...", "Loading list...", "清單載入中..."},
    {"内嵌字幕", "Embedded Subtitles", "內嵌字幕"},
    {"排序", "Sort", "排序"},
    {"偏大", "Larger", "偏大"},
    {"偏小", "Smaller", "偏小"},
    {"清除口令", "Clear Passcode", "清除密碼"},
    {"全部清除", "Clear All", "全部清除"},
    {"全部任务", "All Tasks", "全部工作"},
    {"全部停止", "Stop All", "全部停止"},
    {"全屏开关", "Toggle Full Screen", "全螢幕切換"},
    {"全屏影片标题", "Full-Screen Movie Title", "全螢幕影片標題"},
    {"扫二维码加 QQ 好友", "Scan the QR code to add us on QQ", "掃描 QR 碼加 QQ 好友"},
    {"扫二维码加 微信 好友", "Scan the QR code to add us on WeChat", "掃描 QR 碼加 微信 好友"},
    {"删除缓存内容", "Delete Cached Content", "刪除快取內容"},
    {"设置...", "Change...", "設定..."},
    {"升序/降序", "Ascending/Descending", "升冪/降冪"},
    {"声明：", "Disclaimer:", "聲明："},
    {"使用第三方播放器播放视频", "Play videos with a third-party player", "使用第三方播放器播放影片"},
    {"手动添加外挂字幕", "Add External Subtitles Manually", "手動加入外掛字幕"},
    {"搜索", "Search", "搜尋"},
    {"提高音量", "Volume Up", "提高音量"},
    {"退出程序", "Quit", "結束程式"},
    {"微信号:", "WeChat ID:", "微信號:"},
    {"无法播放此影片", "Cannot play this movie", "無法播放此影片"},
    {"下载选项", "Download Options", "下載選項"},
    {"下载中", "Downloading", "下載中"},
    {"信息", "Info", "資訊"},
    {"选择", "Select", "選擇"},
    {"选择...", "Browse...", "選擇..."},
    {"选择全部", "Select All", "全選"},
    {"验证", "Verify", "驗證"},
    {"已完成", "Completed", "已完成"},
    {"音量/进度", "Volume/Progress", "音量/進度"},
    {"应用", "Apply", "套用"},
    {"与远程服务器网络连接出现异常，点播功能将无法正常使用", "The network connection to the remote server has a problem; streaming will not work properly", "與遠端伺服器的網路連線出現異常，點播功能將無法正常使用"},
    {"远程IP：", "Remote IP:", "遠端IP："},
    {"远程端口：", "Remote port:", "遠端連接埠："},
    {"正在加载中...", "Loading, please wait...", "正在載入中..."},
    {"正在使用外部播放器播放此视频", "Playing this video in an external player", "正在使用外部播放器播放此影片"},
    {"指定外部播放器", "Choose External Player", "指定外部播放器"},
    {"自定义播放器", "Custom Player", "自訂播放器"},
    {"视频播放器", "Video Players", "影片播放器"},
    {"字幕尺寸", "Subtitle Size", "字幕大小"},
    {"字幕名称X", "Subtitle Name X", "字幕名稱X"},
    {"最大同时下载数：", "Max simultaneous downloads:", "最大同時下載數："},
    {"最多五个字", "Up to five characters", "最多五個字"},
    {"当前选择的剧集已添加到离线下载任务列表！", "The selected episodes have been added to the offline download list!", "目前選擇的劇集已加入離線下載工作清單！"},
    {"当前选择的系列影片已添加到离线下载任务列表！", "The selected series has been added to the offline download list!", "目前選擇的系列影片已加入離線下載工作清單！"},
    {"当前选择的剧集已添加到离线下载任务列表：新加入 %1 集，重新开始 %2 集", "The selected episodes are on the offline download list: %1 added, %2 restarted", "目前選擇的劇集已加入離線下載工作清單：新加入 %1 集，重新開始 %2 集"},
    {"当前选择的系列影片已添加到离线下载任务列表：新加入 %1 部，重新开始 %2 部", "The selected movies of the series are on the offline download list: %1 added, %2 restarted", "目前選擇的系列影片已加入離線下載工作清單：新加入 %1 部，重新開始 %2 部"},
    {"当前选择的剧集已添加到离线下载任务列表：新加入 %1 集", "%1 episodes added to the offline download list", "目前選擇的劇集已加入離線下載工作清單：新加入 %1 集"},
    {"当前选择的剧集已添加到离线下载任务列表：重新开始 %1 集", "%1 episodes restarted on the offline download list", "目前選擇的劇集已加入離線下載工作清單：重新開始 %1 集"},
    {"当前选择的系列影片已添加到离线下载任务列表：新加入 %1 部", "%1 movies of the series added to the offline download list", "目前選擇的系列影片已加入離線下載工作清單：新加入 %1 部"},
    {"当前选择的系列影片已添加到离线下载任务列表：重新开始 %1 部", "%1 movies of the series restarted on the offline download list", "目前選擇的系列影片已加入離線下載工作清單：重新開始 %1 部"},
    {"；%1 集已在下载队列中，保持不变", "; %1 episodes already in the download queue, left as they are", "；%1 集已在下載佇列中，保持不變"},
    {"；%1 部已在下载队列中，保持不变", "; %1 movies already in the download queue, left as they are", "；%1 部已在下載佇列中，保持不變"},
    {"当前选择的剧集都已在下载队列中", "The selected episodes are all in the download queue already", "目前選擇的劇集都已在下載佇列中"},
    {"当前选择的系列影片都已在下载队列中", "The selected movies of the series are all in the download queue already", "目前選擇的系列影片都已在下載佇列中"},
    {"还未解锁任何私密影片", "No private movies unlocked yet", "尚未解鎖任何私密影片"},
    {"选择要下载的剧集", "Select episodes to download", "選擇要下載的劇集"},
    {"播放时出现异常：", "Playback error: ", "播放時發生異常："},
    {"从缓存中读取失败，无法离线播放此影片！", "Failed to read from cache; cannot play this movie offline!", "從快取讀取失敗，無法離線播放此影片！"},
    {"当前影片已存在离线下载队列！", "This movie is already in the offline download queue!", "目前影片已存在離線下載佇列！"},
    {"当前影片已添加到离线下载任务列表！", "This movie has been added to the offline download list!", "目前影片已加入離線下載工作清單！"},
    {"点击这里加载更多影片条目...", "Click here to load more movies...", "點擊這裡載入更多影片項目..."},
    {"电视剧", "TV Series", "電視劇"},
    {"获取影片列表信息出错: ", "Failed to get movie list: ", "取得影片列表資訊出錯: "},
    {"请输入电影名称进行搜索", "Enter a movie name to search", "請輸入電影名稱進行搜尋"},
    {"Tarvex-点播端", "Tarvex Player", "Tarvex-點播端"},
    {"Tarvex-点播端 (已进入离线模式)", "Tarvex Player (Offline Mode)", "Tarvex-點播端 (已進入離線模式)"},
    {"进入离线模式", "Enter Offline Mode", "進入離線模式"},
    {"离线下载出错：", "Offline download error: ", "離線下載出錯："},
    {"切换在线模式", "Switch to Online Mode", "切換線上模式"},
    {"请点击播放列表中的条目开始播放", "Click an item in the playlist to start playback", "請點擊播放清單中的項目開始播放"},
    {"未评分", "No rating", "未評分"},
    {"文件不存在，无法打开！", "File does not exist and cannot be opened!", "檔案不存在，無法開啟！"},
    {"无法播放此影片！", "Cannot play this movie!", "無法播放此影片！"},
    {"下载失败, 无法获取此影片源文件信息！", "Download failed: cannot get the movie source file info!", "下載失敗，無法取得此影片來源檔案資訊！"},
    {"正在加载更多影片条目，请稍后...", "Loading more movies, please wait...", "正在載入更多影片項目，請稍候..."},
    {"正在测试网络连接...", "Testing connection...", "正在測試網路連線..."},
    {"网络连接正常", "Connected", "網路連線正常"},
    {"网络连接出错", "Connection error", "網路連線出錯"},
    {"需要填入远程IP地址！", "Please enter the remote IP address!", "請填入遠端IP位址！"},
    {"需要填入远程端口号！", "Please enter the remote port!", "請填入遠端連接埠！"},
    {"远程端口格式不正确！", "Invalid remote port format!", "遠端連接埠格式不正確！"},
    {"必须设置远程IP和端口才能使用点播功能！", "You must set the remote IP and port to use streaming!", "必須設定遠端IP與連接埠才能使用點播功能！"},
    {"选项设置已被修改，是否需要保存？", "Settings have been modified. Save them?", "選項設定已被修改，是否要儲存？"},
    // The detail pages and their player.
    {"全屏/返回", "Full Screen/Back", "全螢幕/返回"},
    {"该影片已为您下载缓存到本地设备，要直接观看吗？", "This movie has been downloaded to this device. Watch the local copy?", "該影片已為您下載快取到本機裝置，要直接觀看嗎？"},
    {"确认要将已下载到本地的缓存文件删除？", "Delete the downloaded local copy?", "確認要將已下載到本機的快取檔案刪除？"},
    {"删除缓存文件出错：", "Could not delete the local copy: ", "刪除快取檔案出錯："},
    {"字幕文件转换失败：%s", "Could not convert the subtitle file: %s", "字幕檔案轉換失敗：%s"},
    {"无法读取网盘的软链接文件：%s", "Cannot read the link file: %s", "無法讀取網盤的軟連結檔案：%s"},
    {"在网盘的软链接 %s 文件中未找到有效的视频链接！", "No valid video link found in the link file %s!", "在網盤的軟連結 %s 檔案中未找到有效的影片連結！"},
    {"无法读取外部播放器配置文件：%s", "Cannot read the external player table: %s", "無法讀取外部播放器設定檔：%s"},
    {"外部播放器无法使用：%s", "The external player cannot be used: %s", "外部播放器無法使用：%s"},
    {"无法启动外部播放器：%s", "Cannot start the external player: %s", "無法啟動外部播放器：%s"},
    {"打开影片失败：%s", "Could not open the movie: %s", "開啟影片失敗：%s"},
    {"字幕无法显示，影片将继续播放（不显示字幕）", "The subtitle cannot be shown; the movie goes on without it", "字幕無法顯示，影片將繼續播放（不顯示字幕）"},
    {"服务器停止发送影片数据，已有 %d 秒没有收到数据", "The server stopped sending the movie: no data for %d s", "伺服器停止傳送影片資料，已有 %d 秒沒有收到資料"},
    {"与媒体服务器的连接中断，影片未能播放完", "The connection to the media server was lost before the movie ended", "與媒體伺服器的連線中斷，影片未能播放完"},
    {"读取影片文件时出错，影片未能播放完", "The movie file could not be read to its end", "讀取影片檔案時出錯，影片未能播放完"},
    {"媒体服务器拒绝了影片的请求（HTTP %s），影片未能播放完", "The media server refused the request for the movie (HTTP %s) before it ended", "媒體伺服器拒絕了影片的請求（HTTP %s），影片未能播放完"},
    {"媒体服务器拒绝了影片的请求，影片未能播放完", "The media server refused the request for the movie before it ended", "媒體伺服器拒絕了影片的請求，影片未能播放完"},
    {"媒体服务器把影片的请求转到了另一台服务器，为安全起见没有跟随", "The media server sent the request for the movie on to another server, which is not followed for safety", "媒體伺服器把影片的請求轉到了另一台伺服器，為安全起見沒有跟隨"},
    {"媒体服务器发来的不是所请求位置的影片数据，影片未能播放完", "The media server sent the movie from another place than the one asked for, before it ended", "媒體伺服器傳來的不是所請求位置的影片資料，影片未能播放完"},
    {"媒体服务器不支持按范围读取（Range），无法播放此影片文件", "The media server does not serve byte ranges (Range), which this movie file needs", "媒體伺服器不支援按範圍讀取（Range），無法播放此影片檔案"},
    {"媒体服务器不支持按范围读取（Range），此影片无法跳转", "The media server does not serve byte ranges (Range), so you cannot skip within this movie", "媒體伺服器不支援按範圍讀取（Range），此影片無法跳轉"},
    {"未指定外部播放器，继续使用内置播放器", "No external player was chosen; the built-in player stays in use", "未指定外部播放器，繼續使用內建播放器"},
    {"所选的播放器不是可执行文件，继续使用内置播放器", "The chosen player is not an executable file; the built-in player stays in use", "所選的播放器不是可執行檔，繼續使用內建播放器"},
    {"设置未能保存，本次更改只在程序运行期间有效：%1", "The settings could not be saved; this change lasts only until the program ends: %1", "設定未能儲存，本次變更只在程式執行期間有效：%1"},
    {"设置文件无法读取，已恢复为默认设置。原来的文件已保存为 %1", "The settings file could not be read, so the settings were reset to their defaults. The file was kept as %1", "設定檔無法讀取，已恢復為預設設定。原來的檔案已儲存為 %1"},
    {"设置文件无法读取，已恢复为默认设置，保留了服务器地址 %1。原来的文件已保存为 %2", "The settings file could not be read, so the settings were reset to their defaults; the server address %1 was kept. The file was kept as %2", "設定檔無法讀取，已恢復為預設設定，保留了伺服器位址 %1。原來的檔案已儲存為 %2"},
    // The download page.
    {"最大同时下载数必须是 1 到 10 之间的整数！", "The number of simultaneous downloads must be a whole number from 1 to 10!", "最大同時下載數必須是 1 到 10 之間的整數！"},
    {"已下载的影片仍留在原来的位置；新的下载将保存到：%1", "Movies already downloaded stay where they are; new downloads will be saved to: %1", "已下載的影片仍留在原來的位置；新的下載將儲存到：%1"},
    {"例：3", "e.g. 3", "例：3"},
    {"是否要将已下载到本地的文件一起删除？", "Delete the downloaded local files as well?", "是否要將已下載到本機的檔案一起刪除？"},
    {"清除全部下载记录，是否要将已下载到本地的文件一起删除？", "Clear all download records. Delete the downloaded local files as well?", "清除全部下載記錄，是否要將已下載到本機的檔案一起刪除？"},
    {"下载出错：%s 目标任务ID: %d", "Download error: %s (task ID: %d)", "下載出錯：%s 目標工作ID: %d"},
    {"离线数据保存位置", "Offline data folder", "離線資料儲存位置"},
    {"%s天%s", "%sd %s", "%s天%s"},
    {"影片编号不能用作文件夹名称，已拒绝下载：\"%1\"", "The movie's id cannot be used as a folder name; the download was refused: \"%1\"", "影片編號不能用作資料夾名稱，已拒絕下載：\"%1\""},
    {"影片的分组编号不能用作文件夹名称，已拒绝下载：\"%1\"", "The movie's group id cannot be used as a folder name; the download was refused: \"%1\"", "影片的分組編號不能用作資料夾名稱，已拒絕下載：\"%1\""},
    {"影片文件名不能用作本地文件名，已拒绝下载：\"%1\"", "The movie's file name cannot be used as a local file name; the download was refused: \"%1\"", "影片檔名不能用作本機檔名，已拒絕下載：\"%1\""},
    {"无法创建下载文件夹：%1", "Cannot create the download folder: %1", "無法建立下載資料夾：%1"},
    // Deleting a downloaded movie's files.
    {"“%1”不是这部影片自己的文件夹", "\"%1\" is not this movie's own folder", "「%1」不是這部影片自己的資料夾"},
    {"文件夹“%1”里还有不属于这部影片的内容：%2", "The folder \"%1\" also holds things that are not this movie's: %2", "資料夾「%1」裡還有不屬於這部影片的內容：%2"},
    {"无法删除文件夹“%1”：%2", "Cannot delete the folder \"%1\": %2", "無法刪除資料夾「%1」：%2"},
    {"这部影片的文件没有删除，请手动删除。%1", "This movie's files were not deleted; please delete them yourself. %1", "這部影片的檔案沒有刪除，請手動刪除。%1"},
    {"这部影片的文件没有删除，下载记录已保留。%1", "This movie's files were not deleted and its download record was kept. %1", "這部影片的檔案沒有刪除，下載記錄已保留。%1"},
    {"%1 部影片的文件没有删除，下载记录已保留。%2", "The files of %1 movies were not deleted and their download records were kept. %2", "%1 部影片的檔案沒有刪除，下載記錄已保留。%2"},
    {"离线下载列表已损坏，已重置为空列表；已下载的影片文件仍保留在下载文件夹中", "The offline download list was damaged and has been reset to an empty list; the downloaded movie files are still in the download folder", "離線下載清單已損壞，已重設為空清單；已下載的影片檔案仍保留在下載資料夾中"},
    {"无法读取本机的离线影片数据，详情已写入日志。", "The offline movie data on this device could not be read; the details are in the log.", "無法讀取本機的離線影片資料，詳情已寫入記錄檔。"},
    {"发生了意外的错误，详情已写入日志。", "An unexpected error occurred; the details are in the log.", "發生了意外的錯誤，詳情已寫入記錄檔。"},
    {"是", "Yes", "是"},
    {"否", "No", "否"},
    // Reasons of failures (uFailureReason) and the passcode prompt.
    {"磁盘空间已满，请清理磁盘空间后重试。", "The disk is full; free some disk space and try again.", "磁碟空間已滿，請清理磁碟空間後重試。"},
    {"本机的数据文件夹已满，请清理磁盘空间后重试。", "The data folder on this device is full; free some disk space and try again.", "本機存放資料的資料夾已滿，請清理磁碟空間後重試。"},
    {"本机的数据文件夹 %1 无法写入：设置、离线下载记录、海报和日志都无法保存。", "The data folder on this device, %1, cannot be written to: settings, offline downloads, posters and the log cannot be saved.", "本機存放資料的資料夾 %1 無法寫入：設定、離線下載記錄、海報和記錄檔都無法儲存。"},
    {"发生了意外的错误。", "An unexpected error occurred.", "發生了意外的錯誤。"},
    {"无法读取本机的离线影片数据。", "The offline movie data on this device could not be read.", "無法讀取本機的離線影片資料。"},
    // download page: sizes below 1 KB, the rows' tool tips and a failed row's reason
    {"%1 Byte", "%1 bytes", "%1 Byte"},
    {"开始下载", "Start the download", "開始下載"},
    {"停止下载", "Stop the download", "停止下載"},
    {"下载已完成", "The download is complete", "下載已完成"},
    {"正在准备下载…", "Preparing the download…", "正在準備下載…"},
    {"下载失败：%s", "The download failed: %s", "下載失敗：%s"},
    {"点击重新下载", "Click to download it again", "點擊重新下載"},
    {"打开所在文件夹", "Open its folder", "開啟所在資料夾"},
    {"删除下载任务", "Delete this download", "刪除下載工作"},
    {"下载文件夹所在的磁盘已满，请清理磁盘空间后重试。", "The disk of the download folder is full; free some disk space and try again.", "下載資料夾所在的磁碟已滿，請清理磁碟空間後重試。"},
    {"请输入口令，例如：av", "Enter the passcode, e.g. av", "請輸入密碼，例如：av"},
    // Texts that stayed Simplified Chinese in English and Traditional Chinese: the start
    // question, the download task's failures, tool tips and placeholders, the subtitle
    // filter's warning, the play request's failure and the detail page's info line.
    {"当前无法连接上远程点播服务器，是否要进入离线模式？", "The remote streaming server cannot be reached now. Switch to offline mode?", "目前無法連線到遠端點播伺服器，是否要進入離線模式？"},
    {"证书验证失败", "The server's certificate could not be verified", "憑證驗證失敗"},
    {"服务不可用", "The service is not available", "服務無法使用"},
    {"访问被拒绝", "Access was denied", "存取被拒"},
    {"资源不存在", "The file is not on the server", "資源不存在"},
    {"服务端错误", "The server had an error", "伺服器端錯誤"},
    {"获取目标URL文件大小失败！", "Could not get the size of the file to download!", "取得目標URL檔案大小失敗！"},
    {"保存位置不在下载文件夹内，已拒绝：%1", "The save location is outside the download folder and was refused: %1", "儲存位置不在下載資料夾內，已拒絕：%1"},
    {"服务器发送的数据超过了文件的大小（%1 字节），下载已中止", "The server sent more data than the file's size (%1 bytes); the download was stopped", "伺服器傳送的資料超過了檔案的大小（%1 位元組），下載已中止"},
    {"服务器返回的数据范围与请求不符：%1", "The server sent a range of data other than the one asked for: %1", "伺服器傳回的資料範圍與請求不符：%1"},
    {"%1 秒内没有收到任何数据，下载已中止", "No data came for %1 s; the download was stopped", "%1 秒內沒有收到任何資料，下載已中止"},
    {"下载的文件不完整：收到 %1 字节，应为 %2 字节", "The downloaded file is incomplete: %1 bytes received of %2", "下載的檔案不完整：收到 %1 位元組，應為 %2 位元組"},
    {"下载出错：%s", "Download error: %s", "下載出錯：%s"},
    {"退出选项设置", "Close the settings", "退出選項設定"},
    {"保存选项设置", "Save the settings", "儲存選項設定"},
    {"默认端口：5280,5281", "Default ports: 5280,5281", "預設連接埠：5280,5281"},
    {"刷新", "Refresh", "重新整理"},
    {"字幕文件的类型不受支持，不加载字幕：%1", "The subtitle file's type is not supported; no subtitle is loaded: %1", "字幕檔案的類型不受支援，不載入字幕：%1"},
    {"向服务器 [%s] 请求播放此影片失败！", "The server [%s] could not be asked to play this movie!", "向伺服器 [%s] 請求播放此影片失敗！"},
    {"加入时间：", "Added: ", "加入時間："},
    // download page: a folder the system opener could not open
    {"无法打开文件夹：%1", "The folder could not be opened: %1", "無法開啟資料夾：%1"},
};

} // namespace

namespace uMultiLang_DictExt {

// Counts insert operations, not distinct keys: the five retranslation rows plus every row of Rows,
// so N rows give 5 + N. If a retranslation key also stood in Rows, the dictionary would grow by
// one less than this.
int EnglishCount() { return int(std::size(EnglishRetranslations) + std::size(Rows)); }
// Counts Rows alone. The retranslations have no Traditional text, so a Traditional dictionary
// keeps whatever the main table gave for those keys.
int TraditionalCount() { return int(std::size(Rows)); }

// The order of the two loops decides which text wins for a repeated key, because QHash::insert
// replaces the value already stored under that key.
void FillEnglish(QHash<QString, QString>& Dict)
{
    // Retranslations go in first. They replace the main table's English only when the main table
    // was filled into Dict before this call; if this ran first, the main table's later inserts
    // would overwrite them.
    for (const auto& r : EnglishRetranslations) Dict.insert(QString::fromUtf8(r.Key), QString::fromUtf8(r.English));
    // Rows come second, so a row sharing a key with a retranslation would take precedence over it.
    // Within Rows, a later repeat of a key replaces the earlier one.
    for (const TDictRow& r : Rows) Dict.insert(QString::fromUtf8(r.Key), QString::fromUtf8(r.English));
}

// Fills only from Rows, so the Traditional dictionary gains exactly the keys that Keys() lists.
// Keys that only the main table or the retranslations know keep their earlier value, or stay
// absent.
void FillTraditional(QHash<QString, QString>& Dict)
{
    // Each call converts every literal again. Calling it twice into the same dictionary repeats
    // the work but leaves the content the same, since every key is simply replaced by an equal
    // value.
    for (const TDictRow& r : Rows) Dict.insert(QString::fromUtf8(r.Key), QString::fromUtf8(r.Traditional));
}

// Its rows belong in the dictionary that TranslateCount reads only when the count is one. Inserted
// into the main English dictionary, they would make "%1 episodes" read "%1 episode" for every
// count.
void FillEnglishSingular(QHash<QString, QString>& Dict)
{
    // Each key here also has a row in Rows, so other counts and other languages still translate.
    // Example: for a count of 1, the key ending in "新加入 %1 集" finds "%1 episode added to the
    // offline download list", and .arg(1) gives "1 episode added…". For 3, it falls back to the
    // Rows text, giving "3 episodes added…".
    for (const auto& r : EnglishSingulars) Dict.insert(QString::fromUtf8(r.Key), QString::fromUtf8(r.English));
}

// Lists only the keys of Rows. The retranslation keys are left out because they belong to the main
// table.
QStringList Keys()
{
    // Built anew on each call from the literals; the caller owns the returned list.
    QStringList keys;
    // TraditionalCount is the number of rows, so the list does not grow its storage while it is
    // filled.
    keys.reserve(TraditionalCount());
    // Array order is kept, so a key written twice in Rows would appear twice here, although the
    // filled dictionary holds it once.
    for (const TDictRow& r : Rows) keys << QString::fromUtf8(r.Key);
    return keys;
}

} // namespace uMultiLang_DictExt
