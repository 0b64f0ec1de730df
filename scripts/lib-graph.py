#!/usr/bin/env python3
"""Prints the dependencies between the project's own libraries and programs, as
text, from a CMake --graphviz file; exits 1 when the libraries form a cycle.

    scripts/lib-graph.py GRAPH.dot
"""
import re
import sys


def main(path):
    labels = {}
    edges = set()
    with open(path, encoding="utf-8") as dot:
        for line in dot:
            node = re.match(r'\s*"(node\d+)" \[ label = "([^"]+)"', line)
            if node:
                labels[node.group(1)] = node.group(2)
                continue
            edge = re.match(r'\s*"(node\d+)" -> "(node\d+)"', line)
            if edge:
                edges.add(edge.groups())
    ours = {n for n, label in labels.items() if label.startswith("kx_") or label in ("korvex", "KorvexGUI_Unix")}
    graph = {}
    for a, b in edges:
        if a in ours and b in ours:
            graph.setdefault(labels[a], set()).add(labels[b])
    for name in sorted(graph):
        print(f"{name} -> {', '.join(sorted(graph[name]))}")

    # Depth-first search for a back edge.
    state = {}
    cycle = []

    def visit(name, trail):
        state[name] = "open"
        for dep in sorted(graph.get(name, ())):
            if state.get(dep) == "open":
                cycle.append(trail[trail.index(dep):] + [dep] if dep in trail else [name, dep])
            elif dep not in state:
                visit(dep, trail + [dep])
        state[name] = "done"

    for name in sorted(graph):
        if name not in state:
            visit(name, [name])
    for loop in cycle:
        print("cycle: " + " -> ".join(loop))
    return 1 if cycle else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
