#!/usr/bin/env python3
"""The API document served at GET /api against the server's route table.

Usage: check_routes.py <openapi.yaml> <routes.def>

Every row of routes.def has its method on each of its paths in the document (as the document
writes them, see routes.py), and the document has no path or operation that no row serves. The
rows it leaves out are named in routes.NOT_IN_DOCUMENT (none). Each documented operation takes
the request bodies that its rows' body rules read (a range row and the single-parameter row of the
same shape share one operation), and lies behind the bearer token exactly when its rows do.
"""

import dataclasses
import sys
import unittest

import apidoc
import routes

DOC_PATH = ROUTES_PATH = None

JSON = "application/json"
FORM = "application/x-www-form-urlencoded"

# The request body the document gives for each of the table's body rules: (schema, media types).
# A range of words is read from JSON only: a form body never gives a list.
BODIES = {
    "NO_BODY": None,
    "WORD_BODY": ("WriteParamBody", [JSON, FORM]),
    "FLAG_BODY": ("WriteParamBitBody", [JSON, FORM]),
    "WORDS_BODY": ("WriteParamRangeBody", [JSON]),
    "TEXT_BODY": ("WriteStringBody", [JSON, FORM]),
    "CFG_BODY": ("Cfg", [JSON]),
    "MESSAGE_BODY": ("GeneralMessageBody", [JSON]),
}


def _names(schema):
    """The schema names a media type takes: its reference, or those of its "oneOf"."""
    refs = [schema] if "$ref" in schema else schema.get("oneOf", [])
    return sorted(r.get("$ref", "?").rsplit("/", 1)[-1] for r in refs)


def request_body(op):
    """{media type: [schema names]} of an operation's request body, None without one."""
    body = op.get("requestBody")
    if body is None:
        return None
    return {media: _names(m.get("schema", {})) for media, m in body.get("content", {}).items()}


def expected_body(rows):
    """The request body of an operation that serves these rows, from their body rules; None when
    none of them reads one."""
    out = {}
    for row in rows:
        if BODIES[row.body] is not None:
            schema, media_types = BODIES[row.body]
            for media in media_types:
                out.setdefault(media, []).append(schema)
    return {media: sorted(names) for media, names in out.items()} or None


def security_of(rows):
    """The "security" an operation states for its rows: none (the document's token) inside the
    bearer scope, an empty list at top level."""
    return None if all(row.scope == "Bearer" for row in rows) else []


def problems(rows, doc):
    """Every disagreement between the table and the document, one line each."""
    out = []
    paths = doc["paths"]
    served = {}
    for row in routes.documented(rows):
        if row.body not in BODIES:
            out.append(f"{row}: body rules {row.body} have no request body in BODIES")
            continue
        for path in routes.document_paths(row):
            served.setdefault((path, row.method), []).append(row)
            if paths.get(path, {}).get(row.method) is None:
                out.append(f"{row}: the document has no {row.method.upper()} {path}")
    for (path, method), by in served.items():
        op = paths.get(path, {}).get(method)
        if op is None:
            continue
        names = " and ".join(str(row) for row in by)
        if request_body(op) != expected_body(by):
            out.append(f"{names}: {method.upper()} {path} takes {request_body(op)}, "
                       f"the table reads {expected_body(by)}")
        if op.get("security") != security_of(by):
            scopes = ", ".join(row.scope for row in by)
            out.append(f"{names}: {method.upper()} {path} and the table differ in the bearer "
                       f"check (scope {scopes}, operation security {op.get('security')})")
    for path, item in paths.items():
        methods = [m for m in item if m in apidoc.METHODS]
        if not methods:
            out.append(f"the document's {path} has no operation")
        out += [f"no row serves the document's {m.upper()} {path}" for m in methods
                if (path, m) not in served]
    names = {row.name for row in rows}
    out += [f"routes.NOT_IN_DOCUMENT names {name}, which the table does not have"
            for name in routes.NOT_IN_DOCUMENT if name not in names]
    # Preflights are answered by the cross-origin layer in front of the table, on every path.
    out += [f"{row}: OPTIONS never reaches the table" for row in rows if row.method == "options"]
    return out


class RoutesAgainstDocument(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rows = routes.read_table(ROUTES_PATH)
        _, cls.doc = apidoc.load(DOC_PATH)

    def test_document_and_table_agree(self):
        found = problems(self.rows, self.doc)
        if found:
            self.fail("\n".join(found))

    def test_faults_are_reported_with_row_and_path(self):
        n, s = "/net/{netCentralUnit}", "/serial/{serialPort}"
        param = "/units/{vaduAddr}/{memType}/param/{param}"
        ranges = "/units/{vaduAddr}/{memType}/param/{paramRange}"
        row = {r.name: r for r in self.rows}
        single_and_range = f"{row['put_module_param_range']} and {row['put_module_param']}"

        def drop(doc, path, method):
            del doc["paths"][path][method]

        def rename(doc, old, new):
            doc["paths"] = {new if p == old else p: v for p, v in doc["paths"].items()}

        def form_on_cfg(doc):
            content = doc["paths"][n + "/central/cfg"]["post"]["requestBody"]["content"]
            content[FORM] = content[JSON]

        def single_only(doc):
            content = doc["paths"][n + param]["put"]["requestBody"]["content"]
            content[JSON] = {"schema": {"$ref": "#/components/schemas/WriteParamBody"}}

        def form_on_range(doc):
            content = doc["paths"][s + param]["put"]["requestBody"]["content"]
            content[FORM] = content[JSON]

        cases = [
            (lambda d: drop(d, s + param, "get"),
             [f"{row['get_module_param_range']}: the document has no GET {s}{param}",
              f"{row['get_module_param']}: the document has no GET {s}{param}"]),
            (lambda d: d["paths"]["/serial"].update(post={"responses": {}}),
             ["no row serves the document's POST /serial"]),
            (lambda d: d["paths"][n].update(options={"responses": {}}),
             [f"no row serves the document's OPTIONS {n}"]),
            (lambda d: d["paths"].update({"/openapi": {"get": {"responses": {}}}}),
             ["no row serves the document's GET /openapi"]),
            # The range twin of a single-parameter path, as the document once had it.
            (lambda d: d["paths"].update({n + ranges: d["paths"][n + param]}),
             [f"no row serves the document's GET {n}{ranges}",
              f"no row serves the document's PUT {n}{ranges}"]),
            (lambda d: rename(d, n + param, n + ranges),
             [f"{row['get_module_param_range']}: the document has no GET {n}{param}",
              f"{row['get_module_param']}: the document has no GET {n}{param}",
              f"{row['put_module_param_range']}: the document has no PUT {n}{param}",
              f"{row['put_module_param']}: the document has no PUT {n}{param}",
              f"no row serves the document's GET {n}{ranges}",
              f"no row serves the document's PUT {n}{ranges}"]),
            (form_on_cfg,
             [f"{row['post_central_cfg']}: POST {n}/central/cfg takes "
              f"{{'{JSON}': ['Cfg'], '{FORM}': ['Cfg']}}, the table reads {{'{JSON}': ['Cfg']}}"]),
            (single_only,
             [f"{single_and_range}: PUT {n}{param} takes {{'{JSON}': ['WriteParamBody'], "
              f"'{FORM}': ['WriteParamBody']}}, the table reads {{'{JSON}': ['WriteParamBody', "
              f"'WriteParamRangeBody'], '{FORM}': ['WriteParamBody']}}"]),
            (form_on_range,
             [f"{single_and_range}: PUT {s}{param} takes {{'{JSON}': ['WriteParamBody', "
              f"'WriteParamRangeBody'], '{FORM}': ['WriteParamBody', 'WriteParamRangeBody']}}, "
              f"the table reads {{'{JSON}': ['WriteParamBody', 'WriteParamRangeBody'], "
              f"'{FORM}': ['WriteParamBody']}}"]),
            (lambda d: d["paths"][n + "/bus-status"]["get"].update(security=[]),
             [f"{row['get_bus_status']}: GET {n}/bus-status and the table differ in the bearer "
              "check (scope Bearer, operation security [])"]),
            (lambda d: d["paths"][s + "/agent"]["get"].pop("security"),
             [f"{row['get_ws']}: GET {s}/agent and the table differ in the bearer check "
              "(scope TopLevel, operation security None)"]),
        ]
        for mutate, want in cases:
            doc = apidoc.detached(self.doc)
            mutate(doc)
            with self.subTest(want=want[0]):
                self.assertEqual(problems(self.rows, doc), want)

    def test_table_faults_are_reported(self):
        central = next(r for r in self.rows if r.name == "get_central_unit")
        open_central = dataclasses.replace(central, scope="TopLevel")
        options = dataclasses.replace(central, number=len(self.rows), method="options")
        n = "/net/{netCentralUnit}/central"
        cases = [
            ([r for r in self.rows if r.name != "get_ws"],
             ["no row serves the document's GET /net/{netCentralUnit}/agent",
              "no row serves the document's GET /serial/{serialPort}/agent"]),
            ([open_central if r is central else r for r in self.rows],
             [f"{open_central}: GET {n} and the table differ in the bearer check (scope "
              "TopLevel, operation security None)",
              f"{open_central}: GET /serial/{{serialPort}}/central and the table differ in the "
              "bearer check (scope TopLevel, operation security None)"]),
            (self.rows + [options],
             [f"{options}: the document has no OPTIONS {n}",
              f"{options}: the document has no OPTIONS /serial/{{serialPort}}/central",
              f"{options}: OPTIONS never reaches the table"]),
        ]
        for rows, want in cases:
            with self.subTest(want=want[0]):
                self.assertEqual(problems(rows, self.doc), want)

    def test_a_table_that_cannot_be_read_is_refused(self):
        row = 'VADU_ROUTE(GetApi, get, "/api", get_api, NO_BODY, Bearer)\n'
        self.assertEqual([r.name for r in routes.parse_table("// VADU_ROUTE(a, b)\n" + row)], ["get_api"])
        for text in (row + "#if 0\n" + row + "#endif\n",
                     row + 'VADU_ROUTE(GetApi, get, "/api", get_api, NO_BODY)\n',
                     row + 'ROUTE_ALIAS(GetApi2, GetApi)\n',
                     "// no rows\n"):
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    routes.parse_table(text)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    DOC_PATH, ROUTES_PATH = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=1)
