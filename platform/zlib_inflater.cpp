#include "platform/zlib_inflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace platform {

namespace {

class ZlibStream final : public InflateStream {
public:
  ZlibStream() = default;
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;
  ~ZlibStream() override {
    if (ready_) inflateEnd(&z_);
  }

  bool init() {
    // Negative window bits: raw DEFLATE, as zip stores it, no zlib header.
    ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
    return ready_;
  }

  Step inflate(std::string_view input, char* output, std::size_t capacity) override {
    // zlib counts in uInt; larger pieces are taken in several steps.
    const uInt in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
    const uInt room = static_cast<uInt>(std::min<std::size_t>(capacity, UINT_MAX));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z_.avail_in = in;
    z_.next_out = reinterpret_cast<Bytef*>(output);
    z_.avail_out = room;
    const int rc = ::inflate(&z_, Z_NO_FLUSH);
    Step step;
    step.consumed = in - z_.avail_in;
    step.produced = room - z_.avail_out;
    if (rc == Z_STREAM_END) {
      step.end = true;
    } else if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
      step.error = z_.msg != nullptr ? z_.msg : "invalid deflate data";
    } else if (rc == Z_MEM_ERROR) {
      step.error = "out of memory";
    }
    // Z_BUF_ERROR: no progress possible without more input or room; the
    // caller sees a step that moved nothing.
    return step;
  }

private:
  z_stream z_{};
  bool ready_ = false;
};

class ZlibInflater final : public Inflater {
public:
  std::unique_ptr<InflateStream> start() const override {
    std::unique_ptr<ZlibStream> stream(new (std::nothrow) ZlibStream());
    if (!stream || !stream->init()) return nullptr;
    return stream;
  }
};

}  // namespace

const Inflater& zlibInflater() {
  static const ZlibInflater inflater;
  return inflater;
}

}  // namespace platform
