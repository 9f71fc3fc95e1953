#include "platform/zlib_deflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace platform {

namespace {

class ZlibStream final : public DeflateStream {
public:
  ZlibStream() = default;
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;
  ~ZlibStream() override {
    if (ready_) deflateEnd(&z_);
  }

  bool init() {
    // Negative window bits: raw DEFLATE, as zip stores it, no zlib header.
    ready_ = deflateInit2(&z_, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return ready_;
  }

  std::optional<std::string> write(std::string_view input, std::string& output) override {
    return run(input, Z_NO_FLUSH, output);
  }

  std::optional<std::string> deflate(std::string_view input, bool end, std::string& output) override {
    return run(input, end ? Z_FINISH : Z_SYNC_FLUSH, output);
  }

private:
  std::optional<std::string> run(std::string_view input, int flush, std::string& output) {
    char buffer[1 << 16];
    for (;;) {
      // zlib counts in uInt; a larger input is taken in several pieces, and
      // only the last piece carries the flush.
      const uInt in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
      const bool last = in == input.size();
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
      z_.avail_in = in;
      z_.next_out = reinterpret_cast<Bytef*>(buffer);
      z_.avail_out = sizeof buffer;
      const int rc = ::deflate(&z_, last ? flush : Z_NO_FLUSH);
      output.append(buffer, sizeof buffer - z_.avail_out);
      input.remove_prefix(in - z_.avail_in);
      if (rc == Z_STREAM_END) return std::nullopt;
      // Z_BUF_ERROR: nothing left to do (a flush right after a flush).
      if (rc == Z_BUF_ERROR && flush != Z_FINISH && input.empty()) return std::nullopt;
      if (rc != Z_OK) return std::string(z_.msg != nullptr ? z_.msg : "deflate failed");
      // Done when all input is taken and zlib left room unused: it had no
      // more to give. Z_FINISH ends only with Z_STREAM_END.
      if (last && input.empty() && z_.avail_out != 0 && flush != Z_FINISH) return std::nullopt;
    }
  }

  z_stream z_{};
  bool ready_ = false;
};

class ZlibDeflater final : public Deflater {
public:
  std::unique_ptr<DeflateStream> start() const override {
    std::unique_ptr<ZlibStream> stream(new (std::nothrow) ZlibStream());
    if (!stream || !stream->init()) return nullptr;
    return stream;
  }
};

}  // namespace

const Deflater& zlibDeflater() {
  static const ZlibDeflater deflater;
  return deflater;
}

}  // namespace platform
