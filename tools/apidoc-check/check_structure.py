#!/usr/bin/env python3
"""Structural check of the API document served at GET /api.

Usage: check_structure.py <openapi.yaml> <routes.def>

The document's paths and methods are those of the server's route table (check_routes.py holds
them against each other); this check holds what the table cannot say: each route's summary,
response codes, success answer and description, the components, and the texts and twins that
the document keeps.
"""

import re
import sys
import unittest
from collections import namedtuple

import apidoc
import routes

DOC_PATH = ROUTES_PATH = None

ALL = ("200", "401", "404", "409", "502", "504")
NO_AUTH = ("200", "404", "409", "502", "504")  # the range operations
READ = "Read successful"
WRITTEN = "Write successful-ish, see response documentation"


# An operation: its summary (by tag where the connection kinds differ), its response codes, and
# its 200: summary, body schema and description.
op = namedtuple("op", "summary codes ok schema ok_description", defaults=(None, None))

# The operations of each route that the document describes, by resource name; their paths and
# methods are the route table's (routes.py).
CFG = op("Executes a cfg file (Supports SSE with progress)", ALL,
         "Execution successful-ish, see response documentation", "CfgResponse",
         "If using SSE: response object includes additional field: `progress`")
OPERATIONS = {
    "get_available_serial_ports": op("Get a list of all detected serial ports", ("200", "401"),
                                     "List of serial port names"),
    "disconnect": op({"Net": "Disconnect from VADU central unit",
                      "Serial": "Disconnect from serial VADU bus"},
                     ("200", "401", "502", "504"), "Successful"),
    "get_central_unit": op("Read central unit info", ALL, READ, "CentralUnitResponse"),
    "get_central_type_enquiry": op("Read type enquiry string from the VADU central unit", ALL,
                                   "Enquiry successful", "ReadStringResponse"),
    "get_module_type_enquiry": op("Read type enquiry string from a module", ALL,
                                  "Enquiry successful", "ReadStringResponse"),
    "scan_central_unit_vadu_addr": op("Check if a VADU address belongs to the central unit",
                                      ("200", "401", "404", "502", "504"), "Scan successful",
                                      "ReadParamBitResponse"),
    "get_bus_status": op("Read VADU bus status", ALL, "Status read successfully", "BusStatus"),
    "post_module_cfg": CFG,
    "post_central_cfg": CFG,
    "post_general_message": op("Send a raw VADU message", ALL, "Message sent successfully",
                               "GeneralMessageResponse"),
}
# The module and central-unit routes of one kind share their texts:
# kind: (read summary, read schema, write summary, write schema, response codes).
for kind, (read, read_schema, write, write_schema, codes) in {
        "param": ("Read a single parameter", "ReadParamResponse", "Write to a single parameter",
                  "WriteParamResponse", ALL),
        "param_bit": ("Read a single bit of a parameter", "ReadParamBitResponse",
                      "Write a single bit of a single parameter", "WriteParamBitResponse", ALL),
        "str": ("Read a string", "ReadStringResponse", "Write a string", "WriteStringResponse", ALL),
        "param_range": ("Read a range of parameters", "ReadParamRangeResponse",
                        "Write a range of parameters", "WriteParamRangeResponse", NO_AUTH)}.items():
    for unit in ("module", "central"):
        OPERATIONS[f"get_{unit}_{kind}"] = op(read, codes, READ, read_schema)
        OPERATIONS[f"put_{unit}_{kind}"] = op(write, codes, WRITTEN, write_schema)

# Operation descriptions, paragraph by paragraph.
CU = "in the connected VADU central unit in memory `memType`."
MOD = "in module with VADU address `vaduAddr` in memory `memType`."
NO_READ = "Central unit parameters cannot be read this way."
NO_WRITE = "Central unit parameters cannot be written this way."
BITS = ("Bits are numbered 0-15, where 0 is the least significant bit, and 15 is the most "
        "significant bit. `0x8000` therefore is bit 15.")
STOP = ("Will stop reading when encountering NULL character `0x00`. The string is stored in the "
        "{} using Windows-1252 (aka \"ANSI\") encoding.")
STRING_WRITE = [
    "Will fill remaining part of `paramRange` with NULL character `0x00`.",
    "If the string is too long to fit, it will be truncated. For example, if the string is won't "
    "fit in 16 parameters, only the first 31 chars will be stored to fit the final NUL char.",
    "The string will be encoded using Windows-1252 (aka \"ANSI\"). Not all Unicode codepoints are "
    "supported in that encoding, so any codepoints that can't be encoded will be encoded as '?' "
    "instead."]
SAME_LENGTH = ("The given list of parameters needs to be the same length as the length of the "
               "parameter range. So, a range like, `0x100-0x110` needs 16 parameters.")
CFG_DATA = ("The cfg file has to be provided as a json object where the key `data` contains a "
            "string in cfg format.")
CFG_ORDER = ("Cfg format can contain writes to both RAM and EEPROM that will be executed. The "
             "writes will not be executed out of order.")
CFG_GO_ON = " An unsuccessful write will not stop the execution; the rest of the writes will still be attempted."


def text(*paragraphs):
    return "\n".join(paragraphs) + "\n"


def descriptions():
    """The operations' descriptions by resource name."""
    d = {
        "get_available_serial_ports": text(
            "Tries to list all the COM/TTY serial ports that are detected as connected to the "
            "computer. It will return a list of their names, to make it simple to connect to."),
        "disconnect": text(
            "Should be used when finished with the VADU bus to avoid dangling connections "
            "preventing other users or applications connecting to the VADU bus."),
        "get_central_unit": text(
            "Reads the device type and firmware version from the connected VADU central unit."),
        "get_central_type_enquiry": text(
            "Read type enquiry string from the VADU central unit. The type enquiry string "
            "contains the unit's article id and firmware version."),
        "get_module_type_enquiry": text(
            "Read type enquiry string from a module. The type enquiry string contains the "
            "module's article id and firmware version."),
        "scan_central_unit_vadu_addr": text(
            "Scans the given VADU address to determine whether it is the address of the "
            "connected central unit. Returns `true` if the address matches the central unit, "
            "`false` otherwise. This is useful for allowing communication with an older central "
            "unit with a non-standard vadu address."),
        "post_central_cfg": text("Writes the content of a cfg to the connected central unit.",
                                 CFG_DATA, CFG_ORDER + CFG_GO_ON),
        "post_module_cfg": text("Writes the content of a cfg to the specified modules.", CFG_DATA,
                                CFG_ORDER),
        "get_bus_status": text(
            "Read the current status of the VADU bus from the connected central unit."),
        "post_general_message": text(
            "Send a raw VADU message to the connected VADU bus. This cannot be used to "
            "communicate with the central unit. If `expect_reply` is true, the response `data` "
            "will contain the reply bytes if there was a reply, if no reply the response will be "
            "404. If `expect_reply` is false, `data` will be an empty array."),
    }
    for unit, where, tail_r, tail_w, stored in (("central", CU, [], [], "unit"),
                                                ("module", MOD, [NO_READ], [NO_WRITE], "module")):
        d[f"get_{unit}_param"] = text(f"Read a single parameter, `param`, {where}", *tail_r)
        d[f"put_{unit}_param"] = text(f"Write `data` to a single parameter, `param`, {where}",
                                      *tail_w)
        d[f"get_{unit}_param_bit"] = text(
            f"Read a single bit `bit` from a parameter, `param`, {where}", BITS, *tail_r)
        d[f"put_{unit}_param_bit"] = text(
            f"Write `data` to one bit, `bit`, of a single parameter, `param`, {where}", BITS,
            *tail_w)
        d[f"get_{unit}_str"] = text(f"Read a string from parameter range, `paramRange`, {where}",
                                    STOP.format(stored), *tail_r)
        d[f"put_{unit}_str"] = text(f"Write a string to parameter range, `paramRange`, {where}",
                                    *STRING_WRITE, *tail_w)
        d[f"get_{unit}_param_range"] = text(
            f"Read parameters from parameter range, `paramRange`, {where}", *tail_r)
        d[f"put_{unit}_param_range"] = text(
            f"Write parameters to a parameter range, `paramRange`, {where}", SAME_LENGTH, *tail_w)
    return d


ERROR_REFS = {"401": "Unauthorized", "404": "NotFound", "409": "Conflict", "502": "BadGateway",
              "504": "GatewayTimeout"}

SCHEMAS = [
    "Error", "BusShortedError", "SilentError", "VaduNetError", "InvalidReply", "FailedSending",
    "DoubleAddressing", "NetworkError", "CentralUnreachable", "UnknownCentralVaduAddr",
    "UnexpectedEmptySegment", "RelayTimeout", "UnsupportedModule",
    "WriteParamBody", "WriteParamBitBody", "WriteParamRangeBody", "WriteStringBody",
    "NetCentralUnit", "SerialPort", "VaduAddr", "MemType", "Param", "ParamHex", "ParamDec", "Bit",
    "BitHex", "BitDec", "ParamRange", "ParamRangeHex", "ParamRangeDec",
    "ReadParamResponse", "WriteParamResponse", "ReadParamBitResponse", "WriteParamBitResponse",
    "ReadParamRangeResponse", "WriteParamRangeResponse", "ReadStringResponse",
    "WriteStringResponse", "CentralUnitResponse", "BusStatus", "GeneralMessageBody",
    "GeneralMessageResponse", "Cfg", "CfgResponse"]

PARAMETERS = {  # component: (name, description or None)
    "NetCentralUnit": ("netCentralUnit", "The IP of the central unit central to connect to."),
    "SerialPort": ("serialPort", None),
    "VaduAddr": ("vaduAddr", None),
    "MemType": ("memType", None),
    "Param": ("param", "A VADU unit memory parameter in decimal or hexadecimal notation"),
    "Bit": ("bit", "A bit specifier (0-15, 0x8000 = bit 15), in decimal or hexadecimal notation"),
    "ParamRange": ("paramRange", None),
}

ERROR_TYPES = {
    "BusShortedError": "bus-shorted", "SilentError": "silent", "VaduNetError": "vadu-net-error",
    "InvalidReply": "invalid-reply", "FailedSending": "failed-sending",
    "DoubleAddressing": "double-addressing", "NetworkError": "network-error",
    "CentralUnreachable": "central-unreachable",
    "UnknownCentralVaduAddr": "unknown-central-vadu-addr",
    "UnexpectedEmptySegment": "unexpected-empty-segment", "RelayTimeout": "relay-timeout",
    "UnsupportedModule": "unsupported-module"}

PATTENS = {
    "NetCentralUnit": r"^(25[0-5]|2[0-4]\d|[01]\d?\d?)(\.25[0-5]|2[0-4]\d|[01]\d?\d?){3}(:(6553[0-5]|655[0-2]\d|65[0-4]\d\d|6[0-4]\d{3}|[0-5]?\d{4}|\d{1,4}))?$",
    "SerialPort": r"^([^:]+)(:([0-9]+))?$",
    "VaduAddr": r"^(0?\d|[1-5]\d|6[0-3]):(0?[1-9]|[1-5]\d|6[0-3])$",
    "ParamHex": r"^0[xX][0-3]?[0-9a-fA-F]{1,3}$",
    "BitHex": r"^0[xX][0-9a-fA-F]$",
    "ParamRangeHex": r"^0[xX][0-3]?[0-9a-fA-F]{1,3}-0[xX](4000|[0-3]?[0-9a-fA-F]){1,3}$",
    "ParamRangeDec": r"^(1638[0-3]|163[0-7]\d|16[0-2]\d\d|1[0-5]\d{3}|\d{1,4})-(1638[0-4]|163[0-7]\d|16[0-2]\d\d|1[0-5]\d{3}|\d{1,4})$",
}


def tag(path):
    """The tag of an operation: its connection kind, "Net" or "Serial"."""
    return path.split("/")[1].capitalize()


class ApiDocument(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text, cls.doc = apidoc.load(DOC_PATH)
        cls.rows = routes.documented(routes.read_table(ROUTES_PATH))

    def operations_of(self, row):
        """(path, operation) for each of the row's paths; a missing one fails (apidoc_routes
        tells which)."""
        out = []
        for path in routes.document_paths(row):
            got = self.doc["paths"].get(path, {}).get(row.method)
            self.assertIsNotNone(got, f"{row}: no {row.method.upper()} {path}")
            out.append((path, got))
        return out

    def operation(self, name):
        row = next(r for r in self.rows if r.name == name)
        return self.operations_of(row)[0][1]

    def test_top_level(self):
        d = self.doc
        self.assertEqual(list(d), ["openapi", "info", "servers", "paths", "components", "security"])
        self.assertEqual(d["openapi"], "3.0.0")
        self.assertEqual((d["info"]["title"], d["info"]["version"]), ("VADU Studio API", "0.1.0"))
        self.assertEqual(d["servers"], [{"url": "http://127.0.0.1:4545"}])
        self.assertEqual(d["security"], [{"authToken": []}])
        self.assertIn("# Apply authorization token security everywhere\nsecurity:", self.text)
        self.assertEqual(list(d["components"]), ["securitySchemes", "responses", "schemas", "parameters"])
        self.assertEqual(d["components"]["securitySchemes"], {"authToken": {
            "type": "http", "scheme": "bearer",
            "bearerFormat": "256 bit value, base64 encoded, given to server as cli command"}})

    def test_info_description_in_order(self):
        desc = self.doc["info"]["description"]
        self.assertTrue(desc.startswith("This is the VADU Studio API.<br/> <b>NOTE:</b>"))
        self.assertNotIn("\n", desc.rstrip("\n"))  # folded into one paragraph
        marks = ["(Supports SSE)", "`text/event-stream`", "`Accept: text/event-stream`",
                 "`Accept: */*`", "`application/json`", "`progress`", "`200`", "`progress: number`",
                 "`completed`", "no data", "`failed`", "`4xx`", "`5xx`"]
        at = [desc.find(m) for m in marks]
        self.assertNotIn(-1, at, list(zip(marks, at)))
        self.assertEqual(at, sorted(at))

    def test_every_documented_route_has_its_texts_here(self):
        names = [row.name for row in self.rows]
        self.assertEqual(sorted(set(names) - set(OPERATIONS)), [], "routes without texts here")
        self.assertEqual(sorted(set(OPERATIONS) - set(names)), [], "texts of no documented route")

    def test_operations_and_responses(self):
        methods = {}  # path: its methods in table order
        for row in self.rows:
            want = OPERATIONS[row.name]
            for path, got in self.operations_of(row):
                methods.setdefault(path, []).append(row.method)
                with self.subTest(path=path, method=row.method):
                    summary = want.summary
                    self.assertEqual(got["tags"], [tag(path)])
                    self.assertEqual(got["summary"],
                                     summary[tag(path)] if isinstance(summary, dict) else summary)
                    self.assertEqual(tuple(got["responses"]), want.codes)
                    ok = got["responses"]["200"]
                    self.assertEqual(ok["summary"], want.ok)
                    self.assertEqual(ok.get("description"), want.ok_description)
                    for code, name in ERROR_REFS.items():
                        if code in got["responses"]:
                            self.assertEqual(got["responses"][code],
                                             {"$ref": f"#/components/responses/{name}"})
                    if want.schema:
                        self.assertEqual(list(ok["content"]), ["application/json"])
                        self.assertEqual(ok["content"]["application/json"]["schema"],
                                         {"$ref": f"#/components/schemas/{want.schema}"})
        for path, want in methods.items():
            item = self.doc["paths"][path]
            self.assertEqual([m for m in item if m in apidoc.METHODS], want, path)

    def test_the_six_range_operations_have_no_401(self):
        without = [(p, m) for p, m, o in apidoc.operations(self.doc) if "401" not in o["responses"]]
        self.assertEqual(len(without), 6)
        self.assertTrue(all(p.endswith("/param/{paramRange}") for p, _ in without))

    def test_special_200s(self):
        ports = self.operation("get_available_serial_ports")["responses"]["200"]
        self.assertEqual(ports["content"]["application/json"]["schema"],
                         {"type": "array", "items": {"type": "string"}, "example": ["COM1", "COM3"]})
        scan = self.operation("scan_central_unit_vadu_addr")["responses"]["200"]
        self.assertEqual(scan["content"]["application/json"]["example"], {"data": False})
        self.assertNotIn("content", self.operation("disconnect")["responses"]["200"])

    def test_path_parameters_are_references_in_template_order(self):
        names = {k: v[0] for k, v in PARAMETERS.items()}
        by_name = {v: k for k, v in names.items()}
        for path, item in self.doc["paths"].items():
            with self.subTest(path=path):
                template = re.findall(r"\{(\w+)\}", path)
                want = [{"$ref": f"#/components/parameters/{by_name[t]}"} for t in template]
                self.assertEqual(item.get("parameters", []), want)

    def test_descriptions(self):
        want = descriptions()
        for row in self.rows:
            for path, got in self.operations_of(row):
                with self.subTest(path=path, method=row.method):
                    self.assertEqual(got.get("description"), want[row.name])

    def test_serial_operations_equal_their_net_twins(self):
        twins = 0
        for row in self.rows:
            ops = self.operations_of(row)
            if len(ops) < 2:
                continue
            (_, net), (path, serial) = ops
            with self.subTest(path=path, method=row.method):
                fields = ["description", "requestBody", "responses"]
                # The two disconnect operations name their own connection kind.
                if not isinstance(OPERATIONS[row.name].summary, dict):
                    fields.insert(0, "summary")
                for field in fields:
                    self.assertEqual(serial.get(field), net.get(field), field)
                    # Shared by alias, not merely equal.
                    if field in serial and not isinstance(serial[field], str):
                        self.assertIs(serial[field], net[field], field)
                twins += 1
        self.assertGreater(twins, 0)

    def test_anchors_and_aliases(self):
        anchors = set(re.findall(r"&(\w+)", self.text))
        aliases = re.findall(r":\s\*(\w+)", self.text)
        self.assertTrue(anchors)
        self.assertTrue(aliases)
        self.assertTrue(set(aliases) <= anchors)
        self.assertEqual(anchors - set(aliases), set(), "an anchor that nothing uses")

    def test_every_ref_resolves(self):
        refs = [(w, n["$ref"]) for w, n in apidoc.walk(self.doc) if "$ref" in n]
        self.assertGreater(len(refs), 100)
        for where, ref in refs:
            with self.subTest(where=where):
                apidoc.resolve(self.doc, ref)

    def test_components(self):
        comp = self.doc["components"]
        self.assertEqual(list(comp["schemas"]), SCHEMAS)
        self.assertEqual(list(comp["parameters"]), list(PARAMETERS))
        self.assertEqual(list(comp["responses"]),
                         ["Unauthorized", "NotFound", "Conflict", "BadGateway", "GatewayTimeout"])
        self.assertEqual(comp["responses"]["Unauthorized"],
                         {"description": "Authorization token missing or invalid"})
        for name, (pname, desc) in PARAMETERS.items():
            p = comp["parameters"][name]
            self.assertEqual((p["name"], p["in"], p["required"]), (pname, "path", True))
            self.assertEqual(p.get("description"), desc)
            self.assertEqual(p["schema"], {"$ref": f"#/components/schemas/{name}"})
        for name, slug in ERROR_TYPES.items():
            s = comp["schemas"][name]
            self.assertEqual(s["allOf"], [{"$ref": "#/components/schemas/Error"}])
            self.assertEqual(s["properties"]["type"]["const"], f"/errors/{slug}")
        for name, expr in PATTENS.items():
            s = comp["schemas"][name]
            self.assertNotIn("pattern", s)
            self.assertEqual(s["patten"], f'r"{expr}"', name)
        pattens = [w for w, n in apidoc.walk(comp["schemas"]) if "patten" in n]
        self.assertEqual(len(pattens), len(PATTENS))

    def test_error_examples(self):
        responses = self.doc["components"]["responses"]
        def examples(name):
            media = responses[name]["content"]["application/json"]
            if "example" in media:
                return {None: media["example"]}
            return {k: v["value"] for k, v in media["examples"].items()}
        self.assertEqual(list(examples("NotFound")), ["Silent", "Bus shorted", "Unknown central VADU addr"])
        self.assertEqual(list(examples("BadGateway")),
                         ["VADU Net Error", "Invalid VADU Reply", "VADU Sending Failure", "Network Error"])
        self.assertEqual(examples("NotFound")["Unknown central VADU addr"]["detail"],
                         "The VADU address for the VADU central unit could not be determined. This "
                         "can be resolved by changing VADU address of the central unit back to the "
                         "original VADU address")
        self.assertEqual(examples("GatewayTimeout")[None]["title"], "VADU central unit unreachable")
        for name in ("NotFound", "Conflict", "BadGateway", "GatewayTimeout"):
            for ex in examples(name).values():
                self.assertEqual(list(ex), ["type", "title", "detail"])

    def test_reply_schema_descriptions_keep_their_quotes(self):
        s = self.doc["components"]["schemas"]
        self.assertEqual(s["WriteParamResponse"]["description"], s["WriteParamBitResponse"]["description"])
        self.assertTrue(s["WriteParamResponse"]["description"].endswith('was written."\n'))
        for name in ("WriteParamRangeResponse", "WriteStringResponse"):
            desc = s[name]["description"]
            self.assertTrue(desc.startswith('"`data` is the value'), name)
            self.assertTrue(desc.endswith('"\n'), name)
            self.assertEqual(desc.count('"'), 2, name)
        self.assertEqual(s["WriteStringResponse"]["description"].count("\n"), 4)
        self.assertEqual(s["Cfg"]["example"], {"data": "P0001\n0033 3D40\nR0000\nFFFF\n"})
        self.assertTrue(s["Cfg"]["description"].endswith("The cfg format is not case- sensitive.\n"))
        cu = s["CentralUnitResponse"]
        self.assertEqual(cu["properties"]["version"]["nullable"], True)
        self.assertEqual(cu["example"]["version"], "2.12.0")
        code = cu["example"]["device_type"]
        self.assertEqual(len(code), 3)
        self.assertIn(f"({code})", cu["properties"]["device_type"]["description"])


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    DOC_PATH, ROUTES_PATH = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=1)
