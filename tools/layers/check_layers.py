#!/usr/bin/env python3
"""Checks that every include of src/ runs down the layers that src/README.md declares,
and that every file declares only its folder's namespace.

The README's layer table lists the folders of src/ bottom-up, one row each. A file may
include files of its own folder and of folders listed before its own; an include of a
folder listed later runs against the order. Every include between folders also joins a
graph in which any circle is reported, with one include for each of its steps.

The table's namespace column names each folder's namespace. A named namespace a file
opens must be that namespace or one nested in it (`brivo::shell::detail`; an inline
step counts by its name: `brivo::inline common` is brivo::common); anonymous
namespaces and aliases (`namespace fs = std::filesystem;`) are free. A folder whose
namespace cell names none may open no named namespace.

Prints each fault as file:line and exits 1; exits 0 when everything holds.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
TABLE_ROW = re.compile(r'^\s*\|(.+)\|\s*$')
FOLDER_CELL = re.compile(r'`([^`]+)`')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.inc')


class Layers:
    """The declared order: each folder's rank, the name of its layer and its namespace."""

    def __init__(self, rows):
        self.rank = {folder: i for i, (_, folder, _) in enumerate(rows)}
        self.layer = {folder: layer for layer, folder, _ in rows}
        self.namespace = {folder: namespace for _, folder, namespace in rows}

    def describe(self, folder):
        return f"{folder} ({self.layer[folder]})"


def read_layers(readme_path):
    """Reads the first table of the "Layers" section:
    | layer | `folder` | `namespace` (or a dash for none) | what it owns |."""
    rows = []
    in_section = False
    with open(readme_path, encoding='utf-8') as readme:
        for line in readme:
            if line.startswith('#'):
                if rows:
                    break
                in_section = 'layers' in line.lower()
                continue
            if not in_section:
                continue
            row = TABLE_ROW.match(line)
            if not row:
                if rows:
                    break
                continue
            cells = [cell.strip() for cell in row.group(1).split('|')]
            folder = FOLDER_CELL.search(cells[1]) if len(cells) > 1 else None
            if folder:
                namespace = FOLDER_CELL.search(cells[2]) if len(cells) > 2 else None
                rows.append((cells[0], folder.group(1).strip('/'), namespace.group(1) if namespace else None))
    if not rows:
        raise ValueError(f"{readme_path}: no layer table under a \"Layers\" heading")
    return rows


def folder_of(relative_path):
    """The top folder of a path under src/; a file at the top is a folder of its own."""
    return relative_path.split('/', 1)[0]


def source_files(src):
    for directory, subdirectories, files in os.walk(src):
        subdirectories.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), src).replace(os.sep, '/')


def resolve(src, including, included, known_folders):
    """The path under src/ an include names, as the compiler finds it: beside the
    including file first, then from src/. A generated header under a known folder
    counts for that folder; anything else (a system or build header) is not ours."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), included))
    for candidate in (beside, os.path.normpath(included)):
        if not candidate.startswith('..') and os.path.isfile(os.path.join(src, candidate)):
            return candidate.replace(os.sep, '/')
    if folder_of(included) in known_folders and '/' in included:
        return included
    return None


def collect_includes(src, known_folders):
    """Every include between two folders: (file, line, included text, from, to)."""
    found = []
    for path in source_files(src):
        with open(os.path.join(src, path), encoding='utf-8', errors='replace') as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(src, path, match.group(1), known_folders)
                if target is None:
                    continue
                source_folder, target_folder = folder_of(path), folder_of(target)
                if source_folder != target_folder:
                    found.append((path, number, match.group(1), source_folder, target_folder))
    return found


# What the namespace scan must step over: digit separators (60'000), comments, raw
# strings, strings and characters.
SKIPPED = re.compile(r"(?<=[0-9A-Fa-f])'(?=[0-9A-Fa-f])|"
                     r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"'
                     r"|'(?:\\.|[^'\\\n])*'",
                     re.DOTALL)
NAMESPACE_TOKEN = re.compile(r'\bnamespace\s+(?:([A-Za-z_]\w*(?:\s*::\s*(?:inline\s+)?[A-Za-z_]\w*)*)\s*)?([{=])|[{}]')


def blank(match):
    """A skipped span as spaces, its line breaks kept so that line numbers hold."""
    return re.sub(r'[^\n]', ' ', match.group(0))


def declared_namespaces(text):
    """Every named namespace a source opens, as (line, full name), with the names of
    the namespaces around it joined in front (`namespace detail {` inside
    `namespace brivo::shell {` is brivo::shell::detail)."""
    code = SKIPPED.sub(blank, text)
    found, open_blocks = [], []
    for match in NAMESPACE_TOKEN.finditer(code):
        token = match.group(0)
        if token == '}':
            if open_blocks:
                open_blocks.pop()
            continue
        if token == '{':
            open_blocks.append(None)
            continue
        if match.group(2) == '=':
            continue  # an alias
        name = match.group(1)
        if name is None:
            open_blocks.append(None)
            continue
        name = re.sub(r'\binline\b|\s', '', name)
        outer = [block for block in open_blocks if block]
        full = '::'.join([outer[-1], name]) if outer else name
        open_blocks.append(full)
        found.append((code.count('\n', 0, match.start()) + 1, full))
    return found


def namespace_faults(src, layers, shown, readme, out):
    faults = 0
    for path in source_files(src):
        folder = folder_of(path)
        if folder not in layers.rank:
            continue
        wanted = layers.namespace[folder]
        with open(os.path.join(src, path), encoding='utf-8', errors='replace') as source:
            text = source.read()
        for number, name in declared_namespaces(text):
            if wanted is not None and (name == wanted or name.startswith(wanted + '::')):
                continue
            owner = f"`{wanted}`" if wanted else "none"
            print(f"{shown}/{path}:{number}: declares namespace {name}: "
                  f"the namespace of {folder} is {owner} ({readme})", file=out)
            faults += 1
    return faults


def circles(edges):
    """Folder circles: the strongly connected groups of the include graph (Tarjan)."""
    graph = {}
    for source, target in edges:
        graph.setdefault(source, set()).add(target)
        graph.setdefault(target, set())
    index, low, on_stack, stack, groups = {}, {}, set(), [], []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for following in sorted(graph[node]):
            if following not in index:
                visit(following)
                low[node] = min(low[node], low[following])
            elif following in on_stack:
                low[node] = min(low[node], index[following])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return groups


def circle_path(group, edges):
    """One closed walk through a group, starting at its first folder."""
    members = set(group)
    start = group[0]
    previous = {start: None}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for source, target in sorted(edges):
                if source != node or target not in members:
                    continue
                if target == start:
                    path = [node]
                    while previous[path[-1]] is not None:
                        path.append(previous[path[-1]])
                    return list(reversed(path)) + [start]
                if target not in previous:
                    previous[target] = node
                    following.append(target)
        frontier = following
    return group + [start]


def check(src, readme, out):
    rows = read_layers(readme)
    layers = Layers(rows)
    shown = os.path.basename(os.path.normpath(src))
    readme = os.path.relpath(readme, os.path.dirname(os.path.normpath(src)))
    faults = 0

    present = {folder_of(path) for path in source_files(src)}
    for folder in sorted(present - layers.rank.keys()):
        print(f"{shown}/{folder}: not in the layer table of {readme}", file=out)
        faults += 1
    for folder in sorted(layers.rank.keys() - present):
        print(f"{readme}: lists `{folder}`, which holds no source under {shown}/", file=out)
        faults += 1

    includes = collect_includes(src, present | layers.rank.keys())
    first_include = {}
    for path, number, included, source, target in includes:
        first_include.setdefault((source, target), (path, number, included))
        if source in layers.rank and target in layers.rank and layers.rank[target] > layers.rank[source]:
            print(f"{shown}/{path}:{number}: includes \"{included}\": "
                  f"{layers.describe(source)} sits below {layers.describe(target)}", file=out)
            faults += 1

    edges = set(first_include)
    for group in circles(edges):
        path = circle_path(group, edges)
        print(f"include circle between folders: {' -> '.join(path)}", file=out)
        for source, target in zip(path, path[1:]):
            file, number, included = first_include[(source, target)]
            print(f"  {shown}/{file}:{number}: includes \"{included}\"", file=out)
        faults += 1

    faults += namespace_faults(src, layers, shown, readme, out)

    if faults:
        print(f"{faults} fault(s) against the layers of {readme}", file=out)
    else:
        print(f"{len(includes)} includes between folders, all running down the layers of {readme}, "
              f"and each folder's code in its own namespace", file=out)
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_src = os.path.normpath(os.path.join(here, '..', '..', 'src'))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--src', default=default_src, help='the source folder (default: src/)')
    parser.add_argument('--readme', help='the file with the layer table (default: SRC/README.md)')
    arguments = parser.parse_args()
    readme = arguments.readme or os.path.join(arguments.src, 'README.md')
    try:
        faults = check(arguments.src, readme, sys.stdout)
    except (OSError, ValueError) as error:
        print(error, file=sys.stderr)
        return 2
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
