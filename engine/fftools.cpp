/*
 * Implements the option helpers on FFmpeg's public API through the loader's avlib entry points.
 * opt_default sorts each raw name=value into one of an OptionContext's four dictionaries.
 * filter_codec_opts later takes from a codec dictionary the entries that apply to one stream, and
 * setup_find_stream_info_opts runs it over every stream of an opened format context. The
 * conversion entry points only return ENOSYS or do nothing.
 */
#include "fftools.h"

#include "avlib.h"

#include <cerrno>
#include <string>

namespace fftools {

OptionContext::~OptionContext()
{
    // If the av_dict_free entry point is not bound, nothing is freed.
    if (!avlib::av_dict_free) return;
    avlib::av_dict_free(&format_opts);
    avlib::av_dict_free(&codec_opts);
    avlib::av_dict_free(&sws_dict);
    avlib::av_dict_free(&swr_opts);
}

void* init_ffmpeg_context() { return new OptionContext; }

void free_ffmpeg_context(void* ctx) { delete static_cast<OptionContext*>(ctx); }

int ffmpeg_main(void* /*ctx*/, int /*argc*/, char** /*argv*/) { return AVERROR(ENOSYS); }

void ffmpeg_cleanup(int /*ret*/) {}

namespace {
const AVOption* FindOption(const AVClass* cls, const char* name, int flags, int search)
{
    if (!cls || !name || !*name) return nullptr;
    return avlib::av_opt_find(&cls, name, nullptr, flags, search);
}

int DictFlagsFor(const AVOption* o, const char* arg)
{
    // "+flag" / "-flag" values add to or remove from an option set earlier.
    return (o && o->type == AV_OPT_TYPE_FLAGS && arg && (arg[0] == '+' || arg[0] == '-'))
               ? AV_DICT_APPEND
               : 0;
}
} // namespace

int opt_default(void* ctx, void* /*optctx*/, const char* opt, const char* arg)
{
    auto* c = static_cast<OptionContext*>(ctx);
    if (!c || !opt || !*opt) return AVERROR(EINVAL);
    if (!arg) arg = "";
    // "name:stream-specifier": the option is looked up by its name alone.
    std::string name(opt);
    // For example, "b:v" is looked up as "b" but stored under "b:v", so that filter_codec_opts can
    // still match the specifier later.
    if (auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
    const int search = AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ;

    bool consumed = false;
    const AVOption* o = FindOption(avlib::avcodec_get_class(), name.c_str(), 0, search);
    // A name such as "vb" that the codec class does not know is retried as "b", with the
    // media-type letter dropped. This retry searches only the class itself.
    if (!o && (name[0] == 'v' || name[0] == 'a' || name[0] == 's'))
        o = FindOption(avlib::avcodec_get_class(), name.c_str() + 1, 0, AV_OPT_SEARCH_FAKE_OBJ);
    if (o) {
        avlib::av_dict_set(&c->codec_opts, opt, arg, DictFlagsFor(o, arg));
        consumed = true;
    }
    // Format options are checked even when the codec took the name, so one option can land in both
    // dictionaries. The scaler and the resampler are tried only when neither took it.
    if (const AVOption* f = FindOption(avlib::avformat_get_class(), name.c_str(), 0, search)) {
        avlib::av_dict_set(&c->format_opts, opt, arg, DictFlagsFor(f, arg));
        consumed = true;
    }
    if (!consumed) {
        if (const AVOption* s = FindOption(avlib::sws_get_class(), name.c_str(), 0, search)) {
            avlib::av_dict_set(&c->sws_dict, opt, arg, DictFlagsFor(s, arg));
            consumed = true;
        }
    }
    if (!consumed) {
        if (const AVOption* r = FindOption(avlib::swr_get_class(), name.c_str(), 0, search)) {
            avlib::av_dict_set(&c->swr_opts, opt, arg, DictFlagsFor(r, arg));
            consumed = true;
        }
    }
    return consumed ? 0 : AVERROR_OPTION_NOT_FOUND;
}

int filter_codec_opts(AVDictionary* opts, enum AVCodecID codec_id, AVFormatContext* s,
                      AVStream* st, const AVCodec* codec, AVDictionary** dst,
                      AVDictionary** /*dst2*/)
{
    if (!dst) return AVERROR(EINVAL);
    *dst = nullptr;
    if (!s || !st) return AVERROR(EINVAL);
    // An output format on s means encoding, which picks the encoder flag set. The media type adds
    // its own flag and the prefix letter checked below.
    const bool encoding = s->oformat != nullptr;
    int flags = encoding ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
    if (!codec)
        codec = encoding ? avlib::avcodec_find_encoder(codec_id) : avlib::avcodec_find_decoder(codec_id);
    char prefix = 0;
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        prefix = 'v';
        flags |= AV_OPT_FLAG_VIDEO_PARAM;
        break;
    case AVMEDIA_TYPE_AUDIO:
        prefix = 'a';
        flags |= AV_OPT_FLAG_AUDIO_PARAM;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        prefix = 's';
        flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
        break;
    default: break;
    }
    const AVClass* cc = avlib::avcodec_get_class();
    const AVDictionaryEntry* t = nullptr;
    // An empty key with IGNORE_SUFFIX walks every entry in order.
    while ((t = avlib::av_dict_get(opts, "", t, AV_DICT_IGNORE_SUFFIX))) {
        std::string key(t->key);
        if (auto colon = key.find(':'); colon != std::string::npos) {
            const int match = avlib::avformat_match_stream_specifier(s, st, t->key + colon + 1);
            if (match < 0) {
                avlib::av_log(s, AV_LOG_ERROR, "Invalid stream specifier: %s.\n", t->key + colon + 1);
                avlib::av_dict_free(dst);
                return match;
            }
            // Entries whose specifier does not match this stream are skipped, and a matching one
            // is stored under its bare name.
            if (match == 0) continue;
            key.resize(colon);
        }
        // When no codec is known, every entry is kept. Otherwise the name must be a generic codec
        // option, or one of the codec's private options, for this direction and media type.
        if (FindOption(cc, key.c_str(), flags, AV_OPT_SEARCH_FAKE_OBJ) || !codec ||
            (codec->priv_class &&
             FindOption(codec->priv_class, key.c_str(), flags, AV_OPT_SEARCH_FAKE_OBJ))) {
            avlib::av_dict_set(dst, key.c_str(), t->value, 0);
        } else if (prefix && key.size() > 1 && key[0] == prefix &&
                   FindOption(cc, key.c_str() + 1, flags, AV_OPT_SEARCH_FAKE_OBJ)) {
            // For example, on an audio stream "ab" is stored as "b" when "b" is a generic codec
            // option.
            avlib::av_dict_set(dst, key.c_str() + 1, t->value, 0);
        }
    }
    return 0;
}

int setup_find_stream_info_opts(void* /*ctx*/, AVFormatContext* s, AVDictionary* codec_opts,
                                AVDictionary*** dst)
{
    if (!dst || !s) return AVERROR(EINVAL);
    *dst = nullptr;
    if (s->nb_streams == 0) return 0;
    // Zeroed, so each slot starts as an empty dictionary.
    auto** opts = static_cast<AVDictionary**>(avlib::av_mallocz(s->nb_streams * sizeof(AVDictionary*)));
    if (!opts) return AVERROR(ENOMEM);
    for (unsigned i = 0; i < s->nb_streams; ++i) {
        const int ret = filter_codec_opts(codec_opts, s->streams[i]->codecpar->codec_id, s,
                                          s->streams[i], nullptr, &opts[i], nullptr);
        if (ret < 0) {
            // Only the slots before i are freed, since filter_codec_opts has already cleared slot
            // i on its error paths.
            for (unsigned j = 0; j < i; ++j) avlib::av_dict_free(&opts[j]);
            avlib::av_freep(&opts);
            return ret;
        }
    }
    *dst = opts;
    return 0;
}

} // namespace fftools
