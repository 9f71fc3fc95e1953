#!/bin/sh
# faketime (libfaketime 0.9.10) names its semaphore and shared memory after
# its process ID and creates them exclusively. A faketime that was killed
# leaves them behind, and the next faketime given the same ID (pid_max is
# 32768 on many machines, so IDs come round within one test run) stops at
# once with "sem_open: File exists". Removes those whose process is gone.
for f in /dev/shm/sem.faketime_sem_* /dev/shm/faketime_shm_*; do
  [ -e "$f" ] || continue
  pid=${f##*_}
  case $pid in '' | *[!0-9]*) continue ;; esac
  [ -d "/proc/$pid" ] || rm -f "$f"
done
