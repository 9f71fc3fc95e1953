// The text of a roster file as UTF-8, whatever encoding the file was saved
// in: UTF-8 with or without its signature, UTF-16 with its byte-order mark
// (Excel's "Unicode テキスト"), or code page 932 (Excel's plain "CSV" and
// Notepad's "ANSI" on Japanese Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "formats/file_kind.h"
#include "formats/scan.h"
#include "text/cp932.h"

// The read error for a zip or an OLE compound file (an Excel workbook, or
// another office file) given where text belongs. The front doors tell what
// to do instead.
inline constexpr std::string_view kNotTextWorkbookMessage =
    "Excel のブック（zip か OLE の複合ファイル）のようで、テキストとしては読めません";
// The read error for another file that is no text: a PDF, an image.
inline constexpr std::string_view kNotTextMessage = "テキストのファイルではありません";

// One character of code page 932 as this program reads it: one byte, or a
// lead byte (81–9F, E0–FC) and a trail byte (40–7E, 80–FC). Returns its
// UTF-8, or nullopt for a code the program takes as undefined, which the
// decoder turns into U+FFFD.
std::optional<std::string> decodeCp932Code(std::string_view code, const Cp932Converter& cp932);

// An input stream over the raw bytes of a file or standard input that
// delivers UTF-8 without a signature. The encoding is taken from the first
// bytes: EF BB BF is UTF-8, FF FE UTF-16LE, FE FF UTF-16BE. Without one of
// these, ASCII passes through until the first byte from 0x80 on; the text
// from there, up to 64 KiB of it, decides by the evidence: UTF-8 when it is
// valid UTF-8 but for a few bytes (a stray byte in a UTF-8 roster), code page
// 932 when that explains the bytes better, as it does for text saved in it.
// Bytes the chosen encoding does not define become U+FFFD.
// Memory stays bounded: the file is never held whole.
class DecodingInput final : public io::InputStream {
public:
  // `cp932` converts code page 932 text; it must outlive the decoder.
  DecodingInput(io::InputStream& raw, const Cp932Converter& cp932);
  ~DecodingInput() override;
  DecodingInput(const DecodingInput&) = delete;
  DecodingInput& operator=(const DecodingInput&) = delete;

  // Fails with kNotTextWorkbookMessage for a zip or an OLE compound file
  // (an Excel workbook), with kNotTextMessage for another file that is no
  // text (kind() tells which), and with the raw stream's error when a read
  // of it fails; every read after a failure fails the same way.
  io::ReadResult read(char* buffer, std::size_t size) override;

  // The encoding's name to show the user ("UTF-8", "UTF-8 (BOM付き)",
  // "UTF-16", "Shift_JIS"), empty until it is known. Text that is ASCII to
  // its end is UTF-8.
  std::string_view encodingName() const;

  // How many U+FFFD replaced bytes the encoding does not define, so far.
  std::uint64_t replacedCount() const { return replaced_; }
  // The line of the first such replacement, counted as the CSV reader counts
  // them (CR LF, LF and a lone CR end one each); 0 while there is none.
  std::uint64_t firstReplacedLine() const { return firstReplacedLine_; }

  // What the input is by its first bytes (identify), once the first read
  // has looked at them; FileKind::text before.
  FileKind kind() const { return kind_; }
  // Whether the input turned out to be a zip or an OLE compound file (an
  // Excel workbook): then what to tell the user is what it is, not where
  // reading stopped.
  bool isWorkbook() const { return isPackage(kind_); }

private:
  enum class Mode { detecting, ascii, utf8, utf8Signature, utf16le, utf16be, cp932, notText };

  bool fill();
  void compact();
  void detect();
  void decide();
  void scanUtf8();
  void convertUtf16();
  void convertCp932();
  void replace();
  void countPending();
  void countLines(std::string_view text);

  io::InputStream& raw_;
  const Cp932Converter& cp932_;
  std::unique_ptr<char[]> buffer_;  // raw bytes not yet decoded or delivered
  std::size_t start_ = 0;           // first byte not yet delivered
  std::size_t valid_ = 0;           // UTF-8: bytes up to here are checked and delivered as they are
  std::size_t end_ = 0;             // one past the last byte read
  bool rawEnded_ = false;
  std::optional<std::string> failure_;
  Mode mode_ = Mode::detecting;
  FileKind kind_ = FileKind::text;
  std::string pending_;        // decoded text not yet delivered
  std::size_t pendingAt_ = 0;  // of pending_, already delivered
  std::size_t counted_ = 0;    // of pending_, its line feeds counted
  std::uint64_t replaced_ = 0;
  std::uint64_t firstReplacedLine_ = 0;
  scan::LineCount lines_;  // of the text decoded so far, counted until the first replacement
};
