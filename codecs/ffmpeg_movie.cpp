// fxhost_movie.so: movies read and written through FFmpeg's libraries, for
// media/movie_file.h (media/movie_codec.h).
#include "media/movie_codec.h"

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/file_names.h"
#include "core/messages.h"
#include "media/image_file.h"
#include "plugin_api/support/plugin_export.h"

namespace codecs {

using core::Failure;
using core::LowerExtension;
using core::Quoted;
using core::UsageError;

namespace fs = std::filesystem;

namespace {

// Turns a libav error code into its text for messages. The buffer starts zeroed and has the size
// the library asks for, so the string is terminated whatever code comes in.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

std::string Named(const std::string& role, const std::string& path) {
  return role + " " + Quoted(path);
}

// The four format tests below look the format up in FFmpeg's descriptor table. A format the table
// does not know, such as AV_PIX_FMT_NONE, gives a null descriptor and so answers false to each of
// them.
bool HasAlpha(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// The depth of the first component stands for the whole format: 10-bit YUV gives 10 and is deep,
// RGB24 gives 8 and is not. Reader::Decode picks its 8-bit or 16-bit path by this answer.
bool IsDeep(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d && d->comp[0].depth > 8;
}

// One component is plain grey, two are grey with alpha. A palette format also has a single
// component, but that is an index to colours, so it is ruled out by its flag.
bool IsGrey(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d && d->nb_components <= 2 && !(d->flags & AV_PIX_FMT_FLAG_PAL);
}

// Three components without the RGB flag. Grey and palette formats have fewer and answer false, so
// they are converted with kSwsFlags and get no matrix set.
bool IsYuv(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
}

// Exact conversions between RGB layouts; YUV written at full chroma
// precision.
constexpr int kSwsFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT;
// YUV read as FFmpeg's converter reads it by default (its chroma, its
// rounding), so that a frame is the one ffmpeg and its frei0r filter see;
// bit-exact, so that it is the same on every processor.
constexpr int kYuvReadFlags = SWS_BICUBIC | SWS_BITEXACT;

// The YUV matrix of a frame: the user's, else its tag, else BT.601 whatever
// the size, as FFmpeg's converter takes an untagged frame (the tools that
// made the clip saw it so).
int SwsMatrix(AVColorSpace space, const media::MovieColour& colour) {
  using Matrix = media::MovieColour::Matrix;
  // The user's choice is taken before the frame's tag is looked at, so it also overrides a clip
  // that is tagged. A value other than kBt709 and kBt2020 ends at BT.601.
  if (colour.matrix) {
    return *colour.matrix == Matrix::kBt709    ? SWS_CS_ITU709
           : *colour.matrix == Matrix::kBt2020 ? SWS_CS_BT2020
                                               : SWS_CS_ITU601;
  }
  switch (space) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      return SWS_CS_ITU601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return SWS_CS_ITU601;
  }
}

// Sets the matrix and range on the YUV side of the converter, while the RGB side is given as full
// range. The library wants the source's table and range first, then the destination's, hence the
// two mirrored calls. The last three values are neutral picture settings: brightness 0, and
// contrast and saturation of 1.0 in 16.16 fixed point, which is 1 << 16.
void SetYuvMatrix(SwsContext* sws, bool yuvIsSource, int matrix, bool fullRange) {
  const int* table = sws_getCoefficients(matrix);
  const int* rgb = sws_getCoefficients(SWS_CS_DEFAULT);
  if (yuvIsSource) {
    sws_setColorspaceDetails(sws, table, fullRange ? 1 : 0, rgb, 1, 0, 1 << 16, 1 << 16);
  } else {
    sws_setColorspaceDetails(sws, rgb, 1, table, fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
  }
}

// The library's own log lines would come between ours; every failure it
// reports reaches the user as our message with its words.
void QuietLibraryLog() {
  // The log level belongs to the whole process and readers and writers both come through here, so
  // it is set once, even when several are opened on different threads.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Turns away what cannot be a movie before the library opens the path, with a message for each
// case. The order matters: existence comes first, because the type tests say nothing useful about
// a missing path, and the access test comes last, on what is known to be a regular file. The
// status call takes an error_code, so a failed lookup does not throw a filesystem exception.
void CheckFileReadable(const std::string& path, const std::string& role) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) throw Failure(Named(role, path) + ": " + core::MissingFileReason(path));
  if (fs::is_directory(status)) throw Failure(Named(role, path) + ": is a folder, not a movie");
  // Devices and pipes never end, or wait for a writer, in format probing.
  if (!fs::is_regular_file(status)) {
    throw Failure(Named(role, path) + ": is " +
                  (fs::is_character_file(status) || fs::is_block_file(status) ? "a device"
                   : fs::is_fifo(status)                                      ? "a pipe"
                                                                              : "no regular file") +
                  ", not a movie: movies are read from regular files only");
  }
  if (::access(path.c_str(), R_OK) != 0) {
    throw Failure(Named(role, path) + ": cannot be read: " + std::strerror(errno));
  }
}

// Lets a unique_ptr own an input context. The library's closing call wants the address of the
// pointer, so it is given the address of the parameter, which is a copy.
struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using InputFormat = std::unique_ptr<AVFormatContext, FormatCloser>;

// Opens `path` and finds its best video stream.
InputFormat OpenInput(const std::string& path, const std::string& role, int* stream) {
  AVFormatContext* raw = nullptr;
  int r = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (r < 0) {
    throw Failure(Named(role, path) + ": not a movie that can be read (" + AvError(r) + ")");
  }
  // Ownership is taken after the opening succeeded: on failure avformat_open_input has freed its
  // context itself. From here on each throw below closes the file.
  InputFormat format(raw);
  r = avformat_find_stream_info(format.get(), nullptr);
  if (r < 0) {
    throw Failure(Named(role, path) + ": cannot read the movie's streams (" + AvError(r) + ")");
  }
  *stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // A negative index is the library's way of saying that no such stream was found. Callers may
  // therefore index the streams with the result without testing it again.
  if (*stream < 0) throw Failure(Named(role, path) + ": the file holds no video");
  return format;
}

// ---------------------------------------------------------------------------
// Reading

// How long a header says the video lasts (Matroska keeps a DURATION tag per
// track); 0 when it says nothing.
double HeaderSeconds(const AVFormatContext* format, const AVStream* video) {
  // Tries three sources in turn: the track's tag, the stream's own duration, and the file's
  // duration. A tag of 00:01:02.500 gives 0 * 3600 + 1 * 60 + 2.5 = 62.5 seconds. The sources are
  // tried as an else-if chain, so a tag that is present but does not parse leaves 0.
  double seconds = 0.0;
  if (const AVDictionaryEntry* e = av_dict_get(video->metadata, "DURATION", nullptr, 0)) {
    int h = 0, m = 0;
    double sec = 0.0;
    if (std::sscanf(e->value, "%d:%d:%lf", &h, &m, &sec) == 3) seconds = h * 3600.0 + m * 60 + sec;
  } else if (video->duration != AV_NOPTS_VALUE && video->duration > 0) {
    seconds = static_cast<double>(video->duration) * av_q2d(video->time_base);
  } else if (format->nb_streams == 1 && format->duration > 0) {
    // The file's duration is used just for a file with a single stream, as with more streams it
    // may be the length of another one, such as longer audio. It counts in units of AV_TIME_BASE,
    // not in the stream's time base.
    seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
  }
  return seconds;
}

// One opening of a movie and the decoder's place in it. Decoding goes forward only: DecodeNext
// puts a frame in `frame`, Convert or ConvertPadded turns it into RGB, and `next` is counted up by
// Reader::Decode. To go back, Reader::Frame replaces the whole state with a freshly opened one, so
// anything that must outlive a rewind has to be carried over there.
struct ReaderState {
  std::string path, role;
  media::MovieColour colour;
  media::MovieFacts facts;
  InputFormat format;
  int stream = -1;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* sws = nullptr;
  int next = 1;          // the number of the frame the decoder gives next
  bool drained = false;  // the decoder has been told the packets ended
  int width = 0, height = 0;
  bool deep = false, alpha = false, grey = false;
  // The last frames given, so that readers a frame or two out of order do
  // not decode from the start again.
  struct Given {
    // Number and depth together are the key: the same frame asked for at two depths takes two
    // places in the queue.
    int64_t number;
    render_host::Depth depth;
    render_host::World world;
  };
  std::deque<Given> recent;
  static constexpr size_t kRecent = 4;

  AVFrame* converted = nullptr;  // YUV frames as RGB, in the library's own padded rows

  // The library's free functions used here accept null pointers, so this also cleans up after an
  // Open that threw halfway. The input itself is closed by its unique_ptr, after this body has
  // run.
  ~ReaderState() {
    av_frame_free(&converted);
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
  }

  // Needs path, role and colour to be set before. Checks the file, opens the decoder, then fills
  // in size, facts and pixel traits from the headers, without decoding a frame through `codec`.
  // Whatever throws on the way leaves the cleaning up to the destructor.
  void Open() {
    QuietLibraryLog();
    CheckFileReadable(path, role);
    format = OpenInput(path, role, &stream);
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) {
      throw Failure(Named(role, path) + ": no decoder for its video (" +
                    avcodec_get_name(par->codec_id) + ")");
    }
    codec = avcodec_alloc_context3(decoder);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!codec || !packet || !frame) throw std::bad_alloc();
    // The stream's parameters have to be in the context before it is opened, since many decoders
    // need the size and extra data at that moment. The thread count likewise takes effect at
    // opening. Both failures share the message below.
    int r = avcodec_parameters_to_context(codec, par);
    if (r >= 0) {
      codec->thread_count = 0;  // as many as the library likes
      r = avcodec_open2(codec, decoder, nullptr);
    }
    if (r < 0) {
      throw Failure(Named(role, path) + ": cannot open its " + decoder->name + " decoder (" +
                    AvError(r) + ")");
    }
    width = par->width;
    height = par->height;
    if (width <= 0 || height <= 0) {
      throw Failure(Named(role, path) + ": the movie's frames are empty");
    }
    // Checked from the header, before any world or conversion buffer of that size is allocated.
    if (width > render_host::kMaxWorldSide || height > render_host::kMaxWorldSide) {
      throw Failure(Named(role, path) + ": the frames are " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels; at most " +
                    std::to_string(render_host::kMaxWorldSide) + " on each side are supported");
    }
    const AVStream* video = format->streams[stream];
    // The average rate is preferred; the library's guessed base rate stands in where the average
    // is unset. When neither is positive, the facts keep their default rate and the frame count
    // below cannot be worked out from the duration.
    AVRational rate = video->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = video->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
      facts.rateNum = static_cast<uint32_t>(rate.num);
      facts.rateDen = static_cast<uint32_t>(rate.den);
    }
    facts.timeBaseNum = video->time_base.num;
    facts.timeBaseDen = video->time_base.den;
    facts.headerSeconds = HeaderSeconds(format.get(), video);
    // The container's own count wins. Otherwise it is the duration times the rate, rounded to the
    // nearest: 10.01 seconds at 30000/1001 are 300 frames. Without a usable rate or a duration the
    // result is 0. This is what the header claims; Reader::FrameCount counts packets instead.
    facts.headerFrames =
        video->nb_frames > 0 ? video->nb_frames
        : rate.num > 0 && rate.den > 0
            ? static_cast<int64_t>(std::floor(facts.headerSeconds * av_q2d(rate) + 0.5))
            : 0;
    facts.audio = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    const auto pixels = static_cast<AVPixelFormat>(par->format);
    deep = IsDeep(pixels);
    alpha = HasAlpha(pixels);
    grey = IsGrey(pixels);
  }

  // Decodes the next frame into `frame`; false at the end of the movie.
  bool DecodeNext() {
    // The decoder is asked for a frame first and fed a packet when it answers EAGAIN, which means
    // it needs more input. One packet may yield no frame yet, as with frames held back for
    // reordering, so the outer loop goes round until a frame or the end comes.
    for (;;) {
      int r = avcodec_receive_frame(codec, frame);
      if (r == 0) return true;
      if (r == AVERROR_EOF) return false;
      if (r != AVERROR(EAGAIN)) {
        throw Failure(Named(role, path) + ": cannot decode frame " + std::to_string(next) + " (" +
                      AvError(r) + ")");
      }
      if (drained) return false;
      for (;;) {
        r = av_read_frame(format.get(), packet);
        if (r == AVERROR_EOF) {
          // A null packet tells the decoder that the input has ended, so that it gives out the
          // frames it still holds. The outer loop then goes on receiving until AVERROR_EOF, and
          // `drained` keeps the file from being read again.
          avcodec_send_packet(codec, nullptr);
          drained = true;
          break;
        }
        if (r < 0) {
          throw Failure(Named(role, path) + ": cannot read frame " + std::to_string(next) +
                        ", the file is truncated or damaged (" + AvError(r) + ")");
        }
        // Packets of audio and other streams come interleaved with the video's and must be
        // released before the next read into the same packet.
        if (packet->stream_index != stream) {
          av_packet_unref(packet);
          continue;
        }
        // The decoder takes its own reference to the data, so the packet can be released right
        // after sending, and before the error is looked at.
        r = avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        if (r < 0 && r != AVERROR(EAGAIN)) {
          throw Failure(Named(role, path) + ": cannot decode frame " + std::to_string(next) + " (" +
                        AvError(r) + ")");
        }
        break;
      }
    }
  }

  // The decoded frame converted to `target` in a frame of the library's
  // own: its converter's vector code writes whole blocks, past the width of
  // rows packed tight.
  const AVFrame& ConvertPadded(AVPixelFormat target) {
    // The frame is kept and reused from one movie frame to the next, and its buffers are allocated
    // anew only when the target or size differs. The reference returned is therefore good until
    // the next conversion, and callers copy the pixels out before that. An alignment of 0 lets the
    // library choose one that suits the processor.
    if (!converted && !(converted = av_frame_alloc())) throw std::bad_alloc();
    if (converted->format != target || converted->width != width || converted->height != height) {
      av_frame_unref(converted);
      converted->format = target;
      converted->width = width;
      converted->height = height;
      if (av_frame_get_buffer(converted, 0) < 0) throw std::bad_alloc();
    }
    Convert(target, converted->data[0], converted->linesize[0]);
    return *converted;
  }

  // The decoded frame converted to `target` (ARGB or RGBA64) at `data`.
  void Convert(AVPixelFormat target, uint8_t* data, int stride) {
    const auto source = static_cast<AVPixelFormat>(frame->format);
    // The worlds and buffers are sized from the header, so a stream that changes its size midway
    // is refused here rather than scaled.
    if (frame->width != width || frame->height != height) {
      throw Failure(Named(role, path) + ": frame " + std::to_string(next) +
                    " changes the movie's size, which is not supported");
    }
    // Gives back the same context while the parameters stay the same and replaces it when they
    // differ, for instance when the frame's pixel format changes. The old context is the library's
    // to free in that case, so the result has to be stored in `sws` even when it is null.
    sws =
        sws_getCachedContext(sws, width, height, source, width, height, target,
                             IsYuv(source) ? kYuvReadFlags : kSwsFlags, nullptr, nullptr, nullptr);
    if (!sws) {
      throw Failure(Named(role, path) + ": cannot convert its pixels (" +
                    av_get_pix_fmt_name(source) + ")");
    }
    if (IsYuv(source)) {
      // Full range is known either from the frame's tag or from the older YUVJ formats, which
      // carry it in the format itself. The user's setting, when given, replaces both. The details
      // are set for each frame because the tag belongs to the frame and the context is reused.
      const bool taggedFull = frame->color_range == AVCOL_RANGE_JPEG ||
                              source == AV_PIX_FMT_YUVJ420P || source == AV_PIX_FMT_YUVJ422P ||
                              source == AV_PIX_FMT_YUVJ444P;
      SetYuvMatrix(sws, true, SwsMatrix(frame->colorspace, colour),
                   colour.fullRange.value_or(taggedFull));
    }
    // ARGB, RGBA and RGBA64 are packed formats with a single plane, so the other three plane
    // pointers and strides stay empty.
    uint8_t* dst[4] = {data, nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, height, dst, dstStride);
  }
};

// Gives frames by number, counting from 1, and their times. Two openings of the file are involved:
// the state's, whose decoder keeps its place between calls to Frame, and a short-lived one in
// ReadTimes, which reads packets without decoding them. Asking for times or the count thus does
// not disturb the decoding.
class Reader final : public media::MovieDecoder {
 public:
  using State = ReaderState;

  Reader(const std::string& path, const std::string& role, const media::MovieColour& colour)
      : state_(std::make_unique<State>()) {
    state_->path = path;
    state_->role = role;
    state_->colour = colour;
    state_->Open();
  }

  media::MovieFacts facts() const noexcept override { return state_->facts; }

  int width() const noexcept override { return state_->width; }
  int height() const noexcept override { return state_->height; }
  bool deep() const noexcept override { return state_->deep; }
  bool hasAlpha() const noexcept override { return state_->alpha; }
  bool grey() const noexcept override { return state_->grey; }
  int64_t FrameCount() override { return static_cast<int64_t>(Times().size()); }
  std::vector<int64_t> FrameTimes(int64_t most) override {
    // With no limit, or with the full list already at hand, the answer comes from the list that is
    // kept. A limited read is not stored in times_, since FrameCount takes the size of that list
    // for the length of the movie.
    if (most <= 0 || times_) return Head(Times(), most);
    return Head(ReadTimes(most), most);
  }
  render_host::World Frame(int64_t number, render_host::Depth depth) override;

 private:
  const std::vector<int64_t>& Times();
  std::vector<int64_t> ReadTimes(int64_t most);
  // Cuts the list to the first `most` times; 0 or less means no limit. The parameter is a copy, so
  // the list kept in times_ is not shortened.
  static std::vector<int64_t> Head(std::vector<int64_t> times, int64_t most) {
    if (most > 0 && static_cast<int64_t>(times.size()) > most) times.resize(most);
    return times;
  }
  render_host::World Decode(int64_t number, render_host::Depth depth);

  std::unique_ptr<State> state_;
  std::optional<std::vector<int64_t>> times_;
};

// The first call reads through the packets of the whole file, which can take a while for a long
// movie; later calls return the stored list.
const std::vector<int64_t>& Reader::Times() {
  if (!times_) times_ = ReadTimes(0);
  return *times_;
}

// Read on a second opening, so that decoding keeps its place; packets come
// in decoding order, frames are shown in their timestamps' order. A limit
// reads a few packets past it, as many as a decoder holds back to reorder.
std::vector<int64_t> Reader::ReadTimes(int64_t most) {
  // With a limit of 2, up to 18 video packets are read, sorted, and then cut to 2 by Head. Without
  // the margin, a packet that comes late in the file but is shown early would be missing, and the
  // first times would be wrong.
  constexpr int64_t kReorder = 16;
  int stream = -1;
  InputFormat format = OpenInput(state_->path, state_->role, &stream);
  AVPacket* packet = av_packet_alloc();
  if (!packet) throw std::bad_alloc();
  std::vector<int64_t> times;
  while ((most <= 0 || static_cast<int64_t>(times.size()) < most + kReorder) &&
         av_read_frame(format.get(), packet) >= 0) {
    // Packets marked for discarding are decoded but not shown, so they do not count as frames.
    if (packet->stream_index == stream && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
      // The time a frame is shown is preferred, then its decoding time. A packet with neither gets
      // its index as its time, so that the list still has one entry for it.
      const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      times.push_back(at != AV_NOPTS_VALUE ? at : static_cast<int64_t>(times.size()));
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  std::sort(times.begin(), times.end());
  return times;
}

render_host::World Reader::Frame(int64_t number, render_host::Depth depth) {
  if (number < 1) {
    throw Failure(Named(state_->role, state_->path) + ": frame " + std::to_string(number) +
                  " does not exist; a movie's frames count from 1 (pick them with --frames)");
  }
  // Looked up before the decoder's position is considered: after frames 10 and 11, asking for 10
  // again at the same depth is answered from here, without reopening the file.
  for (const State::Given& g : state_->recent) {
    if (g.number == number && g.depth == depth) return g.world;
  }
  // The decoder has already gone past this frame, so the movie is opened again and decoded from
  // its start. The new state is made complete before it replaces the old one: if opening throws,
  // the reader keeps its former state. The recent frames move along, as they are still valid.
  if (number < state_->next) {
    auto fresh = std::make_unique<State>();
    fresh->path = state_->path;
    fresh->role = state_->role;
    fresh->colour = state_->colour;
    fresh->Open();
    fresh->recent = std::move(state_->recent);
    state_ = std::move(fresh);
  }
  render_host::World world = Decode(number, depth);
  state_->recent.push_back({number, depth, world});
  if (state_->recent.size() > State::kRecent) state_->recent.pop_front();
  return world;
}

render_host::World Reader::Decode(int64_t number, render_host::Depth depth) {
  // Steps forward to the frame asked for, dropping the ones before it unconverted. From next = 1,
  // a request for 3 decodes and drops 1 and 2, stops at 3 and leaves next at 4. When the movie
  // ends first, next - 1 is the number of frames it had.
  State& s = *state_;
  for (;;) {
    if (!s.DecodeNext()) {
      throw Failure(Named(s.role, s.path) + ": the movie has " + std::to_string(s.next - 1) +
                    " frames; there is no frame " + std::to_string(number));
    }
    if (s.next == number) break;
    ++s.next;
    av_frame_unref(s.frame);
  }
  ++s.next;

  render_host::World world(s.width, s.height,
                           s.deep ? render_host::Depth::k16 : render_host::Depth::k8);
  if (!s.deep) {
    PF_LayerDef* def = world.def();
    if (IsYuv(static_cast<AVPixelFormat>(s.frame->format))) {
      // Through RGBA, which FFmpeg's converter hands ffmpeg's filters: its
      // ARGB output rounds otherwise.
      const AVFrame& rgba = s.ConvertPadded(AV_PIX_FMT_RGBA);
      for (int y = 0; y < s.height; ++y) {
        const uint8_t* p = rgba.data[0] + static_cast<ptrdiff_t>(y) * rgba.linesize[0];
        for (int x = 0; x < s.width; ++x, p += 4) world.At8(x, y) = {p[3], p[0], p[1], p[2]};
      }
    } else {
      // The 8-bit world's pixels are ARGB bytes: converted in place.
      s.Convert(AV_PIX_FMT_ARGB, static_cast<uint8_t*>(def->data), def->rowbytes);
    }
    av_frame_unref(s.frame);
    // An 8-bit movie is converted at its own depth first and raised to the depth asked for
    // afterwards. A deep movie, below, goes from 16-bit values straight to the depth asked for, so
    // its extra precision is lost no earlier than needed.
    return depth == render_host::Depth::k8 ? world : world.ConvertedTo(depth);
  }
  // Two sources for the loop below: YUV frames come from the padded frame with the library's
  // stride, the others from a tight buffer of 4 channels of 2 bytes, 8 bytes a pixel. `rows` and
  // `stride` hide the difference.
  std::vector<uint16_t> packed;
  const uint8_t* rows = nullptr;
  ptrdiff_t stride = 0;
  if (IsYuv(static_cast<AVPixelFormat>(s.frame->format))) {
    const AVFrame& rgba = s.ConvertPadded(AV_PIX_FMT_RGBA64);
    rows = rgba.data[0];
    stride = rgba.linesize[0];
  } else {
    packed.resize(static_cast<size_t>(s.width) * s.height * 4);
    s.Convert(AV_PIX_FMT_RGBA64, reinterpret_cast<uint8_t*>(packed.data()), s.width * 8);
    rows = reinterpret_cast<const uint8_t*>(packed.data());
    stride = static_cast<ptrdiff_t>(s.width) * 8;
  }
  // The decoded frame can go already, because `rows` points into the converted frame or into
  // `packed`, not into the decoder's buffers.
  av_frame_unref(s.frame);
  render_host::World out(s.width, s.height, depth);
  for (int y = 0; y < s.height; ++y) {
    // The converter's order is R, G, B, A while the world's pixels begin with alpha, hence p[3]
    // first. The stride is in bytes, so it is added before the cast to 16-bit values.
    const auto* p = reinterpret_cast<const uint16_t*>(rows + y * stride);
    for (int x = 0; x < s.width; ++x, p += 4) {
      if (depth == render_host::Depth::k16) {
        out.At16(x, y) = {media::File16ToWorld(p[3]), media::File16ToWorld(p[0]),
                          media::File16ToWorld(p[1]), media::File16ToWorld(p[2])};
      } else {
        // Rounds to the nearest of 256 levels: 128 gives (32640 + 32767) / 65535 = 0, 129 gives
        // 65662 / 65535 = 1, and 65535 gives 255. The largest product, 65535 * 255, fits in 32
        // bits.
        auto to8 = [](uint16_t c) {
          return static_cast<uint8_t>((uint32_t{c} * 255u + 32767u) / 65535u);
        };
        out.At8(x, y) = {to8(p[3]), to8(p[0]), to8(p[1]), to8(p[2])};
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Writing

// Audio the output's container does not take, decoded and encoded again in
// its usual codec, cut to the sample: from `start` to `end` seconds of the
// input's clock, the output's clock starting at `start`.
class AudioRecoder {
 public:
  using Sink = std::function<void(AVPacket*)>;

  // Builds the whole chain: decoder, converter, sample queue, encoder. It also fills in the output
  // stream's parameters, so it has to run before the container's header is written. The input
  // stream is used here alone; later calls need just its time base, which is copied.
  AudioRecoder(const AVStream* in, const AVCodec* encoder, AVStream* out, bool globalHeader,
               double start, double end, const std::string& name)
      : inTb_(in->time_base), start_(start), end_(end), name_(name) {
    const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
    if (!decoder) Fail("no decoder for the input's audio", AVERROR_DECODER_NOT_FOUND);
    dec_ = avcodec_alloc_context3(decoder);
    enc_ = avcodec_alloc_context3(encoder);
    frame_ = av_frame_alloc();
    chunk_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!dec_ || !enc_ || !frame_ || !chunk_ || !packet_) throw std::bad_alloc();
    int r = avcodec_parameters_to_context(dec_, in->codecpar);
    if (r >= 0) r = avcodec_open2(dec_, decoder, nullptr);
    if (r < 0) Fail("cannot open the input's audio decoder", r);

    enc_->sample_rate = dec_->sample_rate;
    // The input's own rate is taken if the encoder lists it, else 48000 if that is listed, else
    // the first of the list. For 44100 Hz input and an encoder that lists 48000 but not 44100, the
    // result is 48000 and the converter resamples.
    if (const int* rates = encoder->supported_samplerates) {
      int best = rates[0];
      for (; *rates; ++rates) {
        if (*rates == dec_->sample_rate) best = *rates;
        if (*rates == 48000 && best != dec_->sample_rate) best = 48000;
      }
      enc_->sample_rate = best;
    }
    enc_->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : dec_->sample_fmt;
    r = av_channel_layout_copy(&enc_->ch_layout, &dec_->ch_layout);
    if (r < 0) throw std::bad_alloc();
    // Some inputs give a number of channels without saying which speakers they are. The encoder is
    // then given the usual layout for that number.
    if (enc_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&enc_->ch_layout, dec_->ch_layout.nb_channels);
    }
    // 128 kbit/s for mono and 256 kbit/s from stereo up; further channels do not raise it.
    enc_->bit_rate = int64_t{128000} * std::min(2, enc_->ch_layout.nb_channels);
    enc_->time_base = {1, enc_->sample_rate};
    // Like the rate and layout above, the flag has to be set before the encoder is opened.
    // Containers that ask for it keep the codec's setup data once in their header instead of in
    // the stream.
    if (globalHeader) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(enc_, encoder, nullptr);
    if (r < 0) Fail(std::string("cannot open the ") + encoder->name + " audio encoder", r);
    r = avcodec_parameters_from_context(out->codecpar, enc_);
    if (r < 0) Fail("cannot set up the audio stream", r);
    out->time_base = enc_->time_base;

    r = swr_alloc_set_opts2(&swr_, &enc_->ch_layout, enc_->sample_fmt, enc_->sample_rate,
                            &dec_->ch_layout, dec_->sample_fmt, dec_->sample_rate, 0, nullptr);
    if (r >= 0) r = swr_init(swr_);
    if (r < 0) Fail("cannot convert the input's audio", r);
    // 4096 samples is just the starting size: the library's queue grows when more is written to
    // it.
    fifo_ = av_audio_fifo_alloc(enc_->sample_fmt, enc_->ch_layout.nb_channels, 4096);
    if (!fifo_) throw std::bad_alloc();
    // Encoders with fixed frames, such as AAC, state their size. Zero means that any size will do,
    // and 1024 is used then.
    frameSize_ = enc_->frame_size > 0 ? enc_->frame_size : 1024;
  }

  ~AudioRecoder() {
    av_audio_fifo_free(fifo_);
    swr_free(&swr_);
    av_packet_free(&packet_);
    av_frame_free(&chunk_);
    av_frame_free(&frame_);
    avcodec_free_context(&enc_);
    avcodec_free_context(&dec_);
  }

  AVRational encoderTimeBase() const { return enc_->time_base; }

  // One packet of the input's audio (null: the end).
  void Decode(const AVPacket* in, const Sink& sink) {
    // Feeds the decoder and passes what comes out through Take, which queues the samples and
    // encodes full frames. After the null packet the decoder gives its last frames here, and Flush
    // then empties the later stages; the order keeps the last samples from being cut off.
    int r = avcodec_send_packet(dec_, in);
    if (r < 0 && r != AVERROR_EOF) return;  // a damaged packet is left out, as players do
    while ((r = avcodec_receive_frame(dec_, frame_)) == 0) {
      Take(sink);
      av_frame_unref(frame_);
    }
    if (!in) Flush(sink);
  }

 private:
  void Fail(const std::string& what, int code) const {
    throw Failure(name_ + ": " + what + " (" + AvError(code) + ")");
  }

  // The decoded frame's samples inside the span, into the queue.
  void Take(const Sink& sink) {
    // Cuts by sample positions at the decoder's rate. With start_ at 1.0, a frame of 1024 samples
    // that begins at 0.99 and a rate of 48000, `from` is 0.01 * 48000 = 480, so samples 480 to
    // 1023 are kept. The clamps make a frame wholly outside the span come out empty, and it is
    // dropped before anything is allocated.
    const int rate = dec_->sample_rate;
    const int64_t at = frame_->best_effort_timestamp != AV_NOPTS_VALUE
                           ? frame_->best_effort_timestamp
                           : frame_->pts;
    const double t0 = at != AV_NOPTS_VALUE ? static_cast<double>(at) * av_q2d(inTb_) : start_;
    const int n = frame_->nb_samples;
    const int from = std::clamp(static_cast<int>(std::llround((start_ - t0) * rate)), 0, n);
    const int to = std::clamp(static_cast<int>(std::llround((end_ - t0) * rate)), 0, n);
    if (to <= from) return;
    const auto format = static_cast<AVSampleFormat>(frame_->format);
    const int channels = frame_->ch_layout.nb_channels;
    const int bytes = av_get_bytes_per_sample(format);
    const uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
    const bool planar = av_sample_fmt_is_planar(format);
    // Planar formats have a pointer for each channel, interleaved ones a single pointer at which a
    // step of one sample covers all channels. Skipping 480 samples of 16-bit stereo is 480 * 2 =
    // 960 bytes in each plane, or 480 * 2 * 2 = 1920 bytes interleaved.
    for (int c = 0; c < (planar ? channels : 1); ++c) {
      planes[c] =
          frame_->extended_data[c] + static_cast<size_t>(from) * bytes * (planar ? 1 : channels);
    }
    // An upper bound that includes what the converter still holds from earlier calls, so a change
    // of rate cannot overrun the buffer. What was really produced is `got`.
    const int room = swr_get_out_samples(swr_, to - from);
    uint8_t** converted = nullptr;
    int r = av_samples_alloc_array_and_samples(&converted, nullptr, enc_->ch_layout.nb_channels,
                                               room, enc_->sample_fmt, 0);
    if (r < 0) throw std::bad_alloc();
    const int got = swr_convert(swr_, converted, room, planes, to - from);
    if (got > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted), got);
    // The samples and the array of pointers to them are two allocations, freed in this order. The
    // error is raised afterwards, so that throwing does not leak them.
    av_freep(&converted[0]);
    av_freep(&converted);
    if (got < 0) Fail("cannot convert the input's audio", got);
    while (av_audio_fifo_size(fifo_) >= frameSize_) Encode(frameSize_, sink);
  }

  // What the converter and the queue still hold, then the encoder's end.
  void Flush(const Sink& sink) {
    uint8_t** converted = nullptr;
    // A resampler keeps some samples back until it sees the ones after them; converting null input
    // fetches those. When nothing is held, this step is skipped.
    const int room = swr_get_out_samples(swr_, 0);
    if (room > 0 &&
        av_samples_alloc_array_and_samples(&converted, nullptr, enc_->ch_layout.nb_channels, room,
                                           enc_->sample_fmt, 0) >= 0) {
      const int got = swr_convert(swr_, converted, room, nullptr, 0);
      if (got > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted), got);
      av_freep(&converted[0]);
      av_freep(&converted);
    }
    // The last frame may be shorter than the encoder's size, which encoders accept at the end of a
    // stream: 1500 samples left with a size of 1024 go out as 1024 and 476. The null frame sent
    // afterwards makes the encoder give out what it still holds.
    while (av_audio_fifo_size(fifo_) > 0) {
      Encode(std::min(frameSize_, av_audio_fifo_size(fifo_)), sink);
    }
    Send(nullptr, sink);
  }

  void Encode(int samples, const Sink& sink) {
    // The encoder may still hold a reference to the last chunk's data, so the frame is released
    // and given new buffers rather than overwritten.
    av_frame_unref(chunk_);
    chunk_->nb_samples = samples;
    chunk_->format = enc_->sample_fmt;
    chunk_->sample_rate = enc_->sample_rate;
    int r = av_channel_layout_copy(&chunk_->ch_layout, &enc_->ch_layout);
    if (r >= 0) r = av_frame_get_buffer(chunk_, 0);
    if (r < 0) throw std::bad_alloc();
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(chunk_->data), samples);
    // The time base is one over the sample rate, so the running count of samples is the timestamp
    // itself: with chunks of 1024 the times are 0, 1024, 2048.
    chunk_->pts = written_;
    written_ += samples;
    Send(chunk_, sink);
  }

  // Hands a frame, or null for the end, to the encoder and passes on the packets that are ready.
  // EAGAIN means it wants more input and EOF that it is empty; both are normal ends of the loop.
  // The packet is reused, so the sink must write it out or take it over before returning.
  void Send(AVFrame* f, const Sink& sink) {
    int r = avcodec_send_frame(enc_, f);
    if (r < 0) Fail("encoding the audio failed", r);
    while ((r = avcodec_receive_packet(enc_, packet_)) == 0) {
      sink(packet_);
      av_packet_unref(packet_);
    }
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) Fail("encoding the audio failed", r);
  }

  AVRational inTb_;
  double start_, end_;
  std::string name_;
  AVCodecContext* dec_ = nullptr;
  AVCodecContext* enc_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* chunk_ = nullptr;
  AVPacket* packet_ = nullptr;
  int frameSize_ = 1024;
  int64_t written_ = 0;
};

// The audio codec a container usually has, for audio it cannot take as it
// is: AAC in MP4 and QuickTime, Opus in WebM and Matroska.
const AVCodec* UsualAudioEncoder(const std::string& ext) {
  // A null result means that there is no encoder to fall back on, either because the extension has
  // none here or because this FFmpeg was built without it. AddAudio turns that into a message for
  // the user.
  if (ext == ".mp4" || ext == ".mov") return avcodec_find_encoder_by_name("aac");
  if (ext == ".webm" || ext == ".mkv") {
    const AVCodec* opus = avcodec_find_encoder_by_name("libopus");
    return opus ? opus : avcodec_find_encoder(AV_CODEC_ID_OPUS);
  }
  return nullptr;
}

// The state of one output movie. The encoder and container format are picked by the Writer's
// constructor, while the rest waits for Start, as size and depth come from the first frame. After
// that, Encode handles the video and PumpAudio the sound, both writing to the same muxer.
struct WriterState {
  std::string path, formatPath;
  media::MovieSettings settings;
  AVFormatContext* format = nullptr;
  const AVCodec* encoder = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* sws = nullptr;
  AVPixelFormat source = AV_PIX_FMT_NONE;  // what the world's pixels are handed as
  std::vector<uint8_t> buffer;             // the world converted for the converter
  std::vector<uint8_t> padded;             // the same with an even size, for 4:2:0
  // Whether the chosen pixel format holds alpha. Without it, Writer::Write multiplies the colour
  // by alpha, so that the frame is seen over black.
  bool keepAlpha = false;
  bool started = false, finished = false;
  bool delivery = false;  // a codec for players in a container for them: 4:2:0
  int64_t pts = 0;        // frames sent to the encoder
  int width = 0, height = 0;
  int codedWidth = 0, codedHeight = 0;  // the size encoded: even for 4:2:0
  // The input's audio stream, copied packet by packet over the frames' span.
  InputFormat audioIn;
  int audioInStream = -1;
  AVStream* audioOut = nullptr;
  AVPacket* audioPacket = nullptr;
  // audioDone starts out true, so PumpAudio has nothing to do until AddAudio has found a stream.
  // audioHeld says that audioPacket holds a packet that was read but not yet due, and audioFlushed
  // that the recoder has been told the end.
  bool audioHeld = false, audioDone = true, audioFlushed = false;
  int64_t audioStartPts = 0;
  std::unique_ptr<AudioRecoder> recoder;  // when the container does not take the audio
  render_host::Depth depth = render_host::Depth::k8;
  // Writing to a descriptor the caller owns (fd >= 0) goes through io, whose
  // every write and seek is checked; its first failure is kept in ioError.
  int fd = -1;
  AVIOContext* io = nullptr;
  int ioError = 0;

  ~WriterState() {
    recoder.reset();
    av_packet_free(&audioPacket);
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    // The buffer is freed through io, not through the pointer from Start, because the library may
    // have replaced it in the meantime. With a caller's descriptor, format->pb is this same io, so
    // it is not closed again below, and the descriptor itself stays open for the caller.
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (format) {
      if (fd < 0 && format->pb && !(format->oformat->flags & AVFMT_NOFILE)) {
        avio_closep(&format->pb);
      }
      avformat_free_context(format);
    }
  }

  static int WriteFd(void* opaque, uint8_t* data, int size) {
    WriterState& s = *static_cast<WriterState*>(opaque);
    // The muxer expects the whole block to be written, so short writes are continued and
    // interrupted ones repeated. A write of 0 bytes counts as EIO, as the loop would otherwise not
    // end. The first errno stays in ioError and is what Fail reports.
    for (int done = 0; done < size;) {
      const ssize_t n = ::write(s.fd, data + done, static_cast<size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (s.ioError == 0) s.ioError = n < 0 ? errno : EIO;
        return AVERROR(s.ioError);
      }
      done += static_cast<int>(n);
    }
    return size;
  }

  static int64_t SeekFd(void* opaque, int64_t offset, int whence) {
    WriterState& s = *static_cast<WriterState*>(opaque);
    // With AVSEEK_SIZE the library asks for the file's size and expects the position to stay where
    // it is. AVSEEK_FORCE is a flag of the library's own that lseek does not know, so it is masked
    // out below. lseek moves the same position that WriteFd writes at.
    if (whence & AVSEEK_SIZE) {
      struct stat st {};
      return ::fstat(s.fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t at = ::lseek(s.fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }

  // An error of the descriptor goes before the library's code, since it is the cause and tells the
  // user more, such as a full disk.
  void Fail(const std::string& what, int code) const {
    if (ioError != 0) throw Failure(Name() + ": " + what + ": " + std::strerror(ioError));
    throw Failure(Name() + ": " + what + " (" + AvError(code) + ")");
  }

  std::string Name() const { return "output " + Quoted(formatPath); }

  // The encoder's pixel format for frames of `depth`, alpha kept where it
  // can be: RGB layouts first, as they take the frames without loss; YUV
  // 4:2:0 for delivery codecs where the sides are even.
  AVPixelFormat ChoosePixels(bool wantDeep) const {
    const AVPixelFormat* have = encoder->pix_fmts;
    if (!have) return AV_PIX_FMT_RGBA;
    // Goes through the wanted formats in the order given, not in the encoder's, so the first entry
    // of a list is the preferred one. The encoder's own list ends with AV_PIX_FMT_NONE.
    auto pick = [&](std::initializer_list<AVPixelFormat> wanted) {
      for (AVPixelFormat w : wanted) {
        for (const AVPixelFormat* h = have; *h != AV_PIX_FMT_NONE; ++h) {
          if (*h == w) return w;
        }
      }
      return AV_PIX_FMT_NONE;
    };
    const bool even = width % 2 == 0 && height % 2 == 0;
    const bool alpha = settings.alpha;
    AVPixelFormat f = AV_PIX_FMT_NONE;
    // The profiles players take (H.264 High, HEVC Main, VP9 profile 0), 8-bit.
    if (delivery) f = pick({AV_PIX_FMT_YUV420P});
    if (wantDeep && alpha) {
      f = pick(
          {AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_RGBA64BE, AV_PIX_FMT_GBRAP16LE, AV_PIX_FMT_GBRAP16BE});
    }
    if (f == AV_PIX_FMT_NONE && wantDeep) {
      f = pick({AV_PIX_FMT_RGB48LE, AV_PIX_FMT_RGB48BE, AV_PIX_FMT_GBRP16LE, AV_PIX_FMT_GBRP16BE});
    }
    if (f == AV_PIX_FMT_NONE && alpha) {
      f = pick(
          {AV_PIX_FMT_RGBA, AV_PIX_FMT_BGRA, AV_PIX_FMT_ARGB, AV_PIX_FMT_ABGR, AV_PIX_FMT_GBRAP});
    }
    if (f == AV_PIX_FMT_NONE) {
      f = pick(
          {AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24, AV_PIX_FMT_GBRP, AV_PIX_FMT_BGR0, AV_PIX_FMT_RGB0});
    }
    if (f == AV_PIX_FMT_NONE && alpha && even) f = pick({AV_PIX_FMT_YUVA420P});
    if (f == AV_PIX_FMT_NONE && alpha) f = pick({AV_PIX_FMT_YUVA444P});
    if (f == AV_PIX_FMT_NONE && even) f = pick({AV_PIX_FMT_YUV420P});
    if (f == AV_PIX_FMT_NONE) f = pick({AV_PIX_FMT_YUV444P});
    return f == AV_PIX_FMT_NONE ? have[0] : f;
  }

  void Start(const render_host::World& first) {
    width = first.width();
    height = first.height();
    depth = first.depth();
    const AVPixelFormat pixels = ChoosePixels(depth == render_host::Depth::k16);
    keepAlpha = HasAlpha(pixels);
    // 4:2:0 halves both sides: an odd side gets its last row or column again.
    const bool halved = pixels == AV_PIX_FMT_YUV420P || pixels == AV_PIX_FMT_YUVA420P;
    // Rounds up to the next even number: 1919 gives 1920 & ~1 = 1920, while 1920 gives 1921 & ~1 =
    // 1920 and stays as it is.
    codedWidth = halved ? (width + 1) & ~1 : width;
    codedHeight = halved ? (height + 1) & ~1 : height;
    if (codedWidth != width || codedHeight != height) {
      core::PrintWarning(Name() + ": the frames are " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels; " + encoder->name +
                         " in 4:2:0, as players take it, needs even sides: the last " +
                         (codedWidth != width && codedHeight != height ? "column and row are"
                          : codedWidth != width                        ? "column is"
                                                                       : "row is") +
                         " repeated to " + std::to_string(codedWidth) + " x " +
                         std::to_string(codedHeight) + " (.mkv keeps the size)");
    }
    // Picks the layout the pixels are handed to the converter in. 16-bit worlds become RGBA64 at 8
    // bytes a pixel, with or without alpha in the movie; 8-bit worlds go as they are when alpha is
    // kept, else as RGB24 at 3 bytes. Write fills `buffer` by the same choice, so the sizes here
    // and there must agree.
    if (depth == render_host::Depth::k16) {
      source = AV_PIX_FMT_RGBA64;
      buffer.resize(static_cast<size_t>(width) * height * 8);
    } else if (keepAlpha) {
      source = AV_PIX_FMT_ARGB;  // the 8-bit world's own layout
    } else {
      source = AV_PIX_FMT_RGB24;
      buffer.resize(static_cast<size_t>(width) * height * 3);
    }

    codec = avcodec_alloc_context3(encoder);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!codec || !packet || !frame) throw std::bad_alloc();
    codec->width = codedWidth;
    codec->height = codedHeight;
    codec->pix_fmt = pixels;
    // The time base is the inverse of the rate: at 25/1 it is 1/25, and frame n gets the timestamp
    // n. When the frames bring their own timestamps, the base those are counted in replaces it.
    codec->time_base = {static_cast<int>(settings.fpsDen), static_cast<int>(settings.fpsNum)};
    if (!settings.times.empty()) codec->time_base = {settings.timeBaseNum, settings.timeBaseDen};
    codec->framerate = {static_cast<int>(settings.fpsNum), static_cast<int>(settings.fpsDen)};
    codec->sample_aspect_ratio = {1, 1};
    codec->thread_count = 0;
    if (encoder->id == AV_CODEC_ID_FFV1) codec->level = 3;  // the level that has slices
    // Tagged as written: BT.709 limited range for YUV, sRGB full range for
    // RGB, so that no reader has to guess.
    const bool yuv = IsYuv(pixels);
    codec->color_primaries = AVCOL_PRI_BT709;
    if (yuv) {
      codec->colorspace = AVCOL_SPC_BT709;
      codec->color_trc = AVCOL_TRC_BT709;
      codec->color_range = AVCOL_RANGE_MPEG;
    } else {
      codec->colorspace = AVCOL_SPC_RGB;
      codec->color_trc = AVCOL_TRC_IEC61966_2_1;
      codec->color_range = AVCOL_RANGE_JPEG;
    }
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // FFV1 codes slices of a frame on threads of their own, encoding and
    // decoding: 16 of them keep a machine's cores busy on one frame.
    AVDictionary* options = nullptr;
    if (encoder->id == AV_CODEC_ID_FFV1) av_dict_set(&options, "slices", "16", 0);
    // x265 writes its log to stderr itself, past the library's log level.
    if (std::strcmp(encoder->name, "libx265") == 0) {
      av_dict_set(&options, "x265-params", "log-level=none", 0);
    }
    if (std::strcmp(encoder->name, "libvpx-vp9") == 0) {
      // Constant quality, rows on threads: the library's defaults are a low
      // bit rate on one thread.
      av_dict_set(&options, "crf", "31", 0);
      av_dict_set(&options, "b", "0", 0);
      av_dict_set(&options, "row-mt", "1", 0);
      av_dict_set(&options, "cpu-used", "4", 0);
    }
    // The settings above have to be made before this call, and what the encoder settles on is
    // copied to the stream after it. Options the encoder did not take stay in the dictionary,
    // which is freed either way.
    int r = avcodec_open2(codec, encoder, &options);
    av_dict_free(&options);
    if (r < 0) Fail(std::string("cannot open the ") + encoder->name + " encoder", r);
    stream = avformat_new_stream(format, nullptr);
    if (!stream) throw std::bad_alloc();
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;
    stream->sample_aspect_ratio = codec->sample_aspect_ratio;
    r = avcodec_parameters_from_context(stream->codecpar, codec);
    if (r < 0) Fail("cannot set up the video stream", r);

    frame->format = pixels;
    frame->width = codedWidth;
    frame->height = codedHeight;
    frame->colorspace = codec->colorspace;
    frame->color_primaries = codec->color_primaries;
    frame->color_trc = codec->color_trc;
    frame->color_range = codec->color_range;
    r = av_frame_get_buffer(frame, 0);
    if (r < 0) throw std::bad_alloc();
    // Both sides have the coded size, so this converts pixels without scaling. Write therefore has
    // to pad an odd-sized frame before it gets here.
    sws = sws_getContext(codedWidth, codedHeight, source, codedWidth, codedHeight, pixels,
                         kSwsFlags, nullptr, nullptr, nullptr);
    if (!sws) {
      throw Failure(Name() + ": cannot convert frames to " + av_get_pix_fmt_name(pixels));
    }
    if (yuv) SetYuvMatrix(sws, false, SWS_CS_ITU709, false);

    // With a descriptor, the muxer writes through WriteFd and SeekFd, and the buffer belongs to io
    // once the context exists. Otherwise the library opens `path` itself, unless the format does
    // its own file handling.
    if (fd >= 0) {
      constexpr int kBuffer = 1 << 16;
      auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
      if (!buffer) throw std::bad_alloc();
      io = avio_alloc_context(buffer, kBuffer, 1, this, nullptr, WriteFd, SeekFd);
      if (!io) {
        av_free(buffer);
        throw std::bad_alloc();
      }
      format->pb = io;
      format->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else if (!(format->oformat->flags & AVFMT_NOFILE)) {
      r = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
      if (r < 0) Fail("cannot create the file", r);
    }
    // The audio stream has to exist before the header is written, as the muxer takes its set of
    // streams from that moment on. The output has to be open by then too.
    if (!settings.audioFrom.empty()) AddAudio();
    r = avformat_write_header(format, nullptr);
    if (r < 0) Fail("cannot write the movie's header", r);
    started = true;
  }

  // The input's audio as a stream of the output, its packets copied.
  void AddAudio() {
    int video = -1;
    audioIn = OpenInput(settings.audioFrom, "input", &video);
    audioInStream = av_find_best_stream(audioIn.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // An input without sound is no error: audioDone is still true, and the movie is written with
    // video alone.
    if (audioInStream < 0) return;
    const AVStream* in = audioIn->streams[audioInStream];
    audioOut = avformat_new_stream(format, nullptr);
    audioPacket = av_packet_alloc();
    if (!audioOut || !audioPacket) throw std::bad_alloc();
    // The library answers 1 for a codec the container takes, 0 for one it does not and a negative
    // value when it cannot tell. Anything but 1 leads to encoding the sound again.
    if (avformat_query_codec(format->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
      const AVCodec* usual = UsualAudioEncoder(LowerExtension(formatPath));
      if (!usual) {
        throw Failure(Name() + ": the input's " + avcodec_get_name(in->codecpar->codec_id) +
                      " audio cannot go in " + LowerExtension(formatPath) +
                      " files; write another container, or leave the audio out with --no-audio");
      }
      recoder = std::make_unique<AudioRecoder>(in, usual, audioOut,
                                               (format->oformat->flags & AVFMT_GLOBALHEADER) != 0,
                                               settings.audioStart, settings.audioEnd, Name());
      audioDone = false;
      return;
    }
    int r = avcodec_parameters_copy(audioOut->codecpar, in->codecpar);
    if (r < 0) Fail("cannot set up the audio stream", r);
    // The tag is the input container's name for the codec and may mean nothing in the output's.
    // Zero lets the muxer choose its own.
    audioOut->codecpar->codec_tag = 0;
    // The packets copied carry their own times: a muxer told of the
    // encoder's priming would skip it again from the cut's first packet.
    audioOut->codecpar->initial_padding = 0;
    audioOut->time_base = in->time_base;
    // The cut's start in the input stream's units, which PumpAudio takes off each copied packet:
    // 1.5 seconds at a time base of 1/1000 are 1500.
    audioStartPts = std::llround(settings.audioStart / av_q2d(in->time_base));
    audioDone = false;
  }

  // Copies the audio packets shown before `seconds` of the output (its
  // clock starts at the first frame): each packet whose middle falls in
  // the frames' span, so that the sound keeps within half a packet of them.
  void PumpAudio(double seconds) {
    const AVStream* in = audioDone ? nullptr : audioIn->streams[audioInStream];
    // Runs until the audio is done or a packet lies past `seconds`. That packet stays in
    // audioPacket with audioHeld set, and the next call begins with it instead of reading on. A
    // read error ends the sound just as the end of the file does, without failing the movie.
    while (!audioDone) {
      if (!audioHeld) {
        const int r = av_read_frame(audioIn.get(), audioPacket);
        if (r < 0) {
          audioDone = true;
          break;
        }
        if (audioPacket->stream_index != audioInStream ||
            (audioPacket->pts == AV_NOPTS_VALUE && audioPacket->dts == AV_NOPTS_VALUE)) {
          av_packet_unref(audioPacket);
          continue;
        }
        // Packets with neither timestamp were skipped above, so there is a time to compare from
        // here on.
        if (audioPacket->pts == AV_NOPTS_VALUE) audioPacket->pts = audioPacket->dts;
        audioHeld = true;
      }
      const double tb = av_q2d(in->time_base);
      if (recoder) {
        // Decoded whole and cut to the sample: by the packets' starts.
        const double begins = static_cast<double>(audioPacket->pts) * tb;
        if (begins >= settings.audioEnd) {
          audioDone = true;
          break;
        }
        // Packets before the span are decoded as well, since the recoder cuts to the sample by
        // itself and a packet may reach into the span from before its start.
        if (begins - settings.audioStart > seconds) break;
        audioHeld = false;
        recoder->Decode(audioPacket, [this](AVPacket* p) { WriteRecoded(p); });
        av_packet_unref(audioPacket);
        continue;
      }
      // With a time base of 1/1000, a packet at 1000 that lasts 20 has its middle at 1.010
      // seconds. A span that starts at 1.005 keeps it, one that starts at 1.015 drops it.
      const double middle = (static_cast<double>(audioPacket->pts) +
                             static_cast<double>(audioPacket->duration) / 2.0) *
                            tb;
      if (middle >= settings.audioEnd) {
        audioDone = true;
        break;
      }
      if (middle - settings.audioStart > seconds) break;
      audioHeld = false;
      if (middle < settings.audioStart) {
        av_packet_unref(audioPacket);
        continue;
      }
      const int64_t shift = audioStartPts;
      // A kept packet may begin a little before the span, which would make its time negative, so
      // it is raised to 0: pts 1000 with a shift of 1005 becomes 0. The decoding time is held at
      // or below the shown time, as muxers refuse packets to be decoded after they are shown.
      audioPacket->pts = std::max<int64_t>(0, audioPacket->pts - shift);
      audioPacket->dts =
          audioPacket->dts == AV_NOPTS_VALUE
              ? audioPacket->pts
              : std::min(audioPacket->pts, std::max<int64_t>(0, audioPacket->dts - shift));
      av_packet_rescale_ts(audioPacket, in->time_base, audioOut->time_base);
      audioPacket->stream_index = audioOut->index;
      // The position was the packet's place in the input file; -1 says that it is unknown in the
      // output.
      audioPacket->pos = -1;
      // The muxer takes over the packet's data and leaves the packet blank, so there is no release
      // here, and the next read can use it again.
      const int r = av_interleaved_write_frame(format, audioPacket);
      if (r < 0) Fail("writing the audio failed", r);
    }
    // Runs once, whichever way the sound ended: by the span, the end of the file or a read error.
    // Later calls find audioFlushed set. A packet still held at this point lies past the span and
    // is dropped first.
    if (audioDone && recoder && !audioFlushed) {
      audioFlushed = true;
      if (audioHeld) av_packet_unref(audioPacket);
      recoder->Decode(nullptr, [this](AVPacket* p) { WriteRecoded(p); });
    }
  }

  void WriteRecoded(AVPacket* p) {
    // Encoder times are rescaled to the stream's time base, which the muxer may have changed when
    // it wrote the header. Encode does the same for the video.
    av_packet_rescale_ts(p, recoder->encoderTimeBase(), audioOut->time_base);
    p->stream_index = audioOut->index;
    const int r = av_interleaved_write_frame(format, p);
    if (r < 0) Fail("writing the audio failed", r);
  }

  // Sends `f` (null: the end) to the encoder and writes what comes out.
  void Encode(AVFrame* f) {
    // One frame in may give no packet or several out, because encoders hold frames back to look
    // ahead. EAGAIN ends the loop until the next frame, EOF after the null frame. `pts` has
    // already been counted up by Write, so the message counts frames from 1.
    int r = avcodec_send_frame(codec, f);
    if (r < 0) Fail("encoding frame " + std::to_string(pts) + " failed", r);
    for (;;) {
      r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) Fail("encoding failed", r);
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      r = av_interleaved_write_frame(format, packet);
      if (r < 0) Fail("writing failed", r);
    }
  }
};

class Writer final : public media::MovieEncoder {
 public:
  using State = WriterState;

  Writer(const std::string& path, int fd, const std::string& formatPath,
         const media::MovieSettings& settings);
  std::string codecName() const override { return state_->encoder->name; }
  void Write(const render_host::World& world) override;
  void Finish() override;

 private:
  std::unique_ptr<State> state_;
};

// Settles what can be known before the first frame: container, encoder, whether the two fit
// together, and the timing. Nothing is created on disk here, so a wrong option is reported before
// an output file is touched. The container is chosen by formatPath's extension, while `path` is
// what gets opened.
Writer::Writer(const std::string& path, int fd, const std::string& formatPath,
               const media::MovieSettings& settings)
    : state_(std::make_unique<State>()) {
  QuietLibraryLog();
  State& s = *state_;
  s.fd = fd;
  s.path = path;
  s.formatPath = formatPath;
  s.settings = settings;
  int r = avformat_alloc_output_context2(&s.format, nullptr, nullptr, formatPath.c_str());
  if (r < 0 || !s.format) {
    throw UsageError(s.Name() + ": unknown movie format; use one of " + media::MovieExtensions());
  }
  const std::string name = settings.codec ? *settings.codec : media::DefaultMovieCodec(formatPath);
  if (name.empty()) {
    throw UsageError(s.Name() + ": " + LowerExtension(formatPath) +
                     " files have no default encoder here; name one with --codec, or write " +
                     media::MovieExtensions());
  }
  s.encoder = avcodec_find_encoder_by_name(name.c_str());
  // When x264 was the default rather than the user's wish, any other H.264 encoder this FFmpeg has
  // will do. An encoder named by the user is not replaced.
  if (!s.encoder && !settings.codec && name == "libx264") {
    s.encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
  }
  if (!s.encoder) {
    if (settings.codec) {
      throw UsageError(s.Name() + ": --codec " + Quoted(name) +
                       ": no such encoder in this FFmpeg (`ffmpeg -encoders` lists them)");
    }
    throw Failure(s.Name() + ": this FFmpeg has no " + name +
                  " encoder; write .mkv (FFV1, lossless) or name an encoder with --codec");
  }
  if (s.encoder->type != AVMEDIA_TYPE_VIDEO) {
    throw UsageError(s.Name() + ": --codec " + Quoted(name) + " is not a video encoder");
  }
  if (avformat_query_codec(s.format->oformat, s.encoder->id, FF_COMPLIANCE_NORMAL) != 1) {
    throw UsageError(s.Name() + ": the " + s.encoder->name + " encoder cannot write into " +
                     LowerExtension(formatPath) + " files");
  }
  const std::string ext = LowerExtension(formatPath);
  const AVCodecID id = s.encoder->id;
  s.delivery = (ext == ".mp4" || ext == ".mov" || ext == ".webm") &&
               (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_VP8 ||
                id == AV_CODEC_ID_VP9 || id == AV_CODEC_ID_AV1);
  if (!settings.times.empty() && (settings.timeBaseNum <= 0 || settings.timeBaseDen <= 0)) {
    throw UsageError(s.Name() + ": frame timestamps without a time base");
  }
  // The library's fractions hold signed 32-bit ints, so larger values would not survive the casts
  // in Start. A zero on either side would give a meaningless rate or time base.
  if (settings.fpsNum == 0 || settings.fpsDen == 0 || settings.fpsNum > INT32_MAX ||
      settings.fpsDen > INT32_MAX) {
    throw UsageError(s.Name() + ": the frame rate " + std::to_string(settings.fpsNum) + "/" +
                     std::to_string(settings.fpsDen) + " cannot be written");
  }
}

void Writer::Write(const render_host::World& world) {
  State& s = *state_;
  // The first frame fixes the movie's size and depth. Later ones must match the size; a different
  // depth is converted below.
  if (!s.started) {
    s.Start(world);
  } else if (world.width() != s.width || world.height() != s.height) {
    throw Failure(s.Name() + ": frame " + std::to_string(s.pts + 1) + " is " +
                  std::to_string(world.width()) + " x " + std::to_string(world.height()) +
                  " pixels, the movie's frames " + std::to_string(s.width) + " x " +
                  std::to_string(s.height));
  }
  const render_host::World* w = &world;
  render_host::World converted;
  if (world.depth() != s.depth) {
    converted = world.ConvertedTo(s.depth);
    w = &converted;
  }
  // The encoder may still be reading the last frame on its own threads. This gives the frame new
  // buffers if they are shared, so that the conversion below does not write over them.
  int r = av_frame_make_writable(s.frame);
  if (r < 0) throw std::bad_alloc();

  // The world as the converter takes it: an 8-bit world with alpha as it
  // is (its pixels are ARGB bytes), the others through a frame-sized buffer.
  const uint8_t* src = static_cast<const uint8_t*>(w->def()->data);
  int stride = w->def()->rowbytes;
  if (s.source == AV_PIX_FMT_RGB24) {
    stride = s.width * 3;
    uint8_t* d = s.buffer.data();
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x, d += 3) {
        const PF_Pixel& p = w->At8(x, y);
        // Puts the colour over black, rounding to the nearest: a red of 200 at alpha 128 gives
        // (25600 + 127) / 255 = 100. At alpha 255 the value is unchanged.
        d[0] = static_cast<uint8_t>((p.red * p.alpha + 127) / 255);
        d[1] = static_cast<uint8_t>((p.green * p.alpha + 127) / 255);
        d[2] = static_cast<uint8_t>((p.blue * p.alpha + 127) / 255);
      }
    }
    src = s.buffer.data();
  } else if (s.source == AV_PIX_FMT_RGBA64) {
    stride = s.width * 8;
    auto* d = reinterpret_cast<uint16_t*>(s.buffer.data());
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x, d += 4) {
        const PF_Pixel16& p = w->At16(x, y);
        // Without alpha in the movie the colour goes over black.
        auto colour = [&](uint16_t c) {
          // The world's 16-bit channels have 32768 as full scale: 20000 at alpha 16384 gives
          // 10000. The largest product, 32768 * 32768 plus the rounding, still fits in 32 bits.
          // WorldToFile16 then makes it the file's range, where opaque is 65535.
          return media::WorldToFile16(
              s.keepAlpha ? c : static_cast<uint16_t>((uint32_t{c} * p.alpha + 16384) / 32768));
        };
        d[0] = colour(p.red), d[1] = colour(p.green), d[2] = colour(p.blue);
        d[3] = s.keepAlpha ? media::WorldToFile16(p.alpha) : 65535;
      }
    }
    src = s.buffer.data();
  }
  if (s.codedWidth != s.width || s.codedHeight != s.height) {
    // The last column and row again, to the even size 4:2:0 codes.
    const size_t pixel = s.source == AV_PIX_FMT_RGBA64 ? 8 : s.source == AV_PIX_FMT_RGB24 ? 3 : 4;
    const size_t row = pixel * s.codedWidth;
    s.padded.resize(row * s.codedHeight);
    for (int y = 0; y < s.codedHeight; ++y) {
      // For a height of 1079 coded as 1080, row 1079 is read from row 1078 again. The last pixel
      // of each row is repeated in the same way, after the row was copied, so the corner is filled
      // too.
      const uint8_t* from = src + static_cast<size_t>(std::min(y, s.height - 1)) * stride;
      uint8_t* to = s.padded.data() + row * y;
      std::memcpy(to, from, pixel * s.width);
      if (s.codedWidth > s.width)
        std::memcpy(to + pixel * s.width, to + pixel * (s.width - 1), pixel);
    }
    src = s.padded.data();
    stride = static_cast<int>(row);
  }
  const uint8_t* planes[4] = {src, nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  sws_scale(s.sws, planes, strides, 0, s.codedHeight, s.frame->data, s.frame->linesize);
  const size_t n = static_cast<size_t>(s.pts++);
  // Without given times the timestamp is the frame's index. Frames past the end of the list go on
  // in steps of one unit from the last time: with times 0, 40, 80 the fourth frame gets 80 + (3 +
  // 1 - 3) = 81 and the fifth 82, so that the timestamps keep rising.
  s.frame->pts =
      s.settings.times.empty() ? static_cast<int64_t>(n)
      : n < s.settings.times.size()
          ? s.settings.times[n]
          : s.settings.times.back() + static_cast<int64_t>(n + 1 - s.settings.times.size());
  s.Encode(s.frame);
  // The sound up to this frame's start, so that the muxer interleaves.
  s.PumpAudio(static_cast<double>(s.frame->pts) * av_q2d(s.codec->time_base));
}

// The order is fixed: the encoder's last packets and the rest of the sound must be written before
// the trailer, which completes the file's index, and the output is flushed or closed after that.
// `finished` is set at the very end, so a second call after success does nothing.
void Writer::Finish() {
  State& s = *state_;
  if (s.finished) return;
  if (!s.started) throw Failure(s.Name() + ": no frames to write");
  s.Encode(nullptr);
  // An infinite limit means no packet is too early any more: the sound runs on until the span or
  // the input ends, and the recoder is flushed.
  s.PumpAudio(HUGE_VAL);
  int r = av_write_trailer(s.format);
  if (r < 0) s.Fail("cannot finish the movie", r);
  if (s.io) {
    // Buffered data reaches the descriptor only now, so a late write error shows up here and
    // nowhere earlier. Both the errno kept by WriteFd and the context's own error are checked.
    avio_flush(s.io);
    if (s.ioError != 0 || s.io->error < 0) s.Fail("writing failed", s.io->error);
  } else if (!(s.format->oformat->flags & AVFMT_NOFILE)) {
    // Closing reports errors of the last writes. It also sets the pointer to null, which keeps the
    // state's destructor from closing the file a second time.
    r = avio_closep(&s.format->pb);
    if (r < 0) s.Fail("writing failed", r);
  }
  s.finished = true;
}

// Holds no state of its own: each call makes a new reader or writer, and errors leave their
// constructors as exceptions. That is why one shared constant object is enough for the exported
// function below.
class Codec final : public media::MovieCodec {
 public:
  std::unique_ptr<media::MovieDecoder> OpenReader(const std::string& path, const std::string& role,
                                                  const media::MovieColour& colour) const override {
    return std::make_unique<Reader>(path, role, colour);
  }
  std::unique_ptr<media::MovieEncoder> OpenWriter(
      const std::string& path, int fd, const std::string& formatPath,
      const media::MovieSettings& settings) const override {
    return std::make_unique<Writer>(path, fd, formatPath, settings);
  }
};

}  // namespace
}  // namespace codecs

// The host passes the interface number it was built with, and a different number gets null instead
// of an object whose layout it might misread. The object is static and stays this library's; the
// caller must not delete it.
PF_EXPORT const media::MovieCodec* FxMovieCodec(int interface) {
  static const codecs::Codec kCodec;
  return interface == media::kMovieCodecInterface ? &kCodec : nullptr;
}
