#!/usr/bin/env python3
"""The API document served at GET /api against the route table it is written from.

Usage: check_routes.py <openapi.yaml> <routes.def> <prose.yaml>

The document is exactly what generate.py writes from the route table and the prose (edit those
and run it; a hand edit of the document fails here). The other cases hold the generator to the
table: what each row's method, paths, scope and body rules make of its operations, and the
tables and prose that make no document.
"""

import dataclasses
import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

import yaml

import generate
import routes
import yaml_text

DOC_PATH = ROUTES_PATH = PROSE_PATH = None

N, S = "/net/{netCentralUnit}", "/serial/{serialPort}"
PARAM = "/units/{vaduAddr}/{memType}/param/{param}"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class DocumentIsGenerated(unittest.TestCase):
    def test_the_document_is_what_the_generator_writes(self):
        with tempfile.TemporaryDirectory() as tmp:
            written = os.path.join(tmp, "openapi.yaml")
            self.assertEqual(generate.main([ROUTES_PATH, PROSE_PATH, written]), 0)
            if read(written) != read(DOC_PATH):
                self.fail(
                    f"{DOC_PATH} is not what generate.py writes: run "
                    "tools/apidoc-check/generate.py and commit the document"
                )

    def test_a_hand_edit_is_reported(self):
        text = read(DOC_PATH)
        edits = [
            text.replace("summary: Read VADU bus status", "summary: Read the bus status"),
            text.replace('"409":\n', '"408":\n', 1),
            text + "\n",
        ]
        with tempfile.TemporaryDirectory() as tmp:
            document = os.path.join(tmp, "openapi.yaml")
            for edited in edits:
                self.assertNotEqual(edited, text)
                with open(document, "w", encoding="utf-8") as f:
                    f.write(edited)
                with self.subTest(edit=edits.index(edited)):
                    said, diff = io.StringIO(), io.StringIO()
                    with redirect_stdout(diff), redirect_stderr(said):
                        code = generate.main(["--check", ROUTES_PATH, PROSE_PATH, document])
                    self.assertEqual(code, 1)
                    self.assertIn("edit those and run it", said.getvalue())
                    self.assertTrue(diff.getvalue().startswith("--- "))
                    self.assertEqual(read(document), edited)


class GeneratorFollowsTheTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rows = routes.read_table(ROUTES_PATH)
        cls.prose = read(PROSE_PATH)

    def row(self, name):
        return next(r for r in self.rows if r.name == name)

    def document(self, rows=None, prose=None):
        text = generate.Generator(
            self.rows if rows is None else rows, self.prose if prose is None else prose
        ).document()
        return yaml.safe_load(text)

    def replaced(self, name, **changes):
        return [dataclasses.replace(r, **changes) if r.name == name else r for r in self.rows]

    def test_each_row_has_its_method_on_the_paths_of_its_kinds(self):
        doc = self.document()
        served = set()
        for row in self.rows:
            for path in routes.document_paths(row):
                self.assertIn(row.method, doc["paths"][path], f"{row}: {path}")
                served.add((path, row.method))
        written = {
            (path, method)
            for path, item in doc["paths"].items()
            for method in item
            if method != "parameters"
        }
        self.assertEqual(written, served)
        self.assertEqual(
            routes.document_paths(self.row("get_central_param_range")),
            [N + "/central/{memType}/param/{param}"],
        )
        self.assertEqual(
            routes.document_paths(self.row("get_module_param_range")), [N + PARAM, S + PARAM]
        )
        self.assertEqual(routes.document_paths(self.row("get_api")), ["/api"])

    def test_the_scope_gives_the_token(self):
        ports = self.document()["paths"]["/serial"]["get"]
        self.assertNotIn("security", ports)
        self.assertEqual(ports["responses"]["401"], {"$ref": "#/components/responses/Unauthorized"})
        opened = self.document(self.replaced("get_available_serial_ports", scope="TopLevel"))
        ports = opened["paths"]["/serial"]["get"]
        self.assertEqual(ports["security"], [])
        self.assertNotIn("401", ports["responses"])
        self.assertEqual(list(ports["responses"]), ["200", "500"])

    def test_the_body_rules_give_the_request_body_and_its_refusals(self):
        doc = self.document(self.replaced("get_bus_status", body="CFG_BODY"))
        status = doc["paths"][N + "/bus-status"]["get"]
        self.assertEqual(
            status["requestBody"],
            {
                "required": True,
                "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Cfg"}}},
            },
        )
        self.assertEqual(
            list(status["responses"]),
            ["200", "400", "401", "404", "409", "413", "500", "502", "504"],
        )
        self.assertEqual(status["responses"]["400"], {"$ref": "#/components/responses/BadCfg"})
        put = self.document()["paths"][S + PARAM]["put"]
        self.assertEqual(
            put["requestBody"]["content"],
            {
                "application/json": {
                    "schema": {
                        "oneOf": [
                            {"$ref": "#/components/schemas/WriteParamBody"},
                            {"$ref": "#/components/schemas/WriteParamRangeBody"},
                        ]
                    }
                },
                "application/x-www-form-urlencoded": {
                    "schema": {"$ref": "#/components/schemas/WriteParamBody"}
                },
            },
        )
        self.assertEqual(put["responses"]["400"], {"$ref": "#/components/responses/BadBody"})

    def test_a_range_row_widens_its_single_rows_operation(self):
        rows = [r for r in self.rows if r.name != "put_module_param_range"]
        doc = self.document(rows)
        item = doc["paths"][S + PARAM]
        self.assertEqual(
            item["put"]["requestBody"]["content"]["application/json"],
            {"schema": {"$ref": "#/components/schemas/WriteParamBody"}},
        )
        # The path's {param} still takes a range: the GET's range row is there.
        self.assertEqual(item["parameters"][-1], {"$ref": "#/components/parameters/ParamOrRange"})
        rows = [r for r in rows if r.name != "get_module_param_range"]
        item = self.document(rows)["paths"][S + PARAM]
        self.assertEqual(item["parameters"][-1], {"$ref": "#/components/parameters/Param"})

    def test_serial_twins_share_their_prose_by_alias(self):
        text = generate.Generator(self.rows, self.prose).document()
        doc = yaml.safe_load(text)
        for field in ("summary", "description", "requestBody", "responses"):
            self.assertIs(
                doc["paths"][S + PARAM]["put"][field], doc["paths"][N + PARAM]["put"][field], field
            )
        self.assertEqual(doc["paths"][S]["delete"]["operationId"], "disconnectSerial")
        self.assertEqual(doc["paths"][S]["delete"]["summary"], "Disconnect from serial VADU bus")
        self.assertEqual(doc["paths"][N]["delete"]["summary"], "Disconnect from VADU central unit")

    def test_tables_and_prose_that_make_no_document(self):
        api = self.row("get_api")
        options = dataclasses.replace(api, number=len(self.rows), method="options")
        extra = dataclasses.replace(
            api, number=len(self.rows), name="get_version", pattern="/version"
        )
        ops = "operations:\n"
        cases = [
            ("OPTIONS never reaches the table", self.rows + [options], None),
            ("have no request body in BODIES", self.replaced("get_api", body="YAML_BODY"), None),
            ("the prose names 0 of them", self.rows + [extra], None),
            (
                "the prose has routes that the table does not: get_bus_status",
                [r for r in self.rows if r.name != "get_bus_status"],
                None,
            ),
            (
                "the prose names 2 of them",
                None,
                self.prose.replace(ops, ops + "  get_module_param_range:\n    summary: x\n", 1),
            ),
            (
                "which the table gives",
                None,
                self.prose.replace(
                    '      "204":\n', '      "401":\n        description: x\n      "204":\n', 1
                ),
            ),
            (
                "requestBody, which the table gives",
                None,
                self.prose.replace(
                    "  get_bus_status:\n", "  get_bus_status:\n    requestBody: {}\n", 1
                ),
            ),
            (
                "a summary by kind names other kinds",
                None,
                self.prose.replace("      Serial: Disconnect", "      Usb: Disconnect", 1),
            ),
            (
                "a tag in the prose exactly when",
                None,
                self.prose.replace("    tag: Server\n", "", 1),
            ),
            (
                "a tag in the prose exactly when",
                None,
                self.prose.replace("  get_bus_status:\n", "  get_bus_status:\n    tag: Net\n", 1),
            ),
            (
                "its rows differ in the bearer check",
                self.replaced("get_central_param_range", scope="TopLevel"),
                None,
            ),
        ]
        for want, rows, prose in cases:
            with self.subTest(want=want):
                if prose is not None:
                    self.assertNotEqual(prose, self.prose)
                with self.assertRaises(generate.Fault) as caught:
                    self.document(rows, prose)
                self.assertIn(want, str(caught.exception))

    def test_a_table_that_cannot_be_read_is_refused(self):
        row = 'VADU_ROUTE(GetApi, get, "/api", get_api, NO_BODY, Bearer)\n'
        self.assertEqual(
            [r.name for r in routes.parse_table("// VADU_ROUTE(a, b)\n" + row)], ["get_api"]
        )
        for text in (
            row + "#if 0\n" + row + "#endif\n",
            row + 'VADU_ROUTE(GetApi, get, "/api", get_api, NO_BODY)\n',
            row + "ROUTE_ALIAS(GetApi2, GetApi)\n",
            "// no rows\n",
        ):
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    routes.parse_table(text)


class WriterKeepsTheText(unittest.TestCase):
    """The writer's text reads back as the nodes it wrote."""

    def test_round_trip(self):
        source = (
            "a: plain text\n"
            'b: "quoted: #/x"\n'
            "c: 'single ''quoted'''\n"
            "d: >\n  " + " ".join(["word"] * 40) + "\n\n  second paragraph\n"
            "e: >-\n  no line feed at the end\n"
            "f: [1, 2, 3]\n"
            "g:\n  - x: 1\n    y: 2\n  - plain\n"
            "h: &shared\n  k: v\n"
            "i: *shared\n"
            "j: []\n"
            "k: true\n"
            'l: "two\\nlines"\n'
        )
        node, names = yaml_text.compose(source)
        writer = yaml_text.Writer(names)
        writer.count(node)
        text = "\n".join(writer.block(node, 0)) + "\n"
        self.assertEqual(yaml.safe_load(text), yaml.safe_load(source))
        self.assertIn("h: &shared\n", text)
        self.assertIn("i: *shared\n", text)
        self.assertIn('b: "quoted: #/x"\n', text)
        self.assertTrue(all(len(line) <= yaml_text.WIDTH for line in text.splitlines()))

    def test_merge_keys_are_written_out(self):
        node, names = yaml_text.compose("a: &m\n  x: 1\n  y: 2\nb:\n  <<: *m\n  y: 3\n")
        yaml_text.expand_merges(node)
        writer = yaml_text.Writer(names)
        writer.count(node)
        text = "\n".join(writer.block(node, 0)) + "\n"
        self.assertEqual(text, "a:\n  x: 1\n  y: 2\nb:\n  x: 1\n  y: 3\n")

    def test_texts_that_cannot_be_folded_are_refused(self):
        for value in (
            "  leading\n",
            "double  space\n",
            "trailing \n",
            "\nfirst empty\n",
            "two\n\n\n",
        ):
            with self.subTest(value=value):
                node = yaml_text.mapping([("a", yaml_text.text(value, style=">"))])
                writer = yaml_text.Writer({})
                writer.count(node)
                with self.assertRaises(ValueError):
                    writer.block(node, 0)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    DOC_PATH, ROUTES_PATH, PROSE_PATH = sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=1)
