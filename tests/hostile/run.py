#!/usr/bin/env python3
"""Hostile input through the built program: the dialogue's standard input,
and files given as rosters that are no roster or a damaged or hostile workbook.

Each case streams its standard input to the real program (generated on the
fly, never kept on disk) and checks: no crash and no sanitizer report; exit
status 0, or 1 with exactly the read-error line on standard error (a line too
long) or exactly the write-error line (standard output closed or gone, when
the program stops reading at once); the farewell line at the end of standard
output, and one answer (an error line or a report) for every line read,
counted against an independent cut of the input into lines.
Piped output must hold no control byte but line feeds, and valid UTF-8.

    run.py [--profile native|asan|wine] PROGRAM [RUNNER...]

Each file given as a roster, beside a good workbook in the same run: its own
message on one line of standard error, nothing written for it, status 1, and
the good one converted; a roster whose sheet compresses more than a
hundredfold converts.

native: the full sizes (a 1 GiB line, 100 MB of mixed lines), peak resident
memory under 8 MiB for every case (GNU time), and time linear in the input.
asan:   a sanitized build is slow: small sizes, no memory or time limits.
wine:   the Windows program under RUNNER (wine), the same sizes (Wine's pipes
        keep up); no memory or time check, as Wine's own processes and start-up
        would count.
"""
import argparse
import codecs
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import io
import struct
import zipfile
import zlib

FAREWELL = "プログラムを終了します。\n".encode()
READ_ERROR = "エラー: 入力の読み取り中に問題が発生しました: ".encode()
WRITE_ERROR = "エラー: 出力の書き込み中に問題が発生しました: ".encode()
ERROR_ANSWER = "\n> エラー: ".encode()
REPORT_ANSWER = "\n入力された生年月日: ".encode()
LINE_LIMIT = 65535  # bytes before the line feed
RSS_LIMIT_KB = 8 * 1024
CONTROL = re.compile(rb"[\x00-\x09\x0b-\x1f]")

# Unicode White_Space, the set the program trims.
WHITE_SPACE = set(map(chr, [*range(0x09, 0x0E), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B),
                            0x2028, 0x2029, 0x202F, 0x205F, 0x3000]))


def is_exit_word(line):
    text = line.decode("utf-8", "surrogateescape")  # invalid bytes are no white space
    start, end = 0, len(text)
    while start < end and text[start] in WHITE_SPACE:
        start += 1
    while end > start and text[end - 1] in WHITE_SPACE:
        end -= 1
    # Simple lower-case mapping, as far as it can reach these words: ASCII,
    # and U+0130 whose simple lower case is "i".
    word = "".join("i" if c == "\u0130" else c.lower() if c.isascii() else c for c in text[start:end])
    return word in ("0", "q", "quit", "exit")


class LineCount:
    """The lines the program must answer: up to the end of the input, a line
    longer than the limit, or an exit word."""

    def __init__(self):
        self.partial = bytearray()
        self.lines = 0
        self.too_long = False
        self.stopped = False

    def _line(self, line):
        if line.endswith(b"\r"):
            line = line[:-1]
        if is_exit_word(line):
            self.stopped = True
        else:
            self.lines += 1

    def feed(self, chunk):
        start = 0
        while not self.stopped:
            lf = chunk.find(b"\n", start)
            if lf < 0:
                self.partial += chunk[start:]
                if len(self.partial) > LINE_LIMIT:
                    self.too_long = self.stopped = True
                return
            if self.partial:
                self.partial += chunk[start:lf]
                line = bytes(self.partial)
                self.partial.clear()
            else:
                line = chunk[start:lf]
            if len(line) > LINE_LIMIT:
                self.too_long = self.stopped = True
                return
            self._line(line)
            start = lf + 1

    def finish(self):
        if not self.stopped and self.partial:
            self._line(bytes(self.partial))


def expected_lines(make_input):
    count = LineCount()
    for chunk in make_input():
        count.feed(chunk)
        if count.stopped:
            break
    count.finish()
    return count


class OutputCheck:
    """Reads standard output as it comes: counts the answers, checks bytes
    and UTF-8, keeps the end."""

    def __init__(self, stream):
        self.stream = stream
        self.errors = 0
        self.reports = 0
        self.bytes = 0
        self.tail = b""
        self.control = None
        self.utf8_error = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        decoder = codecs.getincrementaldecoder("utf-8")("strict")
        # The last bytes of the stream so far, one byte short of each pattern:
        # an answer that starts there and ends in the next chunk counts once.
        carry = {ERROR_ANSWER: b"", REPORT_ANSWER: b""}
        counts = {ERROR_ANSWER: 0, REPORT_ANSWER: 0}
        while True:
            chunk = self.stream.read(1 << 20)
            if not chunk:
                break
            self.bytes += len(chunk)
            if self.control is None:
                m = CONTROL.search(chunk)
                if m:
                    self.control = self.bytes - len(chunk) + m.start()
            if self.utf8_error is None:
                try:
                    decoder.decode(chunk)
                except UnicodeDecodeError as e:
                    self.utf8_error = str(e)
            for pattern in counts:
                data = carry[pattern] + chunk
                counts[pattern] += data.count(pattern)
                carry[pattern] = data[-(len(pattern) - 1):]
                self.errors, self.reports = counts[ERROR_ANSWER], counts[REPORT_ANSWER]
            self.tail = (self.tail + chunk)[-4096:]
        if self.utf8_error is None:
            try:
                decoder.decode(b"", final=True)
            except UnicodeDecodeError as e:
                self.utf8_error = str(e)

    def join(self, timeout):
        self.thread.join(timeout)


class Feeder:
    """Writes the input into the program's standard input; stops quietly when
    the program has stopped reading and gone."""

    def __init__(self, stream, make_input):
        self.stream = stream
        self.written = 0
        self.complete = False
        self.thread = threading.Thread(target=self._run, args=(make_input,), daemon=True)
        self.thread.start()

    def _run(self, make_input):
        try:
            for chunk in make_input():
                self.stream.write(chunk)
                self.written += len(chunk)
            self.stream.close()
            self.complete = True
        except (BrokenPipeError, OSError):
            pass

    def join(self, timeout):
        self.thread.join(timeout)


# ---- Inputs ----------------------------------------------------------------

def repeat_to(size, block):
    """`block` repeated until `size` bytes, cut after a whole block."""
    def make():
        copies = max(1, min((1 << 20) // len(block), -(-size // len(block))))
        piece = block * copies
        sent = 0
        while sent < size:
            yield piece
            sent += len(piece)
    return make


def literal(data):
    return lambda: iter([data])


def huge_line(size, before=b""):
    def make():
        yield before
        piece = b"x" * (1 << 20)
        for _ in range(size // len(piece)):
            yield piece
    return make


MIXED_BLOCK = b"".join([
    b"2020.5.15\n", b"R2.5.15\n", b"\n", b"abc\n", b"2019.2.29\n", b"r3.4.15\r\n", b"   \n",
    b"H31.5.1\n", b"2020/5/15\n", b"S64.1.7\n", b"\xe4\xbb\xa4\xe5\x92\x8c2.5.15\n",  # 令和2.5.15
    b"R99999999999999999999.1.1\n", b"\t\n", b"1926.12.24\n", b"2020.05.15x\n",
    b"quit now\n", b"00\n", b"\xef\xbd\x91\n",  # full-width q: no exit word
    b"R" + b"9" * 300 + b".1.1\n", b"y" * 900 + b"\n", b"\xe3\x80\x80\n",
])

CONTROL_LINES = b"".join([
    b"\x00\n", b"2020\x00.5.15\n", b"R2.5.15\x00\n", b"\x00" * 1000 + b"\n",
    b"a\rb\n", b"\r\n", b"\r\r\n", b"R2.5.15\r\r\n", b"2020.5.15\r\r\r\n", b"\r2020.5.15\n",
    b"\x1b[31mred\x1b[0m\n", b"\x1b]0;title\x07\n", b"2020.5.15\x1b[2J\x1b[H\n", b"\x1b\n", b"\x1bc\n",
    b"\x1b[999999999999999999999m\n", b"R\x1b[1m2.5.15\n",
    bytes(range(1, 10)) + bytes(range(11, 32)) + b"\x7f\n",
    b"\x08\x08\x08\x07\n", b"\x1a\n", b"ab\x1a\n", b"\x04\n", b"\x0b2020.5.15\x0c\n", b"\x1c\x1d\x1e\x1f\n",
])

UTF8_LINES = b"".join([
    b"\xef\xbb\xbfR2.5.15\n",                          # U+FEFF: no white space
    b"\x80\n", b"\xff\xfe\n", b"\xc0\xaf\n", b"\xe0\x80\xaf\n", b"\xf0\x80\x80\xaf\n",  # overlong "/"
    b"\xc1\xbf\n", b"\xf8\x88\x80\x80\x80\n", b"\xfc\x84\x80\x80\x80\x80\n",
    b"\xed\xa0\x80\n", b"\xed\xbf\xbf\n", b"\xed\xa0\xbd\xed\xb8\x80\n",  # surrogates, a pair
    b"R2.5.15\xed\xa0\x80\n", b"2020.5.15\xe3\x80\n", b"\xe3\x80\x80\xe3\x80\n",
    b"\xf4\x90\x80\x80\n", b"\xf0\x9f\x98\x80\n", b"\xe2\x80\xa8R2.5.15\xe2\x80\xa9\n",
    b"\xc2\x852020.5.15\xc2\xa0\n", b"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x90.5.15\n",
    b"\xc5\xbf2.5.15\n", b"\xc4\xb0\n", b"QU\xc4\xb0T?\n", b"\xe2\x80\x8b\n",
    b"\xcc\x81\xcc\x81\xcc\x81\n", b"\xe4\xbb\xa4\n", b"\xe4\xbb\n", b"\xe4\n",
])

# 2^63 - 1 = 9223372036854775807.
ERA_YEAR_LINES = b"".join([
    b"R" + b"9" * 65530 + b".1.1\n",                   # the longest line that fits
    b"R1" + b"0" * 65529 + b".1.1\n",
    b"r " + b"7" * 65528 + b".1.1\n",
    b"R9223372036854775807.1.1\n", b"R9223372036854775808.1.1\n",
    b"H9223372036854775807.1.1\n", b"S9223372036854775806.12.31\n",
    b"R9223372036854773789.1.1\n", b"R9223372036854773790.1.1\n",
    b"R18446744073709551615.1.1\n", b"R18446744073709551616.1.1\n",
    b"R10000000000000000000.1.1\n", b"R99999999999999999999.1.1\n",
    b"R7981.12.31\n", b"R7982.1.1\n",
])


def long_lines(size, width):
    """Era dates whose years fill lines of `width` bytes."""
    line = b"R" + b"3" * (width - 5) + b".1.1\n"
    return repeat_to(size, line)


# ---- Running ---------------------------------------------------------------

class Result:
    pass


def run_case(args, runner, make_input, stdout_mode="pipe", stderr_to_stdout=False, timeout=600):
    """Runs the program once over the input. stdout_mode: "pipe" (read to the
    end), "closed" (>&-) or "gone" (a pipe whose reader reads a little and
    then closes it)."""
    timefile = None
    command = list(runner) + [args.program] + args.arguments
    if stdout_mode == "closed":
        command = ["sh", "-c", 'exec "$@" >&-', "sh"] + command
    if args.profile == "native":
        timefile = tempfile.NamedTemporaryFile(prefix="hostile-time-", delete=False)
        timefile.close()
        command = ["/usr/bin/time", "-o", timefile.name, "-f", "%M %U %S"] + command
    env = dict(os.environ, NO_COLOR="", TERM="xterm")
    env.pop("PERMINA_EAST_ASIAN", None)
    stdout = subprocess.DEVNULL if stdout_mode == "closed" else subprocess.PIPE
    stderr = subprocess.STDOUT if stderr_to_stdout else subprocess.PIPE
    started = time.monotonic()
    # A group of its own, killed whole at the time limit (a Windows program
    # and its relaunched copy share it); tools/wine-run.sh's limit comes first.
    env["WINE_RUN_TIMEOUT"] = str(timeout - 60)
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=stdout, stderr=stderr, env=env,
                            start_new_session=True)
    feeder = Feeder(proc.stdin, make_input)
    out = None
    if stdout_mode == "pipe":
        out = OutputCheck(proc.stdout)
    elif stdout_mode == "gone":
        proc.stdout.read(4096)
        proc.stdout.close()
    err_chunks = []
    err_thread = None
    if not stderr_to_stdout:
        err_thread = threading.Thread(target=lambda: err_chunks.append(proc.stderr.read()), daemon=True)
        err_thread.start()
    r = Result()
    try:
        r.status = proc.wait(timeout)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        r.status = "timeout"
        proc.wait()
    r.seconds = time.monotonic() - started
    feeder.join(30)
    if out:
        out.join(60)
    if err_thread:
        err_thread.join(30)
    r.out = out
    r.err = b"".join(err_chunks)
    r.fed = feeder.written
    r.fed_all = feeder.complete
    r.rss_kb = r.cpu = None
    if timefile:
        with open(timefile.name) as f:
            fields = f.read().split()
        os.unlink(timefile.name)
        # GNU time reports a program killed by a signal on a line of its own.
        if len(fields) >= 3:
            r.rss_kb = int(fields[-3])
            r.cpu = float(fields[-2]) + float(fields[-1])
    return r


class Suite:
    def __init__(self, args, runner):
        self.args = args
        self.runner = runner
        self.failures = 0
        self.passed = 0

    def fail(self, name, why):
        print(f"FAIL {name}: {why}", flush=True)
        self.failures += 1

    def check(self, name, make_input, stdout_mode="pipe", stderr_to_stdout=False, must_read_all=None):
        """Runs one case and checks it; returns the result for further checks."""
        expected = expected_lines(make_input)
        r = run_case(self.args, self.runner, make_input, stdout_mode, stderr_to_stdout)
        problems = []
        lost_output = stdout_mode != "pipe"
        want_status = 1 if expected.too_long or lost_output else 0
        if r.status != want_status:
            problems.append(f"exit status {r.status}, not {want_status}")
        err = r.err
        if not stderr_to_stdout:
            if lost_output:
                if not (err.startswith(WRITE_ERROR) and err.endswith(b"\n") and err.count(b"\n") == 1):
                    problems.append(f"standard error is not the write-error line: {err[:300]!r}")
            elif expected.too_long:
                if not (err.startswith(READ_ERROR) and err.endswith(b"\n") and err.count(b"\n") == 1):
                    problems.append(f"standard error is not the read-error line: {err[:300]!r}")
            elif err:
                problems.append(f"standard error not empty: {err[:300]!r}")
        if r.out:
            tail = r.out.tail
            if stderr_to_stdout and expected.too_long:
                # The read-error line follows the farewell line.
                at = tail.rfind(b"\n> " + FAREWELL + READ_ERROR)
                if at < 0 or not tail.endswith(b"\n") or tail[at:].count(b"\n") != 3:
                    problems.append(f"farewell and read-error line not at the end: {tail[-300:]!r}")
            elif not tail.endswith(b"\n> " + FAREWELL):
                problems.append(f"no farewell line at the end: {tail[-300:]!r}")
            answers = r.out.errors + r.out.reports
            if answers != expected.lines:
                problems.append(f"{answers} answers ({r.out.errors} errors, {r.out.reports} reports) "
                                f"for {expected.lines} lines read")
            if r.out.control is not None:
                problems.append(f"control byte in the output at offset {r.out.control}")
            if r.out.utf8_error:
                problems.append(f"output is not UTF-8: {r.out.utf8_error}")
        if must_read_all and not r.fed_all:
            problems.append("the input was not read to its end")
        if must_read_all is False and (r.fed_all or r.fed > 4 << 20):
            problems.append(f"the program took {r.fed} bytes, far beyond the line limit")
        if self.args.profile == "native" and r.rss_kb is not None and r.rss_kb >= RSS_LIMIT_KB:
            problems.append(f"peak resident memory {r.rss_kb} KiB, limit {RSS_LIMIT_KB} KiB")
        figures = f"{r.seconds:.2f} s"
        if r.cpu is not None:
            figures += f", cpu {r.cpu:.2f} s, peak RSS {r.rss_kb} KiB"
        if r.out:
            figures += f", {expected.lines} lines answered, {r.out.bytes} bytes out"
        if problems:
            for p in problems:
                self.fail(name, p)
            # What the run said: the status and time, and standard error,
            # where Wine's own messages land.
            print(f"     status {r.status} after {figures}; standard error: {r.err[:1000]!r}", flush=True)
        else:
            self.passed += 1
            print(f"ok   {name} ({figures})", flush=True)
        return r


# ---- Files given as rosters ----------------------------------------------

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
ADVICE = "名簿には Excel のブック（.xlsx）か CSV ファイルを指定してください"


def workbook(sheet_xml, sheet_name="名簿", sheets=None, shared=True, deflate=zipfile.ZIP_DEFLATED):
    """A workbook of one sheet (or of `sheets`, a list of (name, r:id)), a
    date style at s="1"; `shared` names a sharedStrings part, present or not."""
    listed = sheets or [(sheet_name, "rId1")]
    book = ('<workbook xmlns="%s" xmlns:r="%s"><sheets>' % (MAIN, REL) +
            "".join('<sheet name="%s" sheetId="%d" r:id="%s"/>' % (n, i + 1, r) for i, (n, r) in enumerate(listed)) +
            "</sheets></workbook>")
    rels = ('<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
            '<Relationship Id="rId2" Type="%s/styles" Target="styles.xml"/>' % (PKG, REL, REL))
    if shared is not None:
        rels += '<Relationship Id="rId3" Type="%s/sharedStrings" Target="sharedStrings.xml"/>' % REL
    rels += "</Relationships>"
    parts = [
        ("[Content_Types].xml", '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
        ("_rels/.rels", '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
                        'Target="xl/workbook.xml"/></Relationships>' % (PKG, REL)),
        ("xl/workbook.xml", book),
        ("xl/_rels/workbook.xml.rels", rels),
        ("xl/styles.xml", '<styleSheet xmlns="%s"><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs>'
                          '</styleSheet>' % MAIN),
        ("xl/worksheets/sheet1.xml", sheet_xml),
    ]
    if shared:
        parts.append(("xl/sharedStrings.xml", '<sst xmlns="%s"/>' % MAIN))
    return zipped(parts, deflate)


def zipped(parts, deflate=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", deflate) as z:
        for name, data in parts:
            z.writestr(name, data.encode("utf-8") if isinstance(data, str) else data)
    return out.getvalue()


def text_cell(ref, text):
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)


def roster_sheet(rows=2, note="", merged=""):
    """氏名, 生年月日 and 備考 with `rows` children, each with `note`."""
    body = ['<row r="1">' + text_cell("A1", "氏名") + text_cell("B1", "生年月日") + text_cell("C1", "備考") + "</row>"]
    for r in range(2, rows + 2):
        body.append('<row r="%d">%s<c r="B%d" s="1"><v>%d</v></c>%s</row>'
                    % (r, text_cell("A%d" % r, "児童%d" % r), r, 42000 + r % 2000, text_cell("C%d" % r, note) if note else ""))
    return ('<worksheet xmlns="%s"><sheetData>%s</sheetData>%s</worksheet>'
            % (MAIN, "".join(body), '<mergeCells count="1">%s</mergeCells>' % merged if merged else ""))


def damaged_deflate():
    data = bytearray(workbook(roster_sheet()))
    at = data.find(b"PK\x03\x04xl/worksheets/sheet1.xml"[:4])
    while True:  # the sheet's local header
        n, e = struct.unpack_from("<HH", data, at + 26)
        if data[at + 30:at + 30 + n] == b"xl/worksheets/sheet1.xml":
            data[at + 30 + n + e] = 0x07  # a first block of the reserved type
            return bytes(data)
        at = data.find(b"PK\x03\x04", at + 4)


OLE = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 504
NOT_ROSTERS = [
    # (file name, bytes, message)
    ("report.pdf.xlsx", b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n",
     "PDF ファイルのようです。PDF からは名簿を読めません。" + ADVICE),
    ("photo.png", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR" + b"\0" * 64, "画像ファイル（PNG）のようです。画像からは名簿を読めません。" + ADVICE),
    ("photo.jpg", b"\xff\xd8\xff\xe0\0\x10JFIF\0" + b"\0" * 64, "画像ファイル（JPEG）のようです。画像からは名簿を読めません。" + ADVICE),
    ("anim.gif", b"GIF89a" + b"\0" * 64, "画像ファイル（GIF）のようです。画像からは名簿を読めません。" + ADVICE),
    ("letter.docx", zipped([("[Content_Types].xml", "<Types/>"), ("word/document.xml", "<w:document/>")]),
     "Word の文書（.docx）のようです。Excel のブックではありません。" + ADVICE),
    ("slides.pptx", zipped([("[Content_Types].xml", "<Types/>"), ("ppt/presentation.xml", "<p:presentation/>")]),
     "PowerPoint のプレゼンテーション（.pptx）のようです。Excel のブックではありません。" + ADVICE),
    ("calc.ods", zipped([("mimetype", "application/vnd.oasis.opendocument.spreadsheet"), ("content.xml", "<a/>")],
                        zipfile.ZIP_STORED),
     "OpenDocument のスプレッドシート（.ods）のようです。このままでは読めません。LibreOffice Calc でこのファイルを開き、"
     "「ファイル」→「名前を付けて保存」でファイルの種類に「Excel 2007-365 (.xlsx)」を選んで保存し、保存した .xlsx ファイルを使ってください"),
    ("apple.numbers", zipped([("Index/Document.iwa", b"\0" * 32)]),
     "Apple の Numbers のファイルのようです。このままでは読めません。Numbers でこのファイルを開き、「ファイル」→「書き出す」→"
     "「Excel」で .xlsx ファイルに書き出し、書き出したファイルを使ってください"),
    ("empty.xlsx", zipped([]), "中身のない zip ファイルで、Excel のブックではありません。" + ADVICE),
    ("locked.xlsx", OLE + "EncryptedPackage\0".encode("utf-16-le") + b"\0" * 1024,
     "パスワードで保護された Excel のブックは読めません。Excel でこのファイルを開き、「ファイル」→「情報」→「ブックの保護」→"
     "「パスワードを使用して暗号化」でパスワードを消して保存してから使ってください"),
    ("old.xls", OLE + "Workbook\0".encode("utf-16-le") + b"\0" * 1024,
     "古い形式の Excel のブック（.xls）は読めません。Excel でこのファイルを開き、「名前を付けて保存」でファイルの種類に"
     "「Excel ブック (*.xlsx)」を選んで保存し、保存した .xlsx ファイルを使ってください"),
    ("binary.xlsb", zipped([("_rels/.rels", '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
                                            'Target="xl/workbook.bin"/></Relationships>' % (PKG, REL)),
                            ("xl/workbook.bin", b"\x83\x01\0")]),
     "Excel バイナリ ブック（.xlsb）は読めません。Excel でこのファイルを開き、「名前を付けて保存」でファイルの種類に"
     "「Excel ブック (*.xlsx)」を選んで保存し、保存した .xlsx ファイルを使ってください"),
    ("bad_deflate.xlsx", damaged_deflate(),
     "ブックの zip が壊れています: 部品 xl/worksheets/sheet1.xml の圧縮されたデータが壊れていて、展開できません"
     "（zlib: invalid block type）"),
    ("no_shared.xlsx", workbook(roster_sheet(), shared=False),
     "ブックが壊れています: 部品 xl/sharedStrings.xml がありません（xl/_rels/workbook.xml.rels に書かれている部品です）"),
    ("merged.xlsx", workbook(roster_sheet(merged='<mergeCell ref="C1:XFD1048576"/><mergeCell ref="D5:E6"/>')),
     "ブックの部品 xl/worksheets/sheet1.xml が正しくありません: 結合セルの範囲「C1:XFD1048576」と「D5:E6」が重なっています"
     "（Excel では作れない結合で、ブックが壊れています）"),
    ("listed_10000.xlsx", workbook(roster_sheet(), sheets=[("S%d" % i, "rId1") for i in range(10000)]),
     "ブックの部品 xl/workbook.xml が正しくありません: シート「S0」と「S1」が同じ部品 xl/worksheets/sheet1.xml を指しています"),
    # Text of the file's own: one line, cut, its controls shown.
    ("forged.xlsx", workbook(roster_sheet(), sheets=[("改&#10;エラー: 偽&#x202E;txt", "rId7")]),
     "ブックの部品 xl/workbook.xml が正しくありません: シート「改\\nエラー: 偽\\u{202E}txt」の部品が見つかりません"),
    ("long_value.xlsx", workbook(roster_sheet().replace('<c r="B2" s="1">', '<c r="B2" s="' + "7" * 1000000 + '">')),
     "ブックの部品 xl/worksheets/sheet1.xml が正しくありません: セルの書式の番号「" + "7" * 60 + "…」が正しくありません"),
]


def program_path(path, wine):
    return "Z:" + os.path.abspath(path).replace("/", "\\") if wine else path


def run_files(args, runner, paths, timeout=300):
    command = list(runner) + [args.program] + [program_path(p, args.profile == "wine") for p in paths]
    timefile = None
    if args.profile == "native":
        timefile = tempfile.NamedTemporaryFile(prefix="hostile-time-", delete=False)
        timefile.close()
        command = ["/usr/bin/time", "-o", timefile.name, "-f", "%M"] + command
    env = dict(os.environ, NO_COLOR="", TERM="xterm", WINE_RUN_TIMEOUT=str(timeout - 60))
    started = time.monotonic()
    try:
        p = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=timeout)
        status, out, err = p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        status, out, err = "timeout", b"", b""
    seconds = time.monotonic() - started
    rss = None
    if timefile:
        with open(timefile.name) as f:
            fields = f.read().split()
        os.unlink(timefile.name)
        rss = int(fields[-1]) if fields else None
    return status, out, err, seconds, rss


def results_of(folder, stem):
    return [n for n in os.listdir(folder) if n.startswith(stem + "_学年")]


def check_files(suite, args, runner):
    small = args.profile != "native"
    with tempfile.TemporaryDirectory(prefix="hostile-files-") as folder:
        good = os.path.join(folder, "good.xlsx")
        with open(good, "wb") as f:
            # A sheet whose name would split its summary line.
            f.write(workbook(roster_sheet(), sheet_name="改&#10;行"))
        good_line = "  シート「改\\n行」: 2 行".encode()
        for name, data, message in NOT_ROSTERS:
            bad = os.path.join(folder, name)
            with open(bad, "wb") as f:
                f.write(data)
            status, out, err, seconds, rss = run_files(args, runner, [bad, good])
            problems = []
            expected = ("エラー: %s: %s\n" % (program_path(bad, args.profile == "wine"), message)).encode()
            if status != 1:
                problems.append(f"exit status {status}, not 1")
            if err != expected:
                problems.append(f"standard error {err[:600]!r}, not {expected[:600]!r}")
            if any(len(line.decode("utf-8", "replace")) > 300 for line in err.split(b"\n")):
                problems.append("a line of standard error is longer than 300 characters")
            if CONTROL.search(err) or CONTROL.search(out) or "\u202e".encode() in err + out:
                problems.append("a control character in the output")
            if results_of(folder, os.path.splitext(name)[0]):
                problems.append(f"a result was written for it: {results_of(folder, os.path.splitext(name)[0])}")
            if not results_of(folder, "good") or good_line not in out:
                problems.append(f"the good workbook beside it was not converted: {out[:600]!r}")
            if seconds > 30:
                problems.append(f"took {seconds:.1f} s")
            if rss is not None and rss >= 64 * 1024:
                problems.append(f"peak resident memory {rss} KiB, limit 64 MiB")
            for result in results_of(folder, "good"):
                os.unlink(os.path.join(folder, result))
            os.unlink(bad)
            report(suite, "file-" + name, problems, f"{seconds:.2f} s" + (f", peak RSS {rss} KiB" if rss else ""))

        # A sheet part of long repeated notes, as large as a public corpus's
        # large_strings.xlsx (57 MB at 121x), converts: no ratio refuses it.
        rows = 2000 if small else 14000
        large = os.path.join(folder, "large_strings.xlsx")
        sheet = roster_sheet(rows, ("連絡事項なし。" * 200)[:1350])
        data = workbook(sheet)
        with open(large, "wb") as f:
            f.write(data)
        ratio = len(sheet.encode()) / len(zlib.compress(sheet.encode(), 6))
        status, out, err, seconds, rss = run_files(args, runner, [large], timeout=600)
        problems = []
        if status != 0 or err:
            problems.append(f"exit status {status}, standard error {err[:600]!r}")
        if ("  シート「名簿」: %d 行" % rows).encode() not in out or not results_of(folder, "large_strings"):
            problems.append(f"not converted: {out[:600]!r}")
        report(suite, "file-large-strings", problems,
               f"sheet {len(sheet.encode()) >> 20} MiB at {ratio:.0f}x, {seconds:.2f} s" + (f", peak RSS {rss} KiB" if rss else ""))


def report(suite, name, problems, figures):
    if problems:
        for p in problems:
            suite.fail(name, p)
    else:
        suite.passed += 1
        print(f"ok   {name} ({figures})", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--profile", choices=["native", "asan", "wine"], default="native")
    parser.add_argument("program")
    parser.add_argument("runner", nargs="*")
    args = parser.parse_args()
    runner = args.runner
    # Started as a user starts it, with no argument: on POSIX the relaunch
    # replaces the process image, and on Windows the starting process waits
    # for its copy, so the exit status and the memory measured are the
    # dialogue's.
    args.arguments = []
    small = args.profile == "asan"
    mib = 1 << 20
    suite = Suite(args, runner)

    # A line of 1 GiB without a line feed: the read stops at the limit, after
    # the lines before it were answered.
    suite.check("huge-line", huge_line(1 << 30), stderr_to_stdout=True, must_read_all=False)
    suite.check("huge-line-after-lines", huge_line(1 << 30, b"R2.5.15\n\n2020.13.1\n"), must_read_all=False)
    # A line one byte over the limit, and one exactly at it.
    suite.check("line-over-limit", literal(b"2020.5.15\n" + b"z" * 65536 + b"\nR2.5.15\n"), must_read_all=None)
    suite.check("line-at-limit", literal(b"z" * 65535 + b"\n" + b"w" * 65535), must_read_all=True)

    mixed_sizes = [1 * mib] if args.profile == "asan" else [10 * mib, 100 * mib]
    mixed = {}
    for size in mixed_sizes:
        mixed[size] = suite.check(f"mixed-{size // mib}MB", repeat_to(size, MIXED_BLOCK), must_read_all=True)
    suite.check("exit-word-midway", literal(MIXED_BLOCK * 3 + b" \xe3\x80\x80QUIT\r\n" + MIXED_BLOCK))
    # U+0130 lower-cases to "i" by the simple mapping: QU\u0130T is "quit".
    suite.check("exit-word-dotted-capital-i", literal(b"R2.5.15\n\xe2\x80\x83QU\xc4\xb0T\xe3\x80\x80\nR2.5.15\n"))

    suite.check("control-bytes", repeat_to(256 * 1024 if small else 4 * mib, CONTROL_LINES), must_read_all=True)
    suite.check("control-bytes-once", literal(CONTROL_LINES))
    suite.check("invalid-utf8", repeat_to(256 * 1024 if small else 4 * mib, UTF8_LINES), must_read_all=True)
    suite.check("bom-at-start", literal(b"\xef\xbb\xbf2020.5.15\n\xef\xbb\xbf\n"))
    suite.check("era-year-digits", literal(ERA_YEAR_LINES), must_read_all=True)
    suite.check("era-year-over-limit", literal(b"R" + b"9" * 65531 + b".1.1\nR2.5.15\n"))

    # Standard output closed, and a pipe whose reader reads a little and goes:
    # the program stops at the first failed write and reads no further.
    suite.check("stdout-closed", repeat_to(mib if small else 10 * mib, MIXED_BLOCK), stdout_mode="closed",
                must_read_all=False)
    suite.check("stdout-reader-gone", repeat_to(mib if small else 10 * mib, MIXED_BLOCK), stdout_mode="gone",
                must_read_all=False)
    suite.check("stdout-closed-long-line", huge_line(64 * mib, b"R2.5.15\n"), stdout_mode="closed",
                must_read_all=False)

    if args.profile == "native":
        # Linear time: about as much CPU per MB for 100 MB as for 10 MB, and
        # for lines of 64 KiB as for lines of 1 KiB (the long lines pay some
        # more system time for the pipe; a cost growing with the line would
        # show as a ratio near 64).
        ten, hundred = mixed[10 * mib], mixed[100 * mib]
        if ten.cpu is not None and hundred.cpu is not None:
            ratio = (hundred.cpu / 100) / max(ten.cpu / 10, 1e-3)
            print(f"     mixed: {ten.cpu / 10 * 1000:.1f} ms/MB at 10 MB, {hundred.cpu / 100 * 1000:.1f} ms/MB "
                  f"at 100 MB (ratio {ratio:.2f})")
            if ratio > 2.0:
                suite.fail("linear-mixed", f"time per MB grows {ratio:.2f} times from 10 MB to 100 MB")
        short = suite.check("era-lines-1KiB", long_lines(40 * mib, 1024), must_read_all=True)
        long = suite.check("era-lines-64KiB", long_lines(40 * mib, 65535), must_read_all=True)
        if short.cpu is not None and long.cpu is not None:
            ratio = long.cpu / max(short.cpu, 0.05)
            print(f"     era lines: {short.cpu:.2f} s for 1 KiB lines, {long.cpu:.2f} s for 64 KiB lines "
                  f"(ratio {ratio:.2f})")
            if ratio > 4.0:
                suite.fail("linear-line-length", f"lines of 64 KiB take {ratio:.2f} times as long per MB")

    check_files(suite, args, runner)

    print(f"{suite.passed} passed, {suite.failures} failed")
    return 1 if suite.failures else 0


if __name__ == "__main__":
    sys.exit(main())
