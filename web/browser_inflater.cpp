#include "web/browser_inflater.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>

// The browser inflates asynchronously and the core's InflateStream is
// synchronous: an entry's compressed bytes are gathered here, handed over
// whole, and its output pulled a piece at a time, Asyncify unwinding the
// core while the browser works. Pulling, rather than taking the output
// whole, lets the zip reader stop at the entry's stated size, so that a zip
// bomb inflates in the browser no further than a piece of input past it.
// clang-format off
// Starts inflating `size` bytes; returns the stream's number.
EM_JS(int, pageInflateBegin, (const char* bytes, std::size_t size), {
  var streams = Module["inflateStreams"] || (Module["inflateStreams"] = {next: 1, open: {}});
  var id = streams.next++;
  var state = {reader: null, chunk: null, at: 0, done: false, failed: false, unsupported: false};
  try {
    var stream = new DecompressionStream("deflate-raw");
    var writer = stream.writable.getWriter();
    // A copy: the heap may grow, and so move, before the stream reads it.
    var input = HEAPU8.slice(bytes, bytes + size);
    var fed = 0;
    // In pieces, each when the output before it has been read: a piece
    // inflates whole once written, and one of 16 KiB to at most about
    // 16 MiB. Broken data rejects these promises as well as the reads,
    // which say so.
    var feed = function() {
      if (fed >= input.length) return writer.close().catch(function() {});
      var piece = input.subarray(fed, fed + 16384);
      fed += piece.length;
      writer.write(piece).catch(function() {});
      writer.ready.then(feed, function() {});
    };
    writer.ready.then(feed, function() {});
    state.reader = stream.readable.getReader();
  } catch (e) {
    // No DecompressionStream, or one without "deflate-raw" (before Chrome
    // 103, Firefox 113, Safari 16.4).
    state.unsupported = true;
  }
  streams.open[id] = state;
  return id;
});
// Gives at most `capacity` (> 0) bytes of the output: their count, 0 at the
// end, -1 when the data is not DEFLATE, -2 when the browser cannot inflate.
EM_JS(int, pageInflateRead, (int id, char* output, std::size_t capacity), {
  return Asyncify.handleSleep(function(wakeUp) {
    var state = Module["inflateStreams"].open[id];
    if (state.unsupported) return wakeUp(-2);
    function pull() {
      if (state.chunk !== null) {
        var count = Math.min(capacity, state.chunk.length - state.at);
        HEAPU8.set(state.chunk.subarray(state.at, state.at + count), output);
        state.at += count;
        if (state.at === state.chunk.length) state.chunk = null;
        return wakeUp(count);
      }
      if (state.failed) return wakeUp(-1);
      if (state.done) return wakeUp(0);
      state.reader.read().then(function(r) {
        if (r.done) {
          state.done = true;
        } else if (r.value.length > 0) {
          state.chunk = r.value;
          state.at = 0;
        }
        pull();
      }, function() {
        state.failed = true;
        pull();
      });
    }
    pull();
  });
});
// Forgets the stream, stopping the browser's work when it has not ended.
EM_JS(void, pageInflateEnd, (int id), {
  var state = Module["inflateStreams"].open[id];
  delete Module["inflateStreams"].open[id];
  if (state.reader !== null && !state.done && !state.failed) state.reader.cancel().catch(function() {});
});
// clang-format on

namespace {

class BrowserInflateStream final : public InflateStream {
public:
  BrowserInflateStream() = default;
  BrowserInflateStream(const BrowserInflateStream&) = delete;
  BrowserInflateStream& operator=(const BrowserInflateStream&) = delete;
  ~BrowserInflateStream() override {
    if (id_ != 0) pageInflateEnd(id_);
  }

  Step inflate(std::string_view input, char* output, std::size_t capacity) override {
    Step step;
    if (id_ == 0) {
      // The zip reader feeds every compressed byte, then calls with none.
      if (!input.empty()) {
        compressed_.append(input);
        step.consumed = input.size();
        return step;
      }
      id_ = pageInflateBegin(compressed_.data(), compressed_.size());
      std::string().swap(compressed_);
    } else if (!input.empty()) {
      step.error = "入力が終わったあとにデータが来ました";
      return step;
    }
    if (capacity == 0) return step;
    const int count = pageInflateRead(id_, output, std::min<std::size_t>(capacity, INT_MAX));
    // The browser's own words differ between engines: one text for all.
    if (count == -2) {
      step.error = "このブラウザーはブックの展開に対応していません。Chrome・Edge 103、Firefox 113、Safari 16.4 以降で開いてください";
    } else if (count < 0) {
      step.error = "DEFLATE のデータが壊れています";
    } else if (count == 0) {
      step.end = true;
    } else {
      step.produced = static_cast<std::size_t>(count);
    }
    return step;
  }

private:
  std::string compressed_;
  int id_ = 0;  // the browser's stream, from the first call without input
};

class BrowserInflater final : public Inflater {
public:
  std::unique_ptr<InflateStream> start() const override {
    return std::unique_ptr<InflateStream>(new (std::nothrow) BrowserInflateStream());
  }
};

}  // namespace

const Inflater& browserInflater() {
  static const BrowserInflater inflater;
  return inflater;
}
