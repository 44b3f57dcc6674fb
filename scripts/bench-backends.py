#!/usr/bin/python3
"""The CPU time of the PostgreSQL backends that serve one database, for the benchmark.

    bench-backends.py POSTMASTER_PID DATABASE OUTPUT

Every 10 ms until SIGTERM it reads the postmaster's children from /proc and, of each client backend of
DATABASE (by its process title; autovacuum workers are left out), the user and system time from
/proc/PID/stat. A backend's last reading counts, so what it spends in its last 10 ms is missed. At the end
it writes {"backends": N, "cpu_s": SECONDS} to OUTPUT.
"""

import json
import os
import signal
import sys
import time


def main(argv):
    postmaster, database, output = int(argv[0]), argv[1], argv[2]
    tick = os.sysconf("SC_CLK_TCK")
    cpu = {}  # pid: the user and system ticks last read
    others = set()  # children whose title shows another database or no backend
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))

    def sample():
        try:
            with open(f"/proc/{postmaster}/task/{postmaster}/children") as f:
                children = [int(p) for p in f.read().split()]
        except OSError:
            return
        for pid in children:
            if pid in others:
                continue
            try:
                if pid not in cpu:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        title = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
                    # A child just forked still has the postmaster's command line: looked at again later.
                    if not title.startswith("postgres: "):
                        continue
                    words = title.split()
                    if "autovacuum" in words or database not in words:
                        others.add(pid)
                        continue
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                cpu[pid] = int(fields[11]) + int(fields[12])  # utime and stime
            except (OSError, IndexError, ValueError):
                continue

    while not stopping:
        sample()
        time.sleep(0.01)
    sample()
    with open(output, "w") as f:
        json.dump({"backends": len(cpu), "cpu_s": sum(cpu.values()) / tick}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
