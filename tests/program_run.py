"""One run of the program under test, for the end-to-end scripts.

The run has a process group of its own, killed whole at the time limit, and
what is left holding its pipes is not waited for: nothing waits for ever.
A failure message gets what the run said: `Run.describe()` gives the exit
status, the time taken and standard error, where Wine's own messages land
(tools/wine-run.sh's time limit, a prefix update, a crash).
"""
import os
import signal
import subprocess
import time


class Run:
    def __init__(self, command, returncode, stdout, stderr, seconds, timed_out):
        self.command = command
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.seconds = seconds
        self.timed_out = timed_out

    def describe(self):
        status = f"stopped after the time limit of {self.seconds:.0f} s" if self.timed_out else \
            f"exit status {self.returncode} after {self.seconds:.2f} s"
        err = self.stderr.decode(errors="replace") if isinstance(self.stderr, bytes) else ""
        return f"[{status}; {len(self.stdout or b'')} bytes out; standard error: {err[:1000]!r}]"


last = None  # the latest run, for a failure message that follows it


def clear_stale_faketime():
    """faketime names its semaphore and shared memory after its process ID and
    creates them exclusively; one that was killed leaves them behind, and the
    next faketime given that ID stops with "sem_open: File exists". Removes
    those whose process is gone (tools/clear-stale-faketime.sh, per start)."""
    try:
        names = os.listdir("/dev/shm")
    except OSError:
        return
    for name in names:
        for prefix in ("sem.faketime_sem_", "faketime_shm_"):
            pid = name[len(prefix):] if name.startswith(prefix) else ""
            if pid.isdigit() and not os.path.exists(f"/proc/{pid}"):
                try:
                    os.unlink(os.path.join("/dev/shm", name))
                except OSError:
                    pass


def run(command, input=None, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=None, cwd=None, timeout=400):
    """subprocess.run's subset the scripts use; returns a Run."""
    global last
    if command and os.path.basename(command[0]) == "faketime":
        clear_stale_faketime()
    started = time.monotonic()
    proc = subprocess.Popen(command, stdin=subprocess.PIPE if input is not None else stdin, stdout=stdout,
                            stderr=subprocess.PIPE, env=env, cwd=cwd, start_new_session=True)
    timed_out = False
    try:
        out, err = proc.communicate(input, timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            out, err = proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:  # a process outside the group holds the pipes
            proc.kill()
            out, err = b"", b"(standard error still held open by a process that was left)"
    last = Run(command, proc.wait(), out, err, time.monotonic() - started, timed_out)
    return last
