"""What the host saw in the demo: the simulator's wire log summarised per
request kind, one column per session, and the requests of the session
labelled `lookup` in order, so that the prepared lookup's executions show
as one request each.

    wire_summary.py WIRE_LOG LABEL...

The labels name the sessions in the order they signed on."""

import json
import sys

# The request kinds of the demo's sessions, in the order a session meets
# them: (server, request id) -> name.
KINDS = {
    ("0xE00A", "0x7001"): "sign-on: start",
    ("0xE00A", "0x7002"): "sign-on: proof",
    ("0xE00A", "0x7003"): "sign-on: start the database service",
    ("0xE004", "0x1F80"): "set SQL attributes",
    ("0xE005", "0x180C"): "library list",
    ("0xE004", "0x180F"): "create SQL package",
    ("0xE004", "0x1815"): "return package information",
    ("0xE004", "0x1D00"): "create request parameter block",
    ("0xE004", "0x1D03"): "change request parameter block",
    ("0xE004", "0x1803"): "prepare and describe",
    ("0xE004", "0x1E00"): "change marker descriptor",
    ("0xE004", "0x1805"): "execute",
    ("0xE004", "0x1806"): "execute immediate",
    ("0xE004", "0x1804"): "open and describe",
    ("0xE004", "0x180E"): "open, describe and fetch",
    ("0xE004", "0x180B"): "fetch",
    ("0xE004", "0x1816"): "retrieve LOB",
    ("0xE004", "0x1817"): "write LOB",
    ("0xE004", "0x180A"): "close cursor",
    ("0xE004", "0x1F00"): "message text",
    ("0xE006", "0x1804"): "catalog: file information",
    ("0xE006", "0x1807"): "catalog: column information",
    ("0xE004", "0x1807"): "commit",
    ("0xE004", "0x1808"): "rollback",
    ("0xE004", "0x1F01"): "delete result set",
    ("0xE004", "0x1E01"): "delete marker descriptor",
    ("0xE004", "0x1D02"): "delete request parameter block",
    ("0xE00A", "0x7006"): "echo (the connection probe)",
    ("0xE00A", "0x7004"): "sign-off",
}


def kind_name(server, request):
    return KINDS.get((server, request), "server %s request %s" % (server, request))


def read(path):
    """Per session in the order of sign-on: the requests in order (kind,
    answered) and the replies."""
    sessions = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            e = json.loads(line)
            if "dir" not in e:
                continue
            s = sessions.setdefault(e["session"], {"requests": [], "replies": 0})
            if e["dir"] == "in":
                s["requests"].append((e["server"], e["request"]))
            else:
                s["replies"] += 1
    return [sessions[k] for k in sorted(sessions)]


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip())
        return 2
    sessions = read(argv[0])
    labels = argv[1:]
    if len(sessions) != len(labels):
        print("the wire log holds %d sessions, the demo ran %d" % (len(sessions), len(labels)))
        return 1
    # The kinds in the order of the table, others after them.
    seen = {k for s in sessions for k in s["requests"]}
    kinds = [k for k in KINDS if k in seen] + sorted(seen - KINDS.keys())
    width = max(len(kind_name(*k)) for k in kinds) + 2
    cols = [max(len(label), 5) + 2 for label in labels]
    print("requests per session (one without a reply travels with the next that has one)")
    print(" " * width + "".join(label.rjust(c) for label, c in zip(labels, cols)))
    for k in kinds:
        counts = [sum(1 for r in s["requests"] if r == k) for s in sessions]
        print(kind_name(*k).ljust(width) + "".join((str(n) if n else ".").rjust(c) for n, c in zip(counts, cols)))
    print("round trips".ljust(width) + "".join(str(s["replies"]).rjust(c) for s, c in zip(sessions, cols)))

    if "lookup" in labels:
        lookup = sessions[labels.index("lookup")]
        print()
        print("the lookup's requests in order, after its sign-on:")
        runs = []
        for k in lookup["requests"]:
            if k[0] == "0xE00A":
                continue
            if runs and runs[-1][0] == k:
                runs[-1][1] += 1
            else:
                runs.append([k, 1])
        for k, n in runs:
            print("  %s%s" % (kind_name(*k), " x %d" % n if n > 1 else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
