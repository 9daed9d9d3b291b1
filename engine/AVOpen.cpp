#include "AVOpen.h"

#include "AVAudio.h"
#include "AVClock.h"
#include "AVDecoder.h"
#include "AVFilters.h"
#include "AVReadThread.h"
#include "AVInputWatch.h"
#include "AVView.h"
#include "cruntime.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

// True when `key` is an option of some input protocol but not of the one that opens
// `url`: such an option (for example "icy" of http) only applies to other inputs.
bool IsOptionOfOtherProtocol(const char* key, const char* url)
{
    const char* used = avlib::avio_find_protocol_name(url);
    auto hasOption = [key](const char* proto) {
        const AVClass* cls = proto ? avlib::avio_protocol_get_class(proto) : nullptr;
        return cls && avlib::av_opt_find(&cls, key, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
    };
    if (used && hasOption(used)) return false;
    void* opaque = nullptr;
    while (const char* name = avlib::avio_enum_protocols(&opaque, 0))
        if (hasOption(name)) return true;
    return false;
}

struct TStreamInfoOpts {
    AVDictionary** opts = nullptr;
    unsigned n = 0;
    ~TStreamInfoOpts()
    {
        if (!opts) return;
        for (unsigned i = 0; i < n; ++i) avlib::av_dict_free(&opts[i]);
        avlib::av_freep(&opts);
    }
};

// An input can be sought when it is read from a file or through a connection that
// serves byte ranges, or when its demuxer fetches its media itself (playlists).
bool InputCanSeek(const AVFormatContext* ic)
{
    if (!ic->pb || (ic->pb->seekable & AVIO_SEEKABLE_NORMAL)) return true;
    const char* name = ic->iformat ? ic->iformat->name : "";
    return !std::strcmp(name, "hls") || !std::strcmp(name, "dash");
}

[[noreturn]] void ThrowNeedsRanges(TAVPlayerEngine* player, int err)
{
    player->FInputFault.store(TAVInputFault::NeedsRanges);
    throw EAVError(QStringLiteral("The server does not serve byte ranges, which this file needs to be read (%1)")
                       .arg(QString::fromStdString(av_error_text(err))));
}

// An input read straight through (a server that ignores byte ranges) must let its demuxer
// read on from where probing left it. A file whose index lies behind its pictures (an MP4
// whose index was not moved to the front) has to go back for them, which such a server
// cannot serve: its first packet fails, and so does the open. The packet read is kept for
// the read thread.
void ReadFirstPacket(TAVPlayerEngine* player)
{
    AVPacket* pkt = avlib::av_packet_alloc();
    if (!pkt) throw EAVError("Fail to alloc memory");
    const int ret = avlib::av_read_frame(player->FIc, pkt);
    if (ret >= 0) {
        player->FFirstPacket = pkt;
        return;
    }
    avlib::av_packet_free(&pkt);
    if (ret == AVERROR_EOF || player->FTimeouted.load() || player->FAbortRequest.load()) return;
    ThrowNeedsRanges(player, ret);
}

bool IsHttpUrl(const char* url)
{
    const char* protocol = avlib::avio_find_protocol_name(url);
    return protocol && (!std::strcmp(protocol, "http") || !std::strcmp(protocol, "https"));
}

// Whether a server keeps the byte ranges it is asked for: the bytes it sends for a range
// that starts inside the file's first pages must be those found there when the file is
// read from its first byte, and the reply must start where it was asked to. A server that
// answers a range with the file from its start (or from another place) is trusted with none: the movie is read straight through, as
// from a server without ranges. True when it cannot be told (a short file, a failed or
// refused request: a failure is met, and reported, when the movie is read).
bool ServerKeepsRanges(TAVPlayerEngine* player, const char* url, AVDictionary* format_opts)
{
    constexpr int kProbeAt = 4096;
    constexpr int kProbeBytes = 4096;
    auto readAt = [&](int64_t offset, uint8_t* buf, int n, bool* seekable) {
        AVDictionary* opts = nullptr;
        avlib::av_dict_copy(&opts, format_opts, 0);
        if (offset > 0) avlib::av_dict_set_int(&opts, "offset", offset, 0);
        AVIOInterruptCB cb{interrupt_callback, player};
        AVIOContext* io = nullptr;
        int ret = avlib::avio_open2(&io, url, AVIO_FLAG_READ, &cb, &opts);
        avlib::av_dict_free(&opts);
        if (ret < 0) return ret;
        if (seekable) *seekable = io->seekable & AVIO_SEEKABLE_NORMAL;
        ret = avlib::avio_read(io, buf, n);
        avlib::avio_closep(&io);
        return ret;
    };
    std::vector<uint8_t> head(kProbeAt + kProbeBytes), at(kProbeBytes);
    bool saysRanges = false;
    if (readAt(0, head.data(), int(head.size()), &saysRanges) < int(head.size()) || !saysRanges) return true;
    const int got = readAt(kProbeAt, at.data(), kProbeBytes, nullptr);
    if (got == kProbeBytes) return std::memcmp(head.data() + kProbeAt, at.data(), kProbeBytes) == 0;
    // FFmpeg's http fails the open of a reply that does not start where it was asked to
    // (a 200 with the whole file, or another range) with this error.
    return got != AVERROR(EPERM);
}

// Options of a movie read over HTTP: a connection that the server closes or resets before
// the end (e.g. one left idle while paused) is opened again at the place reached, at once,
// then after 1 s, 3 s more ... while the waits add up to half of Timeout at most; when
// those fail, the read fails (within Timeout, as a lost connection rather than a stall).
// A server that does not keep byte ranges is read straight through (false).
bool SetHttpOptions(TAVPlayerEngine* player, const char* url, AVDictionary** format_opts)
{
    // FFmpeg's http waits 0 s before the first attempt, then 1 + 2 x the last wait, and
    // gives up before a wait longer than reconnect_delay_max.
    int lastWait = 0, waited = 0;
    while (waited + 1 + 2 * lastWait <= player->FTimeout.load() / 2) {
        lastWait = 1 + 2 * lastWait;
        waited += lastWait;
    }
    avlib::av_dict_set(format_opts, "reconnect", "1", AV_DICT_DONT_OVERWRITE);
    avlib::av_dict_set_int(format_opts, "reconnect_delay_max", lastWait, AV_DICT_DONT_OVERWRITE);
    if (ServerKeepsRanges(player, url, *format_opts)) return true;
    avlib::av_log(nullptr, AV_LOG_WARNING,
                  "%s: the server answers a byte range with data from another place; the movie is read straight through\n",
                  url);
    avlib::av_dict_set(format_opts, "seekable", "0", 0);
    return false;
}

} // namespace

int selected_stream_number(const std::vector<int>& list, int position)
{
    if (position < 0 || position >= static_cast<int>(list.size())) return -1;
    return list[position];
}

void create_packet_queues(TAVPlayerEngine* player)
{
    player->FVideoQ = std::make_unique<TAVPacketQueue>(player->FEofPkt);
    player->FAudioQ = std::make_unique<TAVPacketQueue>(player->FEofPkt);
    player->FSubtitleQ = std::make_unique<TAVPacketQueue>(player->FEofPkt);
}

void copy_metadata(TAVPlayerEngine* /*player*/, AVDictionary* dict, QStringList& out)
{
    if (!dict) return;
    const AVDictionaryEntry* e = nullptr;
    while ((e = avlib::av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
        out << QStringLiteral("%1=%2").arg(QString::fromUtf8(e->key), QString::fromUtf8(e->value));
}

void collect_metadata(TAVPlayerEngine* player)
{
    QStringList lines;
    if (player->FIc) copy_metadata(player, player->FIc->metadata, lines);
    for (AVStream* st : {player->FVideoStream.load(), player->FAudioStream.load(), player->FSubtitleStream.load()})
        if (st) copy_metadata(player, st->metadata, lines);
    std::lock_guard<std::mutex> lk(player->FMetadatasMutex);
    player->FMetadatas = lines;
}

void abort_packet_queues(TAVPlayerEngine* player)
{
    if (player->FVideoQ) player->FVideoQ->Abort();
    if (player->FAudioQ) player->FAudioQ->Abort();
    if (player->FSubtitleQ) player->FSubtitleQ->Abort();
}

void close_video_component(TAVPlayerEngine* player, bool forget_index) noexcept
{
    try {
        if (!player->FVideoStream.load()) return;
        if (player->viddec && player->pictq) player->viddec->abort(*player->pictq);
        player->FVideoCodecCtx = nullptr;
        player->viddec.reset(); // frees the codec context
        player->FGraphWidth.store(0);
        player->FGraphHeight.store(0);
        player->FVideoStream.store(nullptr);
        if (forget_index) player->FVideoStreamIndex.store(-1);
    } catch (...) {
    }
}

void close_audio_component(TAVPlayerEngine* player, bool forget_index) noexcept
{
    try {
        AVStream* st = player->FAudioStream.load();
        if (!st) return;
        if (player->auddec && player->sampq) player->auddec->abort(*player->sampq);
        close_audio_output(player);
        player->FAudioCodecCtx = nullptr;
        player->auddec.reset();
        st->discard = AVDISCARD_ALL;
        player->FAudioStream.store(nullptr);
        if (forget_index) player->FAudioStreamIndex.store(-1);
    } catch (...) {
    }
}

void close_subtitle_component(TAVPlayerEngine* player, bool forget_index) noexcept
{
    try {
        AVStream* st = player->FSubtitleStream.load();
        if (!st) return;
        if (player->subpq) {
            // The refresh thread drops the queued subtitles (it alone moves that queue).
            player->subpq->request_flush();
            if (!player->FRefreshThread || player->FRefreshThread->Finished()) player->subpq->apply_pending_flush();
        }
        if (player->subdec && player->subpq) player->subdec->abort(*player->subpq);
        player->FSubtitleCodecCtx = nullptr;
        player->subdec.reset();
        player->FSubtitleThread = nullptr;
        st->discard = AVDISCARD_ALL;
        player->FSubtitleStream.store(nullptr);
        if (forget_index) player->FSubtitleStreamIndex.store(-1);
    } catch (...) {
    }
}

static void drop_stream(std::vector<int>& list, std::atomic<int>& position, std::atomic<AVStream*>& stream)
{
    const int pos = position.load();
    if (pos >= 0 && pos < static_cast<int>(list.size())) list.erase(list.begin() + pos);
    position.store(-1);
    stream.store(nullptr);
}

void drop_video_stream(TAVPlayerEngine* player)
{
    drop_stream(player->FVideoIdxList, player->FVideoStreamIndex, player->FVideoStream);
}

void drop_audio_stream(TAVPlayerEngine* player)
{
    drop_stream(player->FAudioIdxList, player->FAudioStreamIndex, player->FAudioStream);
}

void drop_subtitle_stream(TAVPlayerEngine* player)
{
    drop_stream(player->FSubtitleIdxList, player->FSubtitleStreamIndex, player->FSubtitleStream);
}

void compute_play_range(TAVPlayerEngine* player)
{
    const int64_t st = player->FStartTime.load();
    const int64_t et = player->FEndTime.load();
    const int64_t duration = player->FIc ? player->FIc->duration : AV_NOPTS_VALUE;
    const double start = st != AV_NOPTS_VALUE ? static_cast<double>(st) : 0.0;
    const double end = et != AV_NOPTS_VALUE ? static_cast<double>(et) : static_cast<double>(duration);
    player->FInfinite.store(duration == AV_NOPTS_VALUE);
    // In double: an unknown length gives a very large negative value (no upper limit).
    player->FDuration.store((end - start) / 1000000.0);
}

bool open_input(TAVPlayerEngine* player)
{
    // 1. Queues.
    create_packet_queues(player);
    player->pictq = std::make_unique<TFrameQueue>(player->FVideoQ.get(), 4, 1);
    player->subpq = std::make_unique<TFrameQueue>(player->FSubtitleQ.get(), 16, 0);
    player->sampq = std::make_unique<TFrameQueue>(player->FAudioQ.get(), 9, 1);

    // 2. and 3. Options.
    player->FContext.reset(static_cast<fftools::OptionContext*>(avlib::init_ffmpeg_context()));
    for (const QString& line : player->FOptions) {
        if (line.trimmed().isEmpty()) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        const QByteArray name = (eq < 0 ? line : line.left(eq)).toUtf8();
        const QByteArray value = (eq < 0 ? QString() : line.mid(eq + 1)).toUtf8();
        if (avlib::opt_default(player->FContext.get(), nullptr, name.constData(), value.constData()) != 0)
            throw EAVError("Option not found");
    }

    // 4. The input.
    AVFormatContext* ic = avlib::avformat_alloc_context();
    if (!ic) throw EAVError("Fail to alloc memory");
    ic->interrupt_callback.callback = interrupt_callback;
    ic->interrupt_callback.opaque = player;
    AVDictionary*& format_opts = player->FContext->format_opts;

    // 5.
    bool scan_all_pmts_set = false;
    if (!avlib::av_dict_get(format_opts, "scan_all_pmts", nullptr, AV_DICT_MATCH_CASE)) {
        avlib::av_dict_set(&format_opts, "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
        scan_all_pmts_set = true;
    }
    // 6. One time-out for everything the open asks of the input.
    player->FTimeouted.store(false);
    player->FReadTime.store(avlib::av_gettime_relative());
    // 7.
    const QString decoderName = player->FVideoDecoderName.trimmed();
    if (!decoderName.isEmpty()) {
        if (const AVCodec* forced = avlib::avcodec_find_decoder_by_name(decoderName.toUtf8().constData())) {
            ic->video_codec_id = forced->id;
            ic->video_codec = forced;
        } else {
            avlib::av_log(nullptr, AV_LOG_WARNING, "Unknown video decoder %s: the stream's own decoder is used\n",
                          decoderName.toUtf8().constData());
        }
    }
    // 8.
    const QByteArray url = player->FMovie.toUtf8();
    const bool rangesKept = !IsHttpUrl(url.constData()) || SetHttpOptions(player, url.constData(), &format_opts);
    int err = avlib::avformat_open_input(&ic, url.constData(), player->FFormat, &format_opts);
    if (err != 0) {
        avlib::av_log(nullptr, AV_LOG_ERROR, "%s: %s\n", url.constData(), av_error_text(err).c_str());
        // (Read straight through, a file whose index lies behind its pictures is not found.)
        if (!rangesKept && err == AVERROR_INVALIDDATA && !player->FTimeouted.load()) ThrowNeedsRanges(player, err);
        throw EAVError(QStringLiteral("Can not open file %1 with error!").arg(player->FMovie));
    }
    player->FIc = ic;
    player->FInputOpen.store(true);
    // 9.
    if (scan_all_pmts_set) avlib::av_dict_set(&format_opts, "scan_all_pmts", nullptr, AV_DICT_MATCH_CASE);
    for (;;) {
        const AVDictionaryEntry* t = avlib::av_dict_get(format_opts, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        if (!t) break;
        if (!IsOptionOfOtherProtocol(t->key, url.constData()))
            throw EAVError(QStringLiteral("Option %1 not found!").arg(QString::fromUtf8(t->key)));
        avlib::av_log(nullptr, AV_LOG_VERBOSE, "Option %s does not apply to this input\n", t->key);
        const std::string key = t->key;
        avlib::av_dict_set(&format_opts, key.c_str(), nullptr, 0);
    }

    // 10.
    avlib::av_format_inject_global_side_data(ic);
    {
        TStreamInfoOpts opts;
        opts.n = ic->nb_streams;
        if (avlib::setup_find_stream_info_opts(player->FContext.get(), ic, player->codec_opts(), &opts.opts) < 0)
            throw EAVError("Could not set up the stream options");
        err = avlib::avformat_find_stream_info(ic, opts.opts);
        if (err < 0) {
            avlib::av_log(nullptr, AV_LOG_WARNING, "%s: could not find codec parameters\n", url.constData());
            return false;
        }
    }
    // 11.
    if (ic->pb) ic->pb->eof_reached = 0;
    player->max_frame_duration = 10.0;
    const char* protocol = avlib::avio_find_protocol_name(ic->url ? ic->url : "");
    player->FNetworkInput = protocol && std::strcmp(protocol, "file") != 0 && std::strcmp(protocol, "pipe") != 0 &&
                            std::strcmp(protocol, "fd") != 0;
    player->FCanSeek.store(InputCanSeek(ic));
    if (!player->FCanSeek.load()) ReadFirstPacket(player);
    // 12.
    if (player->FStartTime.load() != AV_NOPTS_VALUE && player->FCanSeek.load()) {
        int64_t timestamp = player->FStartTime.load();
        if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
        avlib::avformat_seek_file(ic, -1, INT64_MIN, timestamp, INT64_MAX, 0);
    }
    // The time-out covered the whole talk with the input (opening, probing, the first
    // seek): an open takes at most Timeout seconds of waiting, and one that waited longer
    // fails, saying it timed out (a probe cut short would leave the movie half known). A
    // connection that failed meanwhile keeps its error: reading then stops at once and
    // says so.
    player->FReadTime.store(0);
    if (player->FTimeouted.load()) throw EAVError("");
    // 13.
    player->FIsRealTime = is_realtime(ic);
    player->FEof.store(false);
    player->FVideoDecoder = nullptr;

    // 14. Best streams.
    int video = -1, audio = -1, subtitle = -1;
    if (!player->FDisableVideo.load())
        video = avlib::av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, &player->FVideoDecoder, 0);
    if (!player->FDisableAudio.load()) audio = avlib::av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    if (!player->FDisableSubtitle.load() && !player->FDisableVideo.load())
        subtitle = avlib::av_find_best_stream(ic, AVMEDIA_TYPE_SUBTITLE, -1, audio >= 0 ? audio : video, nullptr, 0);
    if (ic->video_codec) player->FVideoDecoder = ic->video_codec;

    // 15. Stream lists.
    player->FVideoStreamIndex.store(-1);
    player->FAudioStreamIndex.store(-1);
    player->FSubtitleStreamIndex.store(-1);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* st = ic->streams[i];
        const int n = static_cast<int>(i);
        switch (st->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (player->FDisableVideo.load()) break;
            player->FVideoPropList.push_back(new TAVStreamProperties(st));
            player->FVideoIdxList.push_back(n);
            if (n == video) player->FVideoStreamIndex.store(static_cast<int>(player->FVideoIdxList.size()) - 1);
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (player->FDisableAudio.load()) break;
            player->FAudioPropList.push_back(new TAVStreamProperties(st));
            player->FAudioIdxList.push_back(n);
            if (n == audio) player->FAudioStreamIndex.store(static_cast<int>(player->FAudioIdxList.size()) - 1);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            player->FSubtitlePropList.push_back(new TAVStreamProperties(st));
            player->FSubtitleIdxList.push_back(n);
            if (n == subtitle)
                player->FSubtitleStreamIndex.store(static_cast<int>(player->FSubtitleIdxList.size()) - 1);
            break;
        default: break;
        }
    }
    // 16.
    if (player->FVideoStreamIndex.load() < 0 && player->FAudioStreamIndex.load() < 0)
        throw EAVError("Could not open codecs");

    // 17. Decoders (their threads start with the read thread).
    if (player->FVideoStreamIndex.load() < 0) {
        player->FSubtitleStreamIndex.store(-1);
    } else if (!open_video_decoder_hw(player)) {
        drop_video_stream(player);
    }
    if (player->FAudioStreamIndex.load() >= 0 && !open_audio_decoder(player)) drop_audio_stream(player);
    if (player->FSubtitleStreamIndex.load() >= 0 && !open_subtitle_decoder(player)) drop_subtitle_stream(player);
    if (!player->viddec && !player->auddec) {
        // Streams, but none that can be decoded: nothing would ever play.
        QStringList codecs;
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVMediaType type = ic->streams[i]->codecpar->codec_type;
            if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO)
                codecs << QString::fromUtf8(avlib::avcodec_get_name(ic->streams[i]->codecpar->codec_id));
        }
        throw EAVError(QStringLiteral("Could not open codecs (no stream can be decoded: %1)").arg(codecs.join(", ")));
    }
    player->FPlayingFlag.store(true);

    // 18.
    collect_metadata(player);
    player->SyncOnMain([player] { player->SizeViewsToCover(); });

    // 19. Clocks; the play range is known before reading starts.
    init_clock(player->vidclk, player->FVideoQ->SerialPtr());
    init_clock(player->audclk, player->FAudioQ->SerialPtr());
    init_clock_own(player->extclk);
    if (player->mix_movie_channel < 0) player->audio_clock_serial = -1; // else set before the output started
    compute_play_range(player);

    // 20. Refresh thread, then read thread (both register themselves as log threads).
    watch_input_seeks(player);
    player->FRefreshThread = std::make_unique<TAVRefreshThread>(player);
    player->FRefreshThread->Start();
    player->FReadThread = std::make_unique<TAVReadThread>(player);
    player->FReadThread->Start();
    player->FPlayingFlag.store(true);
    return true;
}

void open_movie_sync(TAVPlayerEngine* player)
{
    const uint64_t me = avlib_thread_id();
    avlib_register_logger(me, player);
    QString failure;
    bool ok = false;
    try {
        player->FFormat = nullptr;
        const QString fmt = player->FInputFormat.trimmed();
        if (!fmt.isEmpty()) player->FFormat = avlib::av_find_input_format(fmt.toUtf8().constData());
        if (!open_input(player)) throw EAVError("Failed to initialize Video!");
        if (player->FAbortRequest.load()) throw EAVError(""); // closed while opening
        if (player->FInitPaused) player->Pause();
        compute_play_range(player);
        player->SyncOnMain([player] { player->DoStart(); });
        if (player->FAbortRequest.load()) throw EAVError("");
        ok = true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Failed to open the video");
    }
    avlib_unregister_logger(me);

    if (ok) {
        if (player->FInitPaused) player->StepForward();
        {
            std::lock_guard<std::mutex> lk(player->FStateMutex);
            player->FState = TAVPlayerState::Open;
        }
        UpdateSystemActivity(player);
        return;
    }

    // Nothing of a failed open stays behind: the next open starts from empty.
    const bool aborted = player->FAbortRequest.load();
    QString lastError = player->LastErrorMessage();
    player->FReadTime.store(0);
    if (player->FRedirectRefused.load() && !aborted) {
        failure = redirect_refused_text(player);
        lastError.clear();
        player->FInputFault.store(TAVInputFault::Redirected);
    } else if (player->FTimeouted.load() && !aborted) {
        // The interrupt's own words ("Immediate exit requested") would hide the reason.
        failure = QStringLiteral("Opening %1 timed out: no answer within %2 s").arg(player->FMovie).arg(player->FTimeout.load());
        lastError.clear();
        player->FInputFault.store(TAVInputFault::Stalled);
    }
    player->TearDown();
    if (!player->FBlockOpen) {
        if (!aborted) {
            player->SetLastErrorMessage(failure.trimmed().isEmpty() ? QStringLiteral("Failed to open the video")
                                                                    : failure);
            player->SyncOnMainAlways([player] { player->DoConnectionError(); });
        }
        std::lock_guard<std::mutex> lk(player->FStateMutex);
        player->FState = TAVPlayerState::Idle;
        return;
    }
    {
        std::lock_guard<std::mutex> lk(player->FStateMutex);
        player->FState = TAVPlayerState::Idle;
    }
    if (failure.trimmed().isEmpty()) failure = QStringLiteral("Failed to open the video");
    throw EAVError((QStringLiteral("Failed to open the file:") + failure + QStringLiteral(" ") + lastError).trimmed());
}
