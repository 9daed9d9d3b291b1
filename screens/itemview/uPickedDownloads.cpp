/*
 * Turns picked tiles into download records and stores them, sorting each into added, restarted,
 * queued or already downloaded. AddPickedDownloads builds the records and passes them to
 * AddDownloads. AddDownloads checks the in-memory task table, writes the rest through the store,
 * and then updates the task table by each outcome. PickedAddText turns the counts into the toast
 * text.
 */
#include "uPickedDownloads.h"

#include "uDownloadTaskLib.h"
#include "uMultiLang.h"
#include "uQLog.h"
#include "uSQLiteManager.h"

#include <QSet>

#include <exception>

namespace {

// A record of this run whose download is under way, or about to be.
bool Queued(const TMovieRecord& rec)
{
    // Only these three statuses count. Any other status, such as dsError or dsCreate, lets the
    // record be stored again.
    return rec.Status == dsWaiting || rec.Status == dsDownloading || rec.Status == dsWorking;
}

} // namespace

namespace {

// A failure while storing; one that comes because the program closes has failed no one.
TPickedAdd Failed(const std::exception& e, const std::function<bool()>& stop)
{
    TPickedAdd r;
    // The stop check decides the kind of result: an exception raised while closing reports Stopped
    // with no error text.
    if (stop && stop())
        r.Stopped = true;
    else
        r.Error = QString::fromUtf8(e.what());
    return r;
}

} // namespace

TPickedAdd AddPickedDownloads(TSQLiteDBManager* store, const std::vector<TVqCheckItem>& items,
                              const TPickedRecordMaker& makeRecord, const std::function<bool()>& stop)
{
    std::vector<TMovieRecord> records;
    records.reserve(items.size());
    try {
        for (const TVqCheckItem& item : items) {
            if (stop && stop()) {
                TPickedAdd r;
                r.Stopped = true;
                return r;
            }
            TMovieRecord rec = makeRecord(item);
            if (rec.PID.isEmpty()) {
                // Without an id the record would have no folder of its own.
                PostLogFmt(llWarning, "离线下载：第 %d 项没有文件编号，已跳过", item.Tag + 1);
                continue;
            }
            records.push_back(std::move(rec));
        }
    } catch (const std::exception& e) {
        // A throw from makeRecord is reported through Failed before anything has been stored.
        return Failed(e, stop);
    }
    return AddDownloads(store, records, stop);
}

TPickedAdd AddDownloads(TSQLiteDBManager* store, const std::vector<TMovieRecord>& records,
                        const std::function<bool()>& stop)
{
    TPickedAdd r;
    if (!store) {
        r.Error = QStringLiteral("no offline store");
        return r;
    }
    std::vector<TMovieRecord> toStore;
    toStore.reserve(records.size());
    QSet<QString> seen;
    try {
        for (const TMovieRecord& rec : records) {
            // Only the first record for a PID is considered; later repeats are dropped without
            // being counted.
            if (seen.contains(rec.PID)) continue;
            seen.insert(rec.PID);
            TMovieRecord current;
            if (DownloadTasks.TryGetValue(rec.PID, current) && Queued(current)) {
                ++r.Queued;
                continue;
            }
            toStore.push_back(rec);
        }
        std::vector<TSQLiteDBManager::TAddOutcome> outcomes;
        // The failure reasons are read before the add, so the Kept branch knows which PIDs have a
        // stored reason to clear.
        const QHash<QString, QString> failures = store->DownloadFailures();
        // On stop, the Queued count gathered above is still returned along with Stopped.
        if (!store->AddDownloadRecords(toStore, outcomes, stop)) {
            r.Stopped = true;
            return r;
        }
        // outcomes[i] is read for each record in toStore, which relies on one outcome per record
        // in the same order.
        for (size_t i = 0; i < toStore.size(); ++i) {
            switch (outcomes[i]) {
            case TSQLiteDBManager::TAddOutcome::Added: {
                ++r.Added;
                // A record of this run for the id (a download whose file has gone since)
                // gives way to the new row.
                TMovieRecord stale;
                if (DownloadTasks.TryGetValue(toStore[i].PID, stale) && !Queued(stale)) {
                    // The old task leaves the download manager only when it has a positive task id
                    // and a manager exists.
                    if (stale.TaskID > 0 && DownloadManager) DownloadManager->RemoveDownload(stale.TaskID);
                    DownloadTasks.Remove(toStore[i].PID);
                }
                break;
            }
            case TSQLiteDBManager::TAddOutcome::Kept: {
                ++r.Restarted;
                // Picked again, a failed download is the user's new start: it no longer
                // waits failed for the start button (in this run or the next).
                const QString& pid = toStore[i].PID;
                DownloadTasks.Update(pid, [](TMovieRecord& x) {
                    // Only a failed record is reset to dsCreate and has its message cleared.
                    // Stopped or never-started records keep their status.
                    if (x.Status != dsError) return;
                    x.Status = dsCreate;
                    x.ErrorMsg.clear();
                });
                if (failures.contains(pid)) store->SetDownloadFailure(pid, QString());
                break;
            }
            case TSQLiteDBManager::TAddOutcome::Downloaded: ++r.Downloaded; break;
            }
        }
    } catch (const std::exception& e) {
        return Failed(e, stop);
    }
    return r;
}

QString PickedAddText(const TPickedAdd& result, bool series)
{
    if (result.ForDownloadPage()) {
        // Only the counts that are not zero are named.
        QString text;
        // When both counts are above zero, one sentence names both. Otherwise TranslateCount picks
        // the form for the single count; for example, Added 3 and Restarted 0 give the new-only
        // text with 3.
        if (result.Added > 0 && result.Restarted > 0)
            text = TranslateText(series ? QStringLiteral("当前选择的系列影片已添加到离线下载任务列表：新加入 %1 部，重新开始 %2 部")
                                        : QStringLiteral("当前选择的剧集已添加到离线下载任务列表：新加入 %1 集，重新开始 %2 集"))
                       .arg(result.Added)
                       .arg(result.Restarted);
        else if (result.Added > 0)
            text = TranslateCount(series ? QStringLiteral("当前选择的系列影片已添加到离线下载任务列表：新加入 %1 部")
                                         : QStringLiteral("当前选择的剧集已添加到离线下载任务列表：新加入 %1 集"),
                                  result.Added)
                       .arg(result.Added);
        else
            text = TranslateCount(series ? QStringLiteral("当前选择的系列影片已添加到离线下载任务列表：重新开始 %1 部")
                                         : QStringLiteral("当前选择的剧集已添加到离线下载任务列表：重新开始 %1 集"),
                                  result.Restarted)
                       .arg(result.Restarted);
        if (result.Queued > 0)
            text += TranslateCount(series ? QStringLiteral("；%1 部已在下载队列中，保持不变")
                                          : QStringLiteral("；%1 集已在下载队列中，保持不变"),
                                   result.Queued)
                        .arg(result.Queued);
        return text;
    }
    // Reached only when nothing was added or restarted. Any queued pick gives the all-queued text;
    // only downloaded picks give empty text.
    if (result.Queued > 0)
        return TranslateText(series ? QStringLiteral("当前选择的系列影片都已在下载队列中")
                                    : QStringLiteral("当前选择的剧集都已在下载队列中"));
    return QString();
}
