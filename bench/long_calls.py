#!/usr/bin/env python3
"""Writes a callers log of long calls, for the reads of the data formats' group headers: each call
a login record, 5000 to 40000 activity records with three uploads and three downloads among them,
and its brace record, so that most group headers stand several blocks above their records.

    python3 bench/long_calls.py OUT [MIB] [--carrier-drops PERCENT]

MIB of records (default 1024); the same log every time. With --carrier-drops, that share of the
calls ends without its brace record (the line dropped before the caller logged off), so that the
record below the next call's login record is one of the call's own activity records.
"""

import argparse
import random


def record(text):
    data = text.encode("latin-1")[:64]
    return data + b" " * (64 - len(data))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("out")
    ap.add_argument("mib", nargs="?", type=int, default=1024)
    ap.add_argument("--carrier-drops", type=float, default=0.0, metavar="PERCENT")
    args = ap.parse_args()
    out = args.out
    total = args.mib * 1024 * 1024 // 64
    rnd = random.Random(23)
    # A stream of its own: the calls are the same with any share of drops.
    drops = random.Random(25)
    names = ["JOHN SMITH", "MARY JONES", "PAUL PARKER", "SUSAN WARD", "ANTHONY EDWARDS", "KAREN JOHNSON"]
    files = ["PKZ110.EXE", "QMODEM43.ZIP", "PASCAL.ZIP", "LIST75.ZIP", "SCAN89.ZIP", "ZMODEM.DOC"]
    with open(out, "wb") as f:
        written = 0
        day = 0
        while written < total:
            day += 1
            date = f"{(day // 28) % 12 + 1:02d}-{day % 28 + 1:02d}-{86 + (day // 336) % 14:02d}"
            name = rnd.choice(names)
            when = f"{rnd.randrange(24):02d}:{rnd.randrange(60):02d}:17"
            call = [record(f"{name} on at {date}, {when}, 2400 BAUD,N,8,1")]
            size = rnd.randrange(5000, 40000)
            marks = {rnd.randrange(size): "up" for _ in range(3)}
            marks.update({rnd.randrange(size): "down" for _ in range(3)})
            for i in range(size):
                mark = marks.get(i)
                if mark == "up":
                    call.append(record(f"  {rnd.choice(files):<12} >> uploaded  {date} 02:04"))
                elif mark == "down":
                    call.append(record(f"  Downloaded {rnd.choice(files):<12} {date} 09:16"))
                else:
                    call.append(record(f"  Read msgs {rnd.randrange(1000)}-{rnd.randrange(1000, 2000)}"))
            length = f"{rnd.randrange(3)}:{rnd.randrange(60):02d}:{rnd.randrange(60):02d}"
            if drops.random() * 100 >= args.carrier_drops:
                call.append(record(f"  }} Msgs read 0 left 2  Files up 2 dn 0       On for    {length}"))
            call = call[: total - written]
            f.write(b"".join(call))
            written += len(call)


if __name__ == "__main__":
    main()
