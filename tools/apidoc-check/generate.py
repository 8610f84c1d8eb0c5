#!/usr/bin/env python3
"""Writes the API document served at GET /api from the route table and the document's prose.

Usage: generate.py [--check] [<routes.def> <prose.yaml> <openapi.yaml>]
       (by default the files of this tree)

The route table (libs/vadu_server/src/api/routes.def) gives each operation's
path, method, path parameters, tag, operationId, token (401 and "security") and request body
(with its 400 and 413); the prose (libs/vadu_server/api/prose.yaml), keyed by the route's
resource name, gives everything else: summaries, descriptions, the other answers, and the
document's other sections, which are copied as they are written. A range row and the
single-parameter row of the same shape are one operation, keyed by the single row's name.

With --check, nothing is written: the document in the tree must be what would be written.
"""

import argparse
import difflib
import os
import re
import sys
from collections import namedtuple

import yaml

import routes
import yaml_text as yt

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DEFAULT_PATHS = (
    os.path.join(ROOT, "libs", "vadu_server", "src", "api", "routes.def"),
    os.path.join(ROOT, "libs", "vadu_server", "api", "prose.yaml"),
    os.path.join(ROOT, "libs", "vadu_server", "api", "openapi.yaml"),
)

HEADER = (
    "# Written by tools/apidoc-check/generate.py from the route table (routes.def) and "
    "prose.yaml.\n"
)

JSON = "application/json"
FORM = "application/x-www-form-urlencoded"

# What the server's body reader takes for each body rule of the table: the schema, the media
# types (a range of words is read from JSON only: a form never gives a list), and the shared
# answer to a body it cannot read (400). Every rule that reads a body refuses one that is too
# large (413).
Body = namedtuple("Body", "schema media_types refusal")
BODIES = {
    "NO_BODY": None,
    "WORD_BODY": Body("WriteParamBody", (JSON, FORM), "BadBody"),
    "FLAG_BODY": Body("WriteParamBitBody", (JSON, FORM), "BadBody"),
    "WORDS_BODY": Body("WriteParamRangeBody", (JSON,), "BadBody"),
    "TEXT_BODY": Body("WriteStringBody", (JSON, FORM), "BadBody"),
    "CFG_BODY": Body("Cfg", (JSON,), "BadCfg"),
    "MESSAGE_BODY": Body("GeneralMessageBody", (JSON,), "BadBody"),
}
UNAUTHORIZED = ("401", "Unauthorized")  # inside the bearer scope
BAD_BODY = "400"
TOO_LARGE = ("413", "BodyTooLarge")

# The fields a route's prose may hold (and "x-" extensions, written last), in the document's
# order with the ones the table gives.
PROSE_FIELDS = ("tag", "summary", "description", "parameters", "responses")


class Fault(Exception):
    """The table and the prose do not make a document; the message says why."""


def _ref(kind, name):
    return yt.mapping([("$ref", yt.text(f"#/components/{kind}/{name}", style='"'))])


def _pairs(node):
    """{key: value node} of a mapping node, refusing anything else."""
    if not isinstance(node, yaml.MappingNode):
        raise Fault(f"not a mapping: {node.start_mark}")
    return {key.value: value for key, value in node.value}


def group_rows(rows):
    """The document's operations: lists of rows with the same paths and method, in table
    order."""
    groups = {}
    for row in rows:
        if row.method == "options":
            raise Fault(
                f"{row}: OPTIONS never reaches the table (preflights are answered in "
                "front of it)"
            )
        if row.body not in BODIES:
            raise Fault(f"{row}: body rules {row.body} have no request body in BODIES")
        groups.setdefault((tuple(routes.document_paths(row)), row.method), []).append(row)
    return list(groups.values())


def match_prose(groups, prose):
    """[(resource name, rows)] in the prose's order: each operation with the one of its rows
    that the prose names."""
    by_name = {}
    for rows in groups:
        named = [row for row in rows if row.name in prose]
        if len(named) != 1:
            names = " and ".join(str(row) for row in rows)
            raise Fault(
                f"{names}: the prose names {len(named)} of them, not one "
                "(a range row takes the single-parameter row's prose)"
            )
        by_name[named[0].name] = rows
    stray = [name for name in prose if name not in by_name]
    if stray:
        raise Fault(f"the prose has routes that the table does not: {', '.join(stray)}")
    return [(name, by_name[name]) for name in prose]


class Generator:
    """The document of a table's rows and a prose text (document() writes it)."""

    def __init__(self, rows, prose_text):
        self.root, self.names = yt.compose(prose_text)
        self.prose_text = prose_text
        top = _pairs(self.root)
        if "operations" not in top or "paths" in top:
            raise Fault("the prose has no 'operations' or has 'paths' of its own")
        yt.expand_merges(top["operations"])
        self.operations = _pairs(top["operations"])
        self.parameters = yt.construct(top["components"]).get("parameters", {})
        self.rows = rows
        self.shared = {}  # memo of the nodes that operations share: key: node

    def _shared(self, key, name, make):
        if key not in self.shared:
            self.shared[key] = make()
            self.names.setdefault(id(self.shared[key]), name)
        return self.shared[key]

    def request_body(self, name, rows):
        bodies = sorted({BODIES[row.body] for row in rows if BODIES[row.body]})
        if not bodies:
            return None
        if len({body.refusal for body in bodies}) > 1:
            raise Fault(f"{name}: its rows' bodies are refused with different answers")

        def make():
            content = []
            for media in (JSON, FORM):
                schemas = sorted(body.schema for body in bodies if media in body.media_types)
                if not schemas:
                    continue
                refs = [_ref("schemas", schema) for schema in schemas]
                schema = refs[0] if len(refs) == 1 else yt.mapping([("oneOf", yt.sequence(refs))])
                content.append((media, yt.mapping([("schema", schema)])))
            return yt.mapping(
                [
                    ("required", yaml.ScalarNode("tag:yaml.org,2002:bool", "true")),
                    ("content", yt.mapping(content)),
                ]
            )

        return self._shared(("body", tuple(bodies)), routes.camel(name) + "RequestBody", make)

    def responses(self, name, rows, prose):
        """The prose's answers with those the table gives, by status code."""
        given = []
        if rows[0].scope == "Bearer":
            given.append(UNAUTHORIZED)
        bodies = [BODIES[row.body] for row in rows if BODIES[row.body]]
        if bodies:
            given += [(BAD_BODY, bodies[0].refusal), TOO_LARGE]
        own = prose.get("responses")
        codes = [] if own is None else list(_pairs(own))
        clash = [code for code, _ in given if code in codes]
        if clash:
            raise Fault(f"{name}: the prose gives {', '.join(clash)}, which the table gives")
        if not given and own is not None:
            self.names.setdefault(id(own), routes.camel(name) + "Responses")
            return own

        def make():
            pairs = [] if own is None else [(key, value) for key, value in own.value]
            pairs += [
                (yt.text(code, style='"'), _ref("responses", answer)) for code, answer in given
            ]
            return yt.mapping(sorted(pairs, key=lambda pair: pair[0].value))

        own_name = self.names.get(id(own), routes.camel(name) + "Responses")
        return self._shared(("responses", id(own), tuple(given)), own_name, make)

    def path_parameters(self, path, rows):
        """The path item's parameters: a reference per placeholder, in template order."""
        ranges = any(routes.RANGE_TAIL in row.pattern for row in rows)
        out = []
        for number, placeholder in enumerate(re.findall(r"\{(\w+)\}", path)):
            component = placeholder[0].upper() + placeholder[1:]
            if ranges and placeholder == "param" and path.endswith("/{param}"):
                component = "ParamOrRange"
            got = self.parameters.get(component, {})
            if (got.get("name"), got.get("in")) != (placeholder, "path"):
                raise Fault(
                    f"{path}: no path parameter {placeholder} in components.parameters."
                    f"{component}"
                )
            out.append(_ref("parameters", component))
        return out

    def operation(self, name, rows, path, paths):
        prose = _pairs(self.operations[name]) if self.operations[name].value else {}
        unknown = [f for f in prose if f not in PROSE_FIELDS and not f.startswith("x-")]
        if unknown:
            raise Fault(
                f"{name}: the prose holds {', '.join(unknown)}, which the table gives "
                "or no operation has"
            )
        if len({row.scope for row in rows}) > 1:
            raise Fault(f"{name}: its rows differ in the bearer check")
        kind = routes.kind_of(path)
        tag = prose.get("tag")
        if (kind is None) == (tag is None):
            raise Fault(
                f"{name}: a tag in the prose exactly when the path names no connection " f"({path})"
            )
        pairs = [
            ("tags", yt.sequence([yt.text(kind or tag.value)])),
            ("operationId", yt.text(routes.camel(name) + (kind if len(paths) > 1 else ""))),
        ]
        summary = prose.get("summary")
        if isinstance(summary, yaml.MappingNode):
            by_kind = _pairs(summary)
            if set(by_kind) != {routes.kind_of(p) for p in paths}:
                raise Fault(f"{name}: a summary by kind names other kinds than its paths'")
            summary = by_kind[kind]
        for field, node in (
            ("summary", summary),
            ("description", prose.get("description")),
            ("parameters", prose.get("parameters")),
        ):
            if node is not None:
                self.names.setdefault(id(node), routes.camel(name) + field.capitalize())
                pairs.append((field, node))
        if rows[0].scope != "Bearer":
            pairs.append(("security", yt.sequence([], flow=True)))
        body = self.request_body(name, rows)
        if body is not None:
            pairs.append(("requestBody", body))
        pairs.append(("responses", self.responses(name, rows, prose)))
        for field, node in prose.items():
            if field.startswith("x-"):
                self.names.setdefault(id(node), routes.camel(f"{name}_{field[2:]}"))
                pairs.append((field, node))
        return yt.mapping(pairs)

    def paths(self):
        """The paths node: each path item made where the prose first names one of its
        operations."""
        items = {}
        for name, rows in match_prose(group_rows(self.rows), self.operations):
            paths = routes.document_paths(rows[0])
            for path in paths:
                if path not in items:
                    parameters = self.path_parameters(path, rows)
                    items[path] = [("parameters", yt.sequence(parameters))] if parameters else []
                items[path].append((rows[0].method, self.operation(name, rows, path, paths)))
        return yt.mapping((path, yt.mapping(pairs)) for path, pairs in items.items())

    def document(self):
        """The document's text."""
        paths = self.paths()
        writer = yt.Writer(self.names)
        writer.count(paths)
        lines = ["paths:"]
        for number, (key, item) in enumerate(paths.value):
            head, below = writer.value(item, 4)
            lines += ([""] if number else []) + [f"  {key.value}:{head}"] + below
        head, tail = self._sections()
        text = HEADER + head + "\n".join(lines) + "\n\n" + tail
        self._check(text, paths, writer)
        return text

    def _sections(self):
        """The prose's text before and after its operations, without the prose's own heading
        (the comments above its first key)."""
        lines = self.prose_text.splitlines(keepends=True)
        keys = [n for n, line in enumerate(lines) if re.match(r"[A-Za-z_][\w-]*:", line)]
        at = next(n for n in keys if lines[n].startswith("operations:"))
        after = next((n for n in keys if n > at), len(lines))
        while after > at + 1 and lines[after - 1].startswith("#"):
            after -= 1
        head = "".join(lines[keys[0] : at]).rstrip("\n") + "\n"
        return head, "".join(lines[after:])

    def _check(self, text, paths, writer):
        """The written text reads back as the prose with its operations as paths."""
        anchors = re.findall(r"(?:^|[:\-] )&(\w+)", text, re.MULTILINE)
        twice = sorted({a for a in anchors if anchors.count(a) > 1})
        if twice:
            raise Fault(f"anchors written twice: {', '.join(twice)}")
        pairs = [
            (yt.text("paths"), paths) if key.value == "operations" else (key, value)
            for key, value in self.root.value
        ]
        want = yt.construct(yt.mapping(pairs))
        if yaml.safe_load(text) != want:
            raise Fault("the written document does not read back as the prose and the table")


def generate(routes_text, prose_text):
    return Generator(routes.parse_table(routes_text), prose_text).document()


def _read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--check",
        action="store_true",
        help="write nothing; fail when the document is not what would be written",
    )
    parser.add_argument(
        "files",
        nargs="*",
        metavar="FILE",
        help="routes.def, prose.yaml and openapi.yaml (default: this tree's)",
    )
    args = parser.parse_args(argv)
    if len(args.files) not in (0, 3):
        parser.error("give all three files or none")
    table, prose, document = args.files or DEFAULT_PATHS
    try:
        text = generate(_read(table), _read(prose))
    except (Fault, ValueError, yaml.YAMLError) as e:
        print(f"generate.py: {e}", file=sys.stderr)
        return 2
    old = _read(document) if os.path.exists(document) else ""
    if args.check:
        if old == text:
            return 0
        sys.stdout.writelines(
            difflib.unified_diff(
                old.splitlines(keepends=True), text.splitlines(keepends=True), document, "generated"
            )
        )
        print(
            f"{document} is not what tools/apidoc-check/generate.py writes from {table} and "
            f"{prose}: edit those and run it",
            file=sys.stderr,
        )
        return 1
    if old != text:
        with open(document, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
