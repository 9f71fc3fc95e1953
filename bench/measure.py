#!/usr/bin/env python3
"""Measures the built programs and prints one table (Markdown). Called by
bench/run.sh, which builds them first; see there for the options."""
import argparse
import hashlib
import json
import os
import platform
import re
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

CLOCK = "2025-06-01 09:00:00"  # the date gen_input.py's children are aged from
TARGET_RATE = 250_000          # birth dates a second, to a pipe
TARGET_STARTUP = 1.5           # times the trivial program started twice
TARGET_RSS_KIB = 8 * 1024
TARGET_PIPE_RATIO = 1.5        # batch wall time over a copy of the same bytes
STRETCH_PIPE_RATIO = 1.25
TARGET_ROSTER_RATIO = 1.5      # `permina --csv` over a copy of its result
TARGET_ROSTER_RSS_KIB = 16 * 1024
TARGET_WORKBOOK_RATIO = 3.0    # a workbook's conversion over the same rows as CSV
WORKBOOK_RSS_MARGIN_KIB = 4 * 1024  # over the workbook's largest uncompressed part
ROSTER_STREAM_BYTES = 1 << 30


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def pinned(cmd, env_prefix=""):
    """`cmd` with the clock pinned, so that the reports are the same whatever the date."""
    return f"env TZ=JST-9 {env_prefix}faketime -f '{CLOCK}' {cmd}"


def hyperfine(commands, runs, warmup, output="null", shell=True, extra=()):
    """Runs hyperfine; returns its JSON results, one per command."""
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        path = f.name
    args = ["hyperfine", "--style", "basic", "--runs", str(runs), "--warmup", str(warmup),
            f"--output={output}", "--export-json", path, *extra]
    if not shell:
        args.append("-N")
    args += commands
    log("  $ " + " ".join(shlex.quote(a) for a in args))
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    with open(path) as f:
        results = json.load(f)["results"]
    os.unlink(path)
    return results


def peak_rss_kib(shell_cmd):
    """Maximum resident set size of the process that /usr/bin/time -v runs inside `shell_cmd`
    (the text TIME stands for it)."""
    with tempfile.NamedTemporaryFile(suffix=".txt", delete=False) as f:
        path = f.name
    cmd = shell_cmd.replace("TIME", f"/usr/bin/time -v -o {path}")
    log("  $ " + cmd)
    subprocess.run(["sh", "-c", cmd], check=False, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(path) as f:
        text = f.read()
    os.unlink(path)
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
    if not m:
        raise RuntimeError("no RSS in /usr/bin/time output:\n" + text)
    return int(m.group(1))


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def timed(shell_cmd):
    """Wall and CPU seconds (user + system, the whole pipeline) of one `sh -c shell_cmd`."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(["sh", "-c", shell_cmd], check=True, stdin=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def interleaved(cmd, yardstick, pairs):
    """Runs `cmd` and `yardstick` in alternation, `pairs` times each after one
    warm-up of both, so that both meet the same load. Returns the medians of
    the per-pair ratios of wall time and of CPU time, and the median walls."""
    log(f"  {pairs} pairs of\n    $ {cmd}\n    $ {yardstick}")
    timed(cmd)
    timed(yardstick)
    walls, cpus, a_walls, b_walls = [], [], [], []
    for _ in range(pairs):
        a_wall, a_cpu = timed(cmd)
        b_wall, b_cpu = timed(yardstick)
        walls.append(a_wall / b_wall)
        cpus.append(a_cpu / b_cpu if b_cpu > 0 else float("inf"))
        a_walls.append(a_wall)
        b_walls.append(b_wall)
    return median(walls), median(cpus), median(a_walls), median(b_walls)


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def capture(shell_cmd, out_path):
    """Runs `shell_cmd` with standard output to `out_path` through a pipe (which
    waits for a relaunched Windows copy to finish)."""
    subprocess.run(["sh", "-c", f"{shell_cmd} | cat > {shlex.quote(out_path)}"], check=True,
                   stdin=subprocess.DEVNULL)


def fmt_ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def fmt_rate(rate):
    return f"{rate:,.0f} /s"


def machine():
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    gxx = subprocess.run(["g++", "--version"], capture_output=True, text=True).stdout.splitlines()
    return {
        "date": time.strftime("%Y-%m-%d %H:%M %Z"),
        "cpu": f"{cpu}, {os.cpu_count()} cores",
        "kernel": platform.release(),
        "compiler": gxx[0] if gxx else "?",
        "load": " ".join(f"{x:.2f}" for x in os.getloadavg()),
    }


def measure_roster(args, prog, rows, notes):
    """The roster mode: `permina --csv` beside a copy of its own result, for
    the roster in UTF-8 and (information) in code page 932; peak memory of a
    roster of 1 GiB that streams through a pipe; under Wine when it is there."""
    log("roster")
    work = os.path.abspath(args.work)
    roster = os.path.abspath(args.roster)
    with open(roster, "rb") as f:
        data = f.read()
    count = data.count(b"\n")  # lines, a few more than rows (line breaks in quotes)

    def beside(path, label, target):
        # Not pinned: a copy needs no faketime, so neither does the run it is
        # held against; the result is that of the same day.
        result = os.path.join(work, "roster.result.csv")
        cmd = f"{prog} --csv {shlex.quote(path)} 2>/dev/null"
        capture(cmd, result)
        size = os.path.getsize(result)
        ratio, cpu_ratio, t_run, t_copy = interleaved(f"{cmd} | cat > /dev/null",
                                                      f"cat {result} | cat > /dev/null", args.pairs)
        figure = f"**{ratio:.2f} x** ({fmt_ms(t_run)} / {fmt_ms(t_copy)}); CPU time {cpu_ratio:.2f} x"
        rows.append((f"roster{label}, `permina --csv roster.csv \\| cat` over `cat result.csv \\| cat`, "
                     f"{size:,} bytes (median of {args.pairs} interleaved pairs)",
                     figure, f"<= {TARGET_ROSTER_RATIO} x" if target else "",
                     verdict(ratio <= TARGET_ROSTER_RATIO) if target else ""))
        os.unlink(result)

    beside(roster, f", {count:,} lines in UTF-8 ({len(data):,} bytes)", True)
    if args.roster_cp932:
        beside(os.path.abspath(args.roster_cp932),
               f" in code page 932 ({os.path.getsize(args.roster_cp932):,} bytes; information)", False)

    # A roster far larger than memory, made on the fly: the header and rows,
    # then the rows again and again, through a pipe.
    copies = -(-ROSTER_STREAM_BYTES // len(data))
    stream = (f"(cat {shlex.quote(roster)}; i=1; while [ $i -lt {copies} ]; do tail -n +2 {shlex.quote(roster)}; "
              f"i=$((i+1)); done)")
    kib = peak_rss_kib(f"{stream} | TIME {prog} --csv > /dev/null")
    rows.append((f"peak RSS, `permina --csv` over a roster of {copies * len(data) / (1 << 30):.2f} GiB "
                 f"({copies} times the rows) from a pipe", f"{kib / 1024:.2f} MiB", "< 16 MiB",
                 verdict(kib < TARGET_ROSTER_RSS_KIB)))
    kib = peak_rss_kib(f"head -c 1G /dev/zero | tr '\\0' 1 | TIME {prog} --csv > /dev/null")
    rows.append(("peak RSS, `permina --csv` over a line of 1 GiB (refused after 1 MiB)",
                 f"{kib / 1024:.2f} MiB", "< 16 MiB", verdict(kib < TARGET_ROSTER_RSS_KIB)))

    if args.reference:
        ours = os.path.join(work, "roster.out")
        ref = os.path.join(work, "roster.reference.out")
        capture(pinned(f"{prog} --csv {shlex.quote(roster)} 2>/dev/null"), ours)
        capture(pinned(f"{os.path.abspath(args.reference)} --csv {shlex.quote(roster)} 2>/dev/null"), ref)
        same = sha256_of(ours) == sha256_of(ref)
        rows.append(("roster output equals the reference build's", "same bytes" if same else "DIFFERENT",
                     "same bytes", verdict(same)))
        os.unlink(ours)
        os.unlink(ref)

    if args.windows_program and shutil.which("wine"):
        exe = os.path.abspath(args.windows_program)
        env = "WINEDEBUG=-all "
        if args.wine_prefix:
            env += f"WINEPREFIX={os.path.abspath(args.wine_prefix)} "
        win = pinned(f"wine {exe} --csv < {shlex.quote(roster)} 2>/dev/null", env)
        nat = pinned(f"{prog} --csv < {shlex.quote(roster)} 2>/dev/null")
        res = hyperfine([win, pinned(f"wine {exe} --csv < /dev/null 2>/dev/null || true", env)],
                        args.runs, 1, output="pipe")
        rows.append((f"Wine: `permina.exe --csv < roster.csv`, drained pipe (median of {args.runs}); "
                     "its start-up (an empty roster)",
                     f"{fmt_ms(res[0]['median'])}; {fmt_ms(res[1]['median'])}", "", ""))
        win_out = os.path.join(work, "roster.windows.out")
        nat_out = os.path.join(work, "roster.native.out")
        capture(win, win_out)
        capture(nat, nat_out)
        same = sha256_of(win_out) == sha256_of(nat_out)
        rows.append(("Windows roster output equals the native one", "same bytes" if same else "DIFFERENT",
                     "same bytes", verdict(same)))
        os.unlink(win_out)
        os.unlink(nat_out)


def user_seconds(shell_cmd):
    """User CPU seconds of one `sh -c shell_cmd`, its children included."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime
    subprocess.run(["sh", "-c", shell_cmd], check=True, stdin=subprocess.DEVNULL)
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime - before


def measure_workbook(args, prog, rows):
    """A workbook roster (bench/gen_workbook.py, written by openpyxl) converted
    into the workbook beside it, held against the same rows as CSV (`--csv`
    to a pipe): user CPU time, the machine being shared; peak memory beside
    the workbook's largest uncompressed part; and zlib alone over the result's
    bytes, the floor that compressing the output sets."""
    log("workbook roster")
    work = os.path.join(os.path.abspath(args.work), "workbook")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    book = os.path.join(work, "roster.xlsx")
    shutil.copyfile(args.workbook, book)
    result = os.path.join(work, "roster_学年.xlsx")
    csv = os.path.abspath(args.workbook_csv)
    run = f"{prog} {shlex.quote(book)} > /dev/null"
    same_rows = f"{prog} --csv {shlex.quote(csv)} 2>/dev/null | cat > /dev/null"

    def convert():
        if os.path.exists(result):
            os.unlink(result)
        return user_seconds(run)

    log(f"  {args.pairs} pairs of\n    $ {run}\n    $ {same_rows}")
    convert()
    user_seconds(same_rows)
    ratios, t_book, t_csv = [], [], []
    for _ in range(args.pairs):
        a = convert()
        b = user_seconds(same_rows)
        t_book.append(a)
        t_csv.append(b)
        ratios.append(a / b if b > 0 else float("inf"))
    ratio = median(ratios)
    with zipfile.ZipFile(book) as z:
        largest = max(z.infolist(), key=lambda i: i.file_size)
    rows.append((f"workbook roster, `permina roster.xlsx` ({os.path.getsize(book):,} bytes, written by openpyxl) "
                 f"over `permina --csv` of the same rows, user CPU (median of {args.pairs} interleaved pairs)",
                 f"**{ratio:.1f} x** ({fmt_ms(median(t_book))} / {fmt_ms(median(t_csv))})",
                 f"<= {TARGET_WORKBOOK_RATIO} x", verdict(ratio <= TARGET_WORKBOOK_RATIO)))

    # zlib at the writer's level over the result's parts: what compressing
    # the output costs by itself, whatever the conversion does.
    with zipfile.ZipFile(result) as z:
        parts = [z.read(i) for i in z.infolist()]
    out_size = sum(len(p) for p in parts)
    floors = []
    for _ in range(5):
        start = time.process_time()
        for p in parts:
            c = zlib.compressobj(1, zlib.DEFLATED, -15)
            c.compress(p)
            c.flush()
        floors.append(time.process_time() - start)
    floor = median(floors)
    rows.append((f"— zlib level 1 alone over the result's {out_size:,} bytes of XML (median of 5), "
                 "and it over the CSV time", f"{fmt_ms(floor)} = {floor / median(t_csv):.1f} x", "", ""))

    if os.path.exists(result):
        os.unlink(result)
    kib = peak_rss_kib(f"TIME {run}")
    bar = largest.file_size / 1024 + WORKBOOK_RSS_MARGIN_KIB
    rows.append((f"peak RSS, `permina roster.xlsx`, beside its largest uncompressed part "
                 f"({largest.filename}, {largest.file_size / (1 << 20):.1f} MiB)",
                 f"{kib / 1024:.1f} MiB", f"< part + {WORKBOOK_RSS_MARGIN_KIB // 1024} MiB "
                 f"({bar / 1024:.1f} MiB)", verdict(kib < bar)))
    shutil.rmtree(work, ignore_errors=True)


def verdict(ok):
    return "met" if ok else "NOT met"


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--program", required=True)
    p.add_argument("--trivial", required=True)
    p.add_argument("--trivial-static-runtime")
    p.add_argument("--windows-program")
    p.add_argument("--wine-prefix")
    p.add_argument("--input", required=True)
    p.add_argument("--work", required=True, help="directory for outputs")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--pairs", type=int, default=11, help="interleaved pairs for the ratio to a copy")
    p.add_argument("--wine-pairs", type=int, default=9, help="the same under Wine (about 15 s a pair)")
    p.add_argument("--startup-runs", type=int, default=300)
    p.add_argument("--reference", help="another build whose batch output must be the same bytes")
    p.add_argument("--roster", help="a roster (bench/gen_roster.py) for `permina --csv`")
    p.add_argument("--roster-cp932", help="the same roster in code page 932")
    p.add_argument("--workbook", help="a workbook roster (bench/gen_workbook.py) for `permina roster.xlsx`")
    p.add_argument("--workbook-csv", help="the same rows as CSV (gen_roster.py --plain)")
    args = p.parse_args()

    for tool in ("hyperfine", "faketime"):
        if not shutil.which(tool):
            sys.exit(f"measure: {tool} is missing")
    if not os.path.exists("/usr/bin/time"):
        sys.exit("measure: /usr/bin/time is missing (Debian package time)")

    prog = os.path.abspath(args.program)
    inp = os.path.abspath(args.input)
    work = os.path.abspath(args.work)
    with open(inp, "rb") as f:
        lines = f.read().count(b"\n")
    info = machine()
    rows = []  # (measure, figure, target, verdict)
    notes = []

    # 1. Batch to a drained pipe and to a file.
    log("batch")
    batch = pinned(f"{prog} --run < {inp}")
    out_file = os.path.join(work, "batch.out")
    pipe_res = hyperfine([batch], args.runs, 1, output="pipe")[0]
    file_res = hyperfine([batch], args.runs, 1, output=out_file)[0]
    pipe_rate = lines / pipe_res["median"]
    file_rate = lines / file_res["median"]
    out_size = os.path.getsize(out_file)
    rows.append((f"batch, {lines:,} birth dates, stdout a drained pipe (median of {args.runs})",
                 f"{fmt_rate(pipe_rate)} ({fmt_ms(pipe_res['median'])}; mean user {fmt_ms(pipe_res['user'])}, "
                 f"sys {fmt_ms(pipe_res['system'])})",
                 f">= {TARGET_RATE:,} /s", verdict(pipe_rate >= TARGET_RATE)))
    rows.append((f"batch, stdout a file ({out_size / 1e6:.1f} MB; median of {args.runs})",
                 f"{fmt_rate(file_rate)} ({fmt_ms(file_res['median'])})", "", ""))
    native_sha = sha256_of(out_file)

    # The batch beside a copy of the very same bytes through a pipe.
    log("batch beside a copy of its output")
    ratio, cpu_ratio, t_batch, t_copy = interleaved(
        f"{batch} | cat > /dev/null", f"cat {out_file} | cat > /dev/null", args.pairs)
    # faketime's own start-up is part of every pinned run, not of the program.
    fake_res = hyperfine([pinned("/bin/true")], 50, 5, shell=False)[0]
    rows.append((f"batch to a pipe over `cat output \\| cat`, the same {out_size:,} bytes "
                 f"(median of {args.pairs} interleaved pairs)",
                 f"**{ratio:.2f} x** ({fmt_ms(t_batch)} / {fmt_ms(t_copy)}); CPU time {cpu_ratio:.2f} x",
                 f"<= {TARGET_PIPE_RATIO} x (stretch {STRETCH_PIPE_RATIO})",
                 verdict(ratio <= TARGET_PIPE_RATIO) + (", stretch met" if ratio <= STRETCH_PIPE_RATIO else "")))
    rows.append(("— of the batch's time, faketime starting (`faketime … /bin/true`, median of 50)",
                 fmt_ms(fake_res["median"]), "", ""))
    # cat writes 128 KiB at a time, twice what a Linux pipe holds, and each
    # write waits halfway for the reader; the program writes at most 64 KiB.
    # A copy in writes of that size is the closer yardstick.
    dd_ratio, dd_cpu, dd_batch, dd_copy = interleaved(
        f"{batch} | cat > /dev/null", f"dd if={out_file} bs=64K status=none | cat > /dev/null", args.pairs)
    rows.append((f"— the same over `dd bs=64K \\| cat`, a copy in 64 KiB writes (median of {args.pairs} pairs)",
                 f"{dd_ratio:.2f} x ({fmt_ms(dd_batch)} / {fmt_ms(dd_copy)}); CPU time {dd_cpu:.2f} x", "", ""))

    if args.reference:
        ref_out = os.path.join(work, "batch.reference.out")
        capture(pinned(f"{os.path.abspath(args.reference)} --run < {inp}"), ref_out)
        same = sha256_of(ref_out) == native_sha
        rows.append(("batch output equals the reference build's", "same bytes" if same else "DIFFERENT",
                     "same bytes", verdict(same)))
        os.unlink(ref_out)

    if args.roster:
        measure_roster(args, prog, rows, notes)
    if args.workbook and args.workbook_csv:
        measure_workbook(args, prog, rows)

    # 2. Start-up.
    log("start-up")
    triv = os.path.abspath(args.trivial)
    cmds = [triv, prog, f"{prog} --run"]
    if args.trivial_static_runtime:
        cmds.insert(1, os.path.abspath(args.trivial_static_runtime))
    res = {r["command"]: r for r in hyperfine(cmds, args.startup_runs, 20, shell=False)}
    t_triv = res[triv]["median"]
    t_relaunch = res[prog]["median"]
    t_run = res[f"{prog} --run"]["median"]
    ratio = t_relaunch / t_triv
    rows.append(("start-up, trivial C++ program started twice (shared C++ runtime)",
                 fmt_ms(t_triv), "", ""))
    if args.trivial_static_runtime:
        t_triv_s = res[os.path.abspath(args.trivial_static_runtime)]["median"]
        rows.append(("start-up, trivial program started twice, C++ runtime linked in", fmt_ms(t_triv_s), "", ""))
    rows.append(("start-up, `permina < /dev/null` (relaunch included)",
                 f"{fmt_ms(t_relaunch)} = {ratio:.2f} x trivial", f"<= {TARGET_STARTUP} x",
                 verdict(ratio <= TARGET_STARTUP)))
    rows.append(("start-up, `permina --run < /dev/null`", fmt_ms(t_run), "", ""))
    notes.append(f"start-up figures are medians of {args.startup_runs} runs after 20 warm-ups")

    # 3. Peak resident set.
    log("memory")
    rss_batch = peak_rss_kib(pinned(f"TIME {prog} --run < {inp} > /dev/null"))
    rss_line = peak_rss_kib(f"head -c 1G /dev/zero | tr '\\0' 1 | TIME {prog} --run > /dev/null")
    rss_start = peak_rss_kib(f"TIME {prog} < /dev/null > /dev/null")
    for what, kib in (("peak RSS, batch run", rss_batch), ("peak RSS, 1 GiB single-line input", rss_line),
                      ("peak RSS, `permina < /dev/null` (relaunch)", rss_start)):
        rows.append((what, f"{kib / 1024:.2f} MiB", "< 8 MiB", verdict(kib < TARGET_RSS_KIB)))

    # 4. The Windows program under Wine.
    if args.windows_program and shutil.which("wine"):
        log("windows")
        # Wine's server must run already, started without faketime: one that
        # starts under the pinned (frozen) clock hangs.
        wine_env = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "wine-env.sh")
        subprocess.run([wine_env] + ([os.path.abspath(args.wine_prefix)] if args.wine_prefix else []),
                       check=False, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        exe = os.path.abspath(args.windows_program)
        env = "WINEDEBUG=-all "
        if args.wine_prefix:
            env += f"WINEPREFIX={os.path.abspath(args.wine_prefix)} "
        win_batch = pinned(f"wine {exe} --run < {inp}", env)
        win_res = hyperfine([win_batch], args.runs, 1, output="pipe")[0]
        win_rate = lines / win_res["median"]
        rows.append((f"batch under Wine, `permina.exe --run`, drained pipe (median of {args.runs})",
                     f"{fmt_rate(win_rate)} ({fmt_ms(win_res['median'])}) beside native {fmt_rate(pipe_rate)}",
                     "", ""))
        win_start = hyperfine([pinned(f"wine {exe} --run < /dev/null", env)], args.runs, 1)[0]
        rows.append(("start-up under Wine, `permina.exe --run < /dev/null`", fmt_ms(win_start["median"]), "", ""))
        # Wine's own start-up takes most of a batch run there, and it swings.
        work_s = win_res["median"] - win_start["median"]
        if work_s > 0:
            rows.append(("batch under Wine less Wine's start-up (difference of the medians)",
                         fmt_rate(lines / work_s), "", ""))
        win_out = os.path.join(work, "batch.windows.out")
        capture(win_batch, win_out)
        same = sha256_of(win_out) == native_sha
        rows.append(("Windows batch output equals the native one", "same bytes" if same else "DIFFERENT",
                     "same bytes", verdict(same)))
        # Reported, not a target: the same bytes copied by Wine's cmd, whose
        # `type` is far slower through a pipe than the program itself.
        if args.wine_pairs > 0:
            wine_path = "Z:" + win_out.replace("/", "\\")
            w_ratio, w_cpu, w_batch, w_copy = interleaved(
                f"{win_batch} | cat > /dev/null", f"{env}wine cmd /c type '{wine_path}' | cat > /dev/null",
                args.wine_pairs)
            rows.append((f"Wine: batch to a pipe over `wine cmd /c type output \\| cat` "
                         f"(median of {args.wine_pairs} interleaved pairs)",
                         f"{w_ratio:.2f} x ({fmt_ms(w_batch)} / {fmt_ms(w_copy)}); CPU time {w_cpu:.2f} x", "", ""))
        os.unlink(win_out)
    else:
        notes.append("no Windows figures: build/windows/permina.exe or wine is missing")

    info["load after"] = " ".join(f"{x:.2f}" for x in os.getloadavg())
    print(f"Machine: {info['cpu']}; Linux {info['kernel']}; {info['compiler']}")
    print(f"Date: {info['date']}; load average before {info['load']}, after {info['load after']}")
    print(f"Input: {lines:,} lines ({os.path.getsize(inp):,} bytes); clock pinned to {CLOCK} (TZ=JST-9)")
    print(f"Batch output sha256: {native_sha}")
    print()
    print("| Measure | Figure | Target | |")
    print("|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")
    for n in notes:
        print(f"\nNote: {n}")
    os.unlink(out_file)
    return 0 if all(r[3] != "NOT met" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
