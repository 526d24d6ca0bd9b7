"""The driver's includes run down its floors, and no two modules include
each other (a header and its source are one module).

platform/ < core/ < host/wire/ < host/ < convert/ < statement/ < catalog/;
dtc/ and setup/ stand above host/ (dtc/ also above statement/); api/ is on
top. A service that a lower floor needs of a higher one goes through a
virtual of the handle base or through the hooks record that api/ fills."""

import os
import re
import sys
import unittest

ROOT = os.environ.get("ZEL_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

BELOW = {
    "platform": set(),
    "core": {"platform"},
    "host/wire": {"platform", "core"},
    "host": {"platform", "core", "host/wire"},
    "convert": {"platform", "core", "host/wire", "host"},
    "statement": {"platform", "core", "host/wire", "host", "convert"},
    "catalog": {"platform", "core", "host/wire", "host", "convert", "statement"},
    "dtc": {"platform", "core", "host/wire", "host", "convert", "statement"},
    "setup": {"platform", "core", "host/wire", "host"},
}
BELOW["api"] = set(BELOW) | {"dtc", "setup", "catalog"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder(path):
    d = os.path.dirname(path)
    return d if d in BELOW else None


def includes():
    """(file, included file) for every include of a driver file."""
    for d in BELOW:
        full = os.path.join(ROOT, d)
        for name in sorted(os.listdir(full)):
            if not name.endswith((".h", ".cpp")):
                continue
            path = d + "/" + name
            with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m and folder(m.group(1)):
                        yield path, m.group(1)


def module(path):
    return os.path.splitext(path)[0]


class Floors(unittest.TestCase):
    def test_includes_run_down(self):
        up = [f"{a} includes {b}" for a, b in includes()
              if folder(b) != folder(a) and folder(b) not in BELOW[folder(a)]]
        self.assertEqual(up, [])

    def test_no_two_modules_include_each_other(self):
        graph = {}
        for a, b in includes():
            if module(a) != module(b):
                graph.setdefault(module(a), set()).add(module(b))
        # Tarjan's strongly connected components, iteratively.
        index, low, on, stack, circles, counter = {}, {}, set(), [], [], [0]
        for start in list(graph):
            if start in index:
                continue
            work = [(start, iter(sorted(graph.get(start, ()))))]
            index[start] = low[start] = counter[0]
            counter[0] += 1
            stack.append(start)
            on.add(start)
            while work:
                v, it = work[-1]
                w = next(it, None)
                if w is not None:
                    if w not in index:
                        index[w] = low[w] = counter[0]
                        counter[0] += 1
                        stack.append(w)
                        on.add(w)
                        work.append((w, iter(sorted(graph.get(w, ())))))
                    elif w in on:
                        low[v] = min(low[v], index[w])
                    continue
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[v])
                if low[v] == index[v]:
                    component = []
                    while True:
                        w = stack.pop()
                        on.discard(w)
                        component.append(w)
                        if w == v:
                            break
                    if len(component) > 1:
                        circles.append(sorted(component))
        self.assertEqual(circles, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
