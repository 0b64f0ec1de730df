#!/usr/bin/env python3
"""Prints the dependencies between the project's own libraries and programs, as
text, from a CMake --graphviz file; exits 1 when the libraries form a cycle.

    scripts/lib-graph.py GRAPH.dot [README.md]

With the README, also checks its layout table: every library of ours is named in
its Libraries column, and each depends only on libraries named before it there
(read row by row, left to right); exits 1 otherwise.
"""
import re
import sys


def main(path, readme=None):
    labels = {}
    libraries = set()
    edges = set()
    with open(path, encoding="utf-8") as dot:
        for line in dot:
            node = re.match(r'\s*"(node\d+)" \[ label = "([^"]+)", shape = (\w+)', line)
            if node:
                labels[node.group(1)] = node.group(2)
                if node.group(3) != "egg":  # executables are drawn as eggs
                    libraries.add(node.group(2))
                continue
            edge = re.match(r'\s*"(node\d+)" -> "(node\d+)"', line)
            if edge:
                edges.add(edge.groups())
    ours = {n for n, label in labels.items()
            if label.startswith("kx_") or label in ("korvex", "updater", "KorvexGUI_Unix")}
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
    failed = bool(cycle)

    if readme is not None:
        order = table_order(readme)
        for name in sorted(labels[n] for n in ours if labels[n] in libraries):
            if name not in order and not name.endswith("_test_support"):
                print(f"not in the layout table: {name}")
                failed = True
        for name in sorted(graph):
            if name not in order:
                continue
            for dep in sorted(graph[name]):
                if dep in order and order[dep] >= order[name]:
                    print(f"listed after its user: {name} -> {dep}")
                    failed = True
    return 1 if failed else 0


def table_order(readme):
    """The libraries of the README's layout table, numbered in reading order."""
    order = {}
    with open(readme, encoding="utf-8") as text:
        in_layout = False
        for line in text:
            if line.startswith("## "):
                in_layout = line.strip() == "## Layout"
                continue
            cells = [cell.strip() for cell in line.split("|")]
            if in_layout and len(cells) > 3:
                for name in re.findall(r"`(kx_\w+)`", cells[2]):
                    order.setdefault(name, len(order))
    return order


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None))
