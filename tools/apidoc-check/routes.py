"""The server's route table (routes.def) and the paths of the API document that serve it.

The table writes each route once, with the server's own placeholders; the document writes a
route of both connection kinds once per kind, and names the path values in camelCase.
"""

import re
from dataclasses import dataclass

# A row: VADU_ROUTE(enumerator, method, "pattern", handler, body rules, scope).
_ROW = re.compile(
    r'VADU_ROUTE\(\s*(\w+)\s*,\s*(\w+)\s*,\s*"([^"\\]*)"\s*,'
    r"\s*(\w+)\s*,\s*(\w+)\s*,\s*(\w+)\s*\)"
)
# A string literal (kept) or a line comment (dropped).
_STRING_OR_COMMENT = re.compile(r'"(?:[^"\\\n]|\\.)*"|//[^\n]*')

# The connection part of a pattern, and the path prefixes the document writes for it.
FAMILIES = {
    "/{connection_type}/{handle_str}": ("/net/{netCentralUnit}", "/serial/{serialPort}"),
    "/net/{socket_addr}": ("/net/{netCentralUnit}",),
}

# The connection kind (the operation's tag) of each prefix.
KINDS = {"/net/{netCentralUnit}": "Net", "/serial/{serialPort}": "Serial"}

# A range row ("{param_range:.+-.+}") shares its template with the single-parameter row of the
# same shape, which the server tries after it: the document writes both as one path whose
# "{param}" takes a parameter or a range.
RANGE_TAIL = "{param_range:.+-.+}"


@dataclass(frozen=True)
class Row:
    number: int
    method: str  # as the document's operation keys: "get", "delete", ...
    pattern: str
    name: str  # the resource name, the handler's
    body: str  # the body rules, e.g. "WORD_BODY"
    scope: str  # "TopLevel" or "Bearer"

    def __str__(self):
        return f"row {self.number} {self.name} ({self.method.upper()} {self.pattern})"


def parse_table(text):
    """The rows in table order. Anything but rows and comments is refused, so that no row of the
    compiled table can be missed."""
    code = _STRING_OR_COMMENT.sub(lambda m: m[0] if m[0].startswith('"') else "", text)
    rows = []
    for number, m in enumerate(_ROW.finditer(code)):
        enumerator, verb, pattern, handler, body, scope = m.groups()
        # Beast's verbs are the lower-case method names; delete_ keeps clear of the keyword.
        rows.append(Row(number, verb.rstrip("_"), pattern, handler, body, scope))
    rest = _ROW.sub("", code).strip()
    if rest:
        raise ValueError(f"routes.def holds something that is not a row: {rest[:120]!r}")
    if not rows:
        raise ValueError("routes.def holds no row")
    return rows


def read_table(path):
    with open(path, encoding="utf-8") as f:
        return parse_table(f.read())


def camel(name):
    """A name in camelCase: "vadu_addr" as "vaduAddr"."""
    return re.sub(r"_(\w)", lambda m: m[1].upper(), name)


def document_paths(row):
    """The document's paths of a row: one per connection kind it serves, placeholders renamed
    ("{vadu_addr}" as "{vaduAddr}", "{param_range}" as "{paramRange}", a range row's
    "{param_range:.+-.+}" as "{param}")."""
    prefixes, rest = ("",), row.pattern
    for part, written in FAMILIES.items():
        if row.pattern == part or row.pattern.startswith(part + "/"):
            prefixes, rest = written, row.pattern[len(part) :]
    rest = rest.replace(RANGE_TAIL, "{param}")
    rest = re.sub(r"\{(\w+)(?::[^{}]*)?\}", lambda m: "{" + camel(m[1]) + "}", rest)
    return [prefix + rest for prefix in prefixes]


def kind_of(path):
    """The connection kind of a document path, "Net" or "Serial"; None outside a connection."""
    for prefix, kind in KINDS.items():
        if path == prefix or path.startswith(prefix + "/"):
            return kind
    return None
