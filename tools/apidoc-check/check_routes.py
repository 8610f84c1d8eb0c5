#!/usr/bin/env python3
"""The API document served at GET /api against the server's route table.

Usage: check_routes.py <openapi.yaml> <routes.def>

Every row of routes.def has its method on each of its paths in the document (as the document
writes them, see routes.py), and the document has no path or operation that no row serves. The
rows it leaves out are named in routes.NOT_IN_DOCUMENT. Each documented operation takes the
request body that its row's body rules read, and lies behind the bearer token like its row.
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
BODIES = {
    "NO_BODY": None,
    "WORD_BODY": ("WriteParamBody", [JSON, FORM]),
    "FLAG_BODY": ("WriteParamBitBody", [JSON, FORM]),
    "WORDS_BODY": ("WriteParamRangeBody", [JSON, FORM]),
    "TEXT_BODY": ("WriteStringBody", [JSON, FORM]),
    "CFG_BODY": ("Cfg", [JSON]),
    "MESSAGE_BODY": ("GeneralMessageBody", [JSON]),
}


def request_body(op):
    """(schema name, media types) of an operation's request body, None without one."""
    body = op.get("requestBody")
    if body is None:
        return None
    content = body.get("content", {})
    schemas = {media.get("schema", {}).get("$ref", "").rsplit("/", 1)[-1] for media in content.values()}
    return (schemas.pop() if len(schemas) == 1 else sorted(schemas), list(content))


def problems(rows, doc):
    """Every disagreement between the table and the document, one line each."""
    out = []
    paths = doc["paths"]
    served = {}
    for row in routes.documented(rows):
        for path in routes.document_paths(row):
            served[(path, row.method)] = row
            op = paths.get(path, {}).get(row.method)
            if op is None:
                out.append(f"{row}: the document has no {row.method.upper()} {path}")
                continue
            if row.body not in BODIES:
                out.append(f"{row}: body rules {row.body} have no request body in BODIES")
            elif request_body(op) != BODIES[row.body]:
                out.append(f"{row}: {row.method.upper()} {path} takes {request_body(op)}, "
                           f"the row reads {BODIES[row.body]}")
            if row.scope != "Bearer" or "security" in op:
                out.append(f"{row}: {row.method.upper()} {path} and its row differ in the bearer "
                           f"check (row scope {row.scope}, operation security {op.get('security')})")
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

        def drop(doc, path, method):
            del doc["paths"][path][method]

        def rename(doc, old, new):
            doc["paths"] = {new if p == old else p: v for p, v in doc["paths"].items()}

        def form_on_cfg(doc):
            content = doc["paths"][n + "/central/cfg"]["post"]["requestBody"]["content"]
            content[FORM] = content[JSON]

        row = {r.name: r for r in self.rows}
        cases = [
            (lambda d: drop(d, s + param, "get"),
             [f"{row['get_module_param']}: the document has no GET {s}{param}"]),
            (lambda d: d["paths"]["/serial"].update(post={"responses": {}}),
             ["no row serves the document's POST /serial"]),
            (lambda d: d["paths"][n].update(options={"responses": {}}),
             [f"no row serves the document's OPTIONS {n}"]),
            (lambda d: d["paths"].update({"/api": {"get": {"responses": {}}}}),
             ["no row serves the document's GET /api"]),
            (lambda d: rename(d, n + ranges, n + "/units/{vaduAddr}/{memType}/param/{range}"),
             [f"{row['get_module_param_range']}: the document has no GET {n}{ranges}",
              f"{row['put_module_param_range']}: the document has no PUT {n}{ranges}",
              f"no row serves the document's GET {n}/units/{{vaduAddr}}/{{memType}}/param/{{range}}",
              f"no row serves the document's PUT {n}/units/{{vaduAddr}}/{{memType}}/param/{{range}}"]),
            (form_on_cfg,
             [f"{row['post_central_cfg']}: POST {n}/central/cfg takes ('Cfg', ['{JSON}', '{FORM}']), "
              f"the row reads ('Cfg', ['{JSON}'])"]),
            (lambda d: d["paths"][n + "/bus-status"]["get"].update(security=[]),
             [f"{row['get_bus_status']}: GET {n}/bus-status and its row differ in the bearer check "
              "(row scope Bearer, operation security [])"]),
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
             ["routes.NOT_IN_DOCUMENT names get_ws, which the table does not have"]),
            ([open_central if r is central else r for r in self.rows],
             [f"{open_central}: GET {n} and its row differ in the bearer check (row scope TopLevel, "
              "operation security None)",
              f"{open_central}: GET /serial/{{serialPort}}/central and its row differ in the bearer "
              "check (row scope TopLevel, operation security None)"]),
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
