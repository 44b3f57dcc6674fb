#!/usr/bin/python3
"""The benchmark's tables, from the measurements scripts/bench writes (one JSON line a run or row).

    bench-tables.py [--check] --cores N --run-time TIME --letter-bytes N --payload N RESULTS

Prints every table whose rows were measured, then the targets, each with what was measured and whether
it holds. With --check it exits with status 1 when a measured target is missed (a row left out is not
checked and says so). The medians are taken here: of the runs of one size the one whose ratio to its
baseline is the median, of the database pairs the pair whose ratio is the median.
"""

import argparse
import json
import os
import sys
import textwrap

# What a delivery across a network needs at least: half a round trip for the greeting, then EHLO,
# STARTTLS, the TLS 1.3 handshake, EHLO, AUTH with its initial response, the envelope in one piece and
# the message with QUIT.
PATH_ROUND_TRIPS = 7.5
# A new TCP connection's greeting comes two round trips after connecting, not half of one: the floor of a
# connection a mail, as the delay proxy models it.
CONNECT_ROUND_TRIPS = 1.5


def median_by(runs, key):
    """The run whose key is the median (the lower middle of an even count), and the lowest and highest key."""
    ordered = sorted(runs, key=key)
    return ordered[(len(ordered) - 1) // 2], key(ordered[0]), key(ordered[-1])


def ratio(a, b):
    return a / b if b else 0.0


def rate(row):
    return ratio(row["letters"], row["wall"])


def base_rate(row):
    return ratio(row["letters"], row["base"])


def mib(kib):
    return kib / 1024


def records(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def most_in_window(times, seconds=60.0):
    """The most of the times that fall in any window [t, t + seconds)."""
    times = sorted(times)
    most, first = 0, 0
    for last, t in enumerate(times):
        while times[first] <= t - seconds:
            first += 1
        most = max(most, last - first + 1)
    return most


class Targets:
    def __init__(self):
        self.lines = []
        self.missed = 0

    def add(self, what, measured, holds):
        if measured is None:
            self.lines.append(f"  not measured  {what}")
            return
        self.lines.append(f"  {'ok    ' if holds else 'MISSED'}        {what}: {measured}")
        if not holds:
            self.missed += 1

    def note(self, what, measured):
        self.lines.append(f"  printed       {what}: {measured}")


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--check", action="store_true")
    p.add_argument("--cores", type=int, required=True)
    p.add_argument("--run-time", required=True)
    p.add_argument("--letter-bytes", type=int, required=True)
    p.add_argument("--payload", type=int, required=True)
    p.add_argument("results")
    args = p.parse_args(argv)
    rows = records(args.results)
    # The sinks' records lie beside the results.
    folder = os.path.dirname(os.path.abspath(args.results))

    def of(name):
        return [r for r in rows if r["row"] == name]

    targets = Targets()
    out = []
    say = out.append

    def para(text):
        out.extend(textwrap.wrap(text, 104, break_on_hyphens=False))
    say(f"Tenvo benchmark on {args.cores} cores; run of {args.run_time}, form type \"A\", holiday rule on.")

    # --- The sizes.
    sizes = of("size")
    at_10k = None
    medians = []  # the median run of each size, smallest first
    if sizes:
        say("")
        say("Letters include the birthday greetings. Statements: all the server ran for the run's database")
        say("(pg_stat_statements, BEGIN and COMMIT included). Commits: the program's commit points. Backend:")
        say("the CPU time (user and system) of the run's PostgreSQL backends, from /proc during the run.")
        para(f"Baseline: smtp-source -s 1, one connection per message, {args.payload}-byte payload "
             f"({args.letter_bytes} bytes a message), smtp-source and the sink each held to a CPU of its own"
             " (source/s); together/s: both on one CPU, printed only (left to the scheduler, one session runs"
             " at either rate, by where the two processes land).")
        say("Each size: the median of its runs by ratio (each run with its own baseline right after it); the")
        say("ratios of all its runs span the range beside it.")
        say("")
        say(f"{'copies':>8} {'items':>7} {'letters':>7} {'wall_s':>7} {'ltr/s':>7} {'source/s':>8} {'together/s':>10}"
            f" {'ratio':>5} {'ratios':>9} {'stmt/ltr':>8} {'commit/ltr':>10} {'trips/ltr':>9} {'backend_ms':>10}"
            f" {'peak_MiB':>8}")
        network = []
        for copies in sorted({r["copies"] for r in sizes}):
            runs = [r for r in sizes if r["copies"] == copies]
            run, lo, hi = median_by(runs, lambda r: ratio(rate(r), base_rate(r)))
            medians.append(run)
            letters = run["letters"]
            say(f"{copies:8d} {run['items']:7d} {letters:7d} {run['wall']:7.2f} {rate(run):7.0f}"
                f" {base_rate(run):8.0f} {ratio(letters, run.get('base_together', 0)):10.0f}"
                f" {ratio(rate(run), base_rate(run)):5.2f} {f'{lo:.2f}-{hi:.2f}':>9}"
                f" {ratio(run['statements'], letters):8.2f} {ratio(run['commits'], letters):10.2f}"
                f" {ratio(run['round_trips'], letters):9.2f} {ratio(run['backend_cpu'] * 1e3, letters):10.3f}"
                f" {mib(run['peak_kib']):8.1f}")
            network.append(f"{copies:8d} copies: {ratio(run['round_trips'], letters):6.1f} database round trips"
                           f" a letter, {ratio(run['round_trips'], letters):6.1f} ms a letter at 1 ms each")
            if copies == 10000:
                at_10k = run
        say("")
        say("Database round trips (the program's own count; loopback makes them cheap, a network does not):")
        out.extend(network)
    if at_10k:
        r = at_10k
        q = ratio(rate(r), base_rate(r))
        targets.add("loopback, default sessions, 10k: >= 1.0 x smtp-source -s 1", f"{q:.2f} x", q >= 1.0)
        cpu = ratio(r["backend_cpu"] * 1e3, r["letters"])
        targets.add("PostgreSQL backend CPU at 10k: <= 0.30 ms a letter", f"{cpu:.3f} ms", cpu <= 0.30)
        st = ratio(r["statements"], r["letters"])
        targets.add("statements at 10k: <= 8 a letter", f"{st:.2f}", st <= 8)
        co = ratio(r["commits"], r["letters"])
        targets.add("commits at 10k: <= 1.2 a letter", f"{co:.2f}", co <= 1.2)
    else:
        for what in ("loopback, default sessions, 10k: >= 1.0 x smtp-source -s 1",
                     "PostgreSQL backend CPU at 10k: <= 0.30 ms a letter", "statements at 10k: <= 8 a letter",
                     "commits at 10k: <= 1.2 a letter"):
            targets.add(what, None, True)

    # --- The purge.
    purge, none = of("purge"), of("purge-none")
    if purge:
        r = purge[0]
        say("")
        flat = none[0]["peak_kib"] if none else 0
        para(f"First purge of {r['entries']} old run-log entries: {r['wall']:.2f} s wall for the whole run,"
            f" {r['statements']} statements, {r['commits']} commits, peak {mib(r['peak_kib']):.1f} MiB"
            f" (the same run with nothing to purge: {mib(flat):.1f} MiB).")
        if r["entries"] >= 2000000:
            targets.add(f"first purge of {r['entries']} old entries: <= 30 s", f"{r['wall']:.2f} s",
                        r["wall"] <= 30)
        else:
            targets.add("first purge of 2 million old entries: <= 30 s (BENCH_PURGE is smaller)", None, True)
        # Flat: the purge's peak within a fifth (and 4 MiB) of the run with nothing to purge.
        grown = mib(r["peak_kib"] - flat)
        targets.add("the purge's memory flat: peak <= 1.2 x the run without a purge + 4 MiB",
                    f"{mib(r['peak_kib']):.1f} MiB against {mib(flat):.1f} MiB ({grown:+.1f})",
                    r["peak_kib"] <= 1.2 * flat + 4096)
    else:
        targets.add("first purge of 2 million old entries: <= 30 s, memory flat", None, True)

    # --- The dry run.
    dry, live = of("dry"), of("live")
    if dry and live:
        d, l = dry[0], live[0]
        q = ratio(d["wall"], l["wall"])
        say("")
        para(f"A dry run of {d['copies']} loaned copies: {d['wall']:.2f} s wall against {l['wall']:.2f} s for the"
            f" live run of the same library ({l['letters']} letters): {q:.2f} x; statements {d['statements']}"
            f" against {l['statements']}.")
        targets.add(f"dry run of {d['copies']} copies: <= 1.5 x the live run", f"{q:.2f} x", q <= 1.5)
    else:
        targets.add("dry run of 40k copies: <= 1.5 x the live run", None, True)

    # --- The proxy.
    proxy = of("proxy")
    if proxy:
        say("")
        say("Distance, through the delay proxy (scripts/delay-proxy.cpp): a fixed one-way delay on every chunk in")
        say("both directions, and a connection's first reply two round trips after connecting, as over a network.")
        say("Its own round trips: one byte each way, median; added: beyond twice the delay and the round trip")
        say("without the proxy (none); first: the first reply after connecting, median of several connections;")
        say("stream: 64 MiB there and back.")
        say(f"{'delay_ms':>10} {'trip_ms':>8} {'ideal':>7} {'added':>7} {'first_ms':>9} {'ideal':>7}"
            f" {'stream_MB/s':>12}")
        for r in proxy:
            if r["delay_ms"] is None:
                say(f"{'none':>10} {r['trip_ms']:8.3f}")
                continue
            d = r["delay_ms"]
            say(f"{d:10g} {r['trip_ms']:8.3f} {2 * d:7.3f} {r['trip_ms'] - 2 * d - r['direct_ms']:+7.3f}"
                f" {r['first_ms']:9.2f} {4 * d:7.2f} {r['stream_mb_s']:12.0f}")

    # --- The sink far away.
    far = of("far-smtp")
    if far:
        say("")
        para(f"The sink {far[0]['delay_ms']:g} ms away (one way), {far[0]['copies']} loaned copies. sessions:"
            " SMTP-SESSOES, and smtp-source -s through the same proxy right after; ratio: the two rates.")
        say(f"{'sessions':>8} {'letters':>8} {'wall_s':>8} {'letters/s':>9} {'source_s':>8} {'source/s':>9}"
            f" {'ratio':>6} {'ms/letter':>9}")
        for r in far:
            say(f"{r['sessions']:8d} {r['letters']:8d} {r['wall']:8.2f} {rate(r):9.1f} {r['base']:8.2f}"
                f" {base_rate(r):9.1f} {ratio(rate(r), base_rate(r)):6.2f} {ratio(r['wall'] * 1e3, r['letters']):9.1f}")
            if r["sessions"] == 8:
                targets.note(f"relay {r['delay_ms']:g} ms, 8 sessions, against smtp-source -s 8 (1.46-1.49 x before)",
                             f"{ratio(rate(r), base_rate(r)):.2f} x")

    # --- The database far away.
    near, far_db = of("near"), of("far-db")
    pairs = [(n, f) for n in near for f in far_db if n["pair"] == f["pair"]]
    if pairs:
        (n, f), lo, hi = median_by(pairs, lambda p: ratio(p[0]["wall"], p[1]["wall"]))
        say("")
        para(f"The database {f['delay_ms']:g} ms away (one way; the sink on loopback) against both on loopback,"
            f" {f['copies']} loaned copies. ratio: the rate over the loopback run's; the median of {len(pairs)}"
            f" pairs by ratio, the ratios of all pairs spanning {lo:.2f}-{hi:.2f}.")
        say(f"{'database':<16} {'letters':>8} {'wall_s':>8} {'letters/s':>9} {'trips/letter':>12} {'ratio':>6}")
        for what, r in (("loopback", n), (f"{f['delay_ms']:g} ms away", f)):
            say(f"{what:<16} {r['letters']:8d} {r['wall']:8.2f} {rate(r):9.1f}"
                f" {ratio(r['round_trips'], r['letters']):12.2f} {ratio(n['wall'], r['wall']):6.2f}")
        say(f"At {f['delay_ms']:g} ms: {ratio((f['wall'] - n['wall']) * 1e3, f['letters']):.3f} ms more a letter,"
            f" {ratio((f['wall'] - n['wall']) * 1e3, f['round_trips']):.3f} ms more a round trip.")
        q = ratio(n["wall"], f["wall"])
        targets.add(f"database {f['delay_ms']:g} ms away: >= 0.8 x all-loopback (median of pairs)", f"{q:.2f} x",
                    q >= 0.8)
    else:
        targets.add("database 0.5 ms away: >= 0.8 x all-loopback (median of pairs)", None, True)

    # --- STARTTLS on loopback.
    plain, tls = of("plain"), of("tls")
    if plain and tls:
        say("")
        para(f"SMTP-TLS=EXIGIR against a STARTTLS server on loopback (the tests' SMTP server), SMTP-CAFILE of"
            f" {tls[0]['cas']} certificates (the system bundle and the server's CA), {tls[0]['copies']} loaned"
            " copies: the program's CPU time (user and system), beside a plain loopback run.")
        say(f"{'mail':<20} {'letters':>8} {'wall_s':>8} {'user_s':>8} {'sys_s':>8} {'CPU_ms/ltr':>10} {'peak_MiB':>8}")
        cpu = {}
        for what, r in (("plain, smtp-sink", plain[0]), ("STARTTLS", tls[0])):
            cpu[what] = ratio((r["user"] + r["sys"]) * 1e3, r["letters"])
            say(f"{what:<20} {r['letters']:8d} {r['wall']:8.2f} {r['user']:8.2f} {r['sys']:8.2f}"
                f" {cpu[what]:10.2f} {mib(r['peak_kib']):8.1f}")
        targets.note("STARTTLS, the program's CPU a letter (2.2-2.9 ms before)",
                     f"{cpu['STARTTLS']:.2f} ms ({cpu['STARTTLS'] - cpu['plain, smtp-sink']:.2f} beyond plain)")
    if medians:
        small, large = medians[0], medians[-1]
        targets.note("peak memory, smallest against largest size (flat before)",
                     f"{mib(small['peak_kib']):.1f} MiB at {small['copies']}, {mib(large['peak_kib']):.1f} MiB at"
                     f" {large['copies']}")

    # --- Across the internet.
    internet = of("internet")
    if internet:
        r = internet[0]
        connections = records(os.path.join(folder, r["record"]))
        messages = sum(c["messages"] for c in connections)
        turns = sum(c["turns"] for c in connections)
        trip_s = 2 * r["delay_ms"] / 1e3
        limit = r["sessions"] / (PATH_ROUND_TRIPS * trip_s)
        floor = r["sessions"] / ((PATH_ROUND_TRIPS + CONNECT_ROUND_TRIPS) * trip_s)
        per_mail = ratio(turns + 0.5 * len(connections), messages)
        walled = ratio(r["sessions"] * r["wall"], r["letters"] * trip_s)
        versions = sorted({str(c["tls"]) for c in connections})
        resumed = sum(1 for c in connections if c["resumed"])
        say("")
        para(f"Across the internet: the bench's sink (STARTTLS, AUTH, PIPELINING offered) {r['delay_ms']:g} ms away"
            f" one way, SMTP-SESSOES={r['sessions']}, SMTP-TLS=EXIGIR, {r['copies']} loaned copies. limit: what"
            f" the path allows, sessions / ({PATH_ROUND_TRIPS} x the round trip). trips/mail: the sink's count,"
            " each time the client spoke after the sink had (TLS included) and half a one for the greeting;"
            " wall trips: the wall time a mail took in its session, in round trips (the connect included);"
             f" with connect: the limit when the connect's {CONNECT_ROUND_TRIPS} round trips before the"
             " greeting count too.")
        say(f"{'letters':>8} {'wall_s':>8} {'letters/s':>9} {'limit/s':>8} {'ratio':>6} {'w/connect':>9}"
            f" {'trips/mail':>10}"
            f" {'wall_trips':>10} {'conns':>6} {'resumed':>7}  tls")
        say(f"{r['letters']:8d} {r['wall']:8.2f} {rate(r):9.1f} {limit:8.1f} {ratio(rate(r), limit):6.2f}"
            f" {floor:9.1f}"
            f" {per_mail:10.2f} {walled:10.2f} {len(connections):6d} {resumed:7d}  {','.join(versions)}")
        q = ratio(rate(r), limit)
        targets.add(f"internet: >= 0.9 x the path's limit ({0.9 * limit:.1f} letters/s)",
                    f"{rate(r):.1f} letters/s, {q:.2f} x", q >= 0.9)
        targets.add("internet: <= 8.5 round trips a mail (the sink's count)", f"{per_mail:.2f}", per_mail <= 8.5)
    else:
        targets.add("internet: >= 0.9 x the path's limit, <= 8.5 round trips a mail", None, True)

    # --- The cap.
    capped = of("cap")
    if capped:
        r = capped[0]
        cap = r["cap"]
        begun = sorted(t for c in records(os.path.join(folder, r["record"])) for t in c["mails"])
        most = most_in_window(begun)
        # The cap holds back every message past each full window; those of the last window go at the run's
        # own pace, as fast as its first ones did. What the run spent beyond that is the cap's excess.
        held = (len(begun) - 1) // cap if begun else 0
        rest = len(begun) - held * cap
        own = begun[rest - 1] - begun[0] if begun else 0.0
        excess = (begun[-1] - begun[0]) - (60.0 * held + own) if begun else 0.0
        allowed = r["wall"] - excess
        q = ratio(r["wall"], allowed)
        say("")
        para(f"SMTP-POR-MINUTO={cap}, {r['copies']} loaned copies, the bench's sink on loopback. allowed: the run's"
            f" wall time less what it waited beyond the cap (the cap's 60 s for each full window of {cap}, the"
            " last window's messages at the pace of the run's first ones); window: the most messages the sink"
            " saw begun (MAIL FROM) in any 60 seconds.")
        say(f"{'letters':>8} {'begun':>6} {'wall_s':>8} {'allowed_s':>9} {'ratio':>6} {'window':>6}")
        say(f"{r['letters']:8d} {len(begun):6d} {r['wall']:8.2f} {allowed:9.2f} {q:6.2f} {most:6d}")
        if held == 0:
            say(f"(the letters do not exceed the cap: it held nothing back; BENCH_CAP_SIZE sets the library)")
        targets.add(f"rate-capped: <= 1.05 x what the cap allows", f"{q:.3f} x", q <= 1.05)
        targets.add(f"rate-capped: no 60-second window over {cap}", f"{most} at most", most <= cap)
    else:
        targets.add("rate-capped: <= 1.05 x what the cap allows, no window over", None, True)

    say("")
    say("Targets:")
    out.extend(targets.lines)
    print("\n".join(out))
    if args.check and targets.missed:
        print(f"bench: {targets.missed} target(s) missed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
