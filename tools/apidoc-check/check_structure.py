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

READS = ("200", "401", "404", "409", "500", "502", "504")
WRITES = ("200", "400", "401", "404", "409", "413", "500", "502", "504")
READ = "Read successful"
WRITTEN = "Write successful-ish, see response documentation"


# An operation: its summary (by tag where the connection kinds differ), its response codes, and
# its success answer: status, description and body schema (a name, or the names of a "oneOf").
op = namedtuple("op", "summary codes ok schema ok_status", defaults=(None, "200"))

# The operations of each route, by resource name; their paths and methods are the route
# table's (routes.py). A range route shares its operation with the single-parameter route of the
# same shape.
CFG = op("Executes a cfg file (Supports SSE with progress)", WRITES,
         "Execution successful-ish, see response documentation. If using SSE: response object "
         "includes additional field: `progress`\n", "CfgResponse")
OPERATIONS = {
    "get_api": op("Read this API document", ("200", "401"), "The API document"),
    "get_ws": op("Watch the bus through its agent (WebSocket)", ("101", "400", "404"),
                 "Switching Protocols; the connection is a WebSocket from here on.",
                 ok_status="101"),
    "get_available_serial_ports": op("Get a list of all detected serial ports",
                                     ("200", "401", "500"), "List of serial port names"),
    "disconnect": op({"Net": "Disconnect from VADU central unit",
                      "Serial": "Disconnect from serial VADU bus"},
                     ("204", "401", "404", "500"), "Successful", ok_status="204"),
    "get_central_unit": op("Read central unit info", READS, READ, "CentralUnitResponse"),
    "get_central_type_enquiry": op("Read type enquiry string from the VADU central unit", READS,
                                   "Enquiry successful", "ReadStringResponse"),
    "get_module_type_enquiry": op("Read type enquiry string from a module", READS,
                                  "Enquiry successful", "ReadStringResponse"),
    "scan_central_unit_vadu_addr": op("Check if a VADU address belongs to the central unit",
                                      ("200", "401", "404", "500", "502", "504"),
                                      "Scan successful", "ReadParamBitResponse"),
    "get_bus_status": op("Read VADU bus status", READS, "Status read successfully", "BusStatus"),
    "post_module_cfg": CFG,
    "post_central_cfg": CFG,
    "post_general_message": op("Send a raw VADU message", WRITES, "Message sent successfully",
                               "GeneralMessageResponse"),
}
# The module and central-unit routes of one kind share their texts:
# kind: (read summary, read schema, write summary, write schema).
PARAM_READ = ("ReadParamResponse", "ReadParamRangeResponse")
PARAM_WRITE = ("WriteParamResponse", "WriteParamRangeResponse")
for kind, (read, read_schema, write, write_schema) in {
        "param": ("Read a single parameter or a range of parameters", PARAM_READ,
                  "Write to a single parameter or a range of parameters", PARAM_WRITE),
        "param_range": ("Read a single parameter or a range of parameters", PARAM_READ,
                        "Write to a single parameter or a range of parameters", PARAM_WRITE),
        "param_bit": ("Read a single bit of a parameter", "ReadParamBitResponse",
                      "Write a single bit of a single parameter", "WriteParamBitResponse"),
        "str": ("Read a string", "ReadStringResponse", "Write a string",
                "WriteStringResponse")}.items():
    for unit in ("module", "central"):
        OPERATIONS[f"get_{unit}_{kind}"] = op(read, READS, READ, read_schema)
        OPERATIONS[f"put_{unit}_{kind}"] = op(write, WRITES, WRITTEN, write_schema)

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
HYPHEN_READ = ("A `param` with a hyphen is a parameter range `start`-`end` and is answered with "
               "the list of the values (`ReadParamRangeResponse`); one without is a single "
               "parameter and is answered with its value (`ReadParamResponse`).")
HYPHEN_WRITE = ("A `param` with a hyphen is a parameter range `start`-`end`: the body is "
                "`WriteParamRangeBody` (JSON only) and the answer `WriteParamRangeResponse`. One "
                "without is a single parameter: the body is `WriteParamBody` (JSON or a form) and "
                "the answer `WriteParamResponse`.")
AGENT = [
    "Opens a WebSocket through which the client watches the agent of this bus connection: the "
    "agent walks the bus and keeps an inventory of the modules it found. The request is a "
    "WebSocket upgrade; it carries no bearer token.",
    'After the upgrade the client sends text frames, each one JSON object: first `{"type": '
    '"authenticate", "token": "..."}` with the API token (base64, as in the `Authorization` '
    'header), then `{"type": "setActive", "active": true}` or `false` to switch the bus walk on '
    "or off (`AgentClientMessage`). Until the token is accepted nothing is sent to the client "
    "and commands are ignored.",
    "The server sends every state the agent publishes as a text frame (`AgentState`), pings "
    "every 5 seconds, and closes the connection when the client has sent no ping or pong for "
    "more than 10 seconds."]


def text(*paragraphs):
    return "\n".join(paragraphs) + "\n"


def descriptions():
    """The operations' descriptions by resource name."""
    d = {
        "get_api": text("Answers this document, as YAML text."),
        "get_ws": text(*AGENT),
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
        d[f"get_{unit}_param"] = text(
            f"Read a single parameter, `param`, {where}",
            f"Read parameters from parameter range, `paramRange`, {where}", HYPHEN_READ, *tail_r)
        d[f"put_{unit}_param"] = text(
            f"Write `data` to a single parameter, `param`, {where}",
            f"Write parameters to a parameter range, `paramRange`, {where}", SAME_LENGTH,
            HYPHEN_WRITE, *tail_w)
        d[f"get_{unit}_param_bit"] = text(
            f"Read a single bit `bit` from a parameter, `param`, {where}", BITS, *tail_r)
        d[f"put_{unit}_param_bit"] = text(
            f"Write `data` to one bit, `bit`, of a single parameter, `param`, {where}", BITS,
            *tail_w)
        d[f"get_{unit}_str"] = text(f"Read a string from parameter range, `paramRange`, {where}",
                                    STOP.format(stored), *tail_r)
        d[f"put_{unit}_str"] = text(f"Write a string to parameter range, `paramRange`, {where}",
                                    *STRING_WRITE, *tail_w)
        d[f"get_{unit}_param_range"] = d[f"get_{unit}_param"]
        d[f"put_{unit}_param_range"] = d[f"put_{unit}_param"]
    return d


# The shared answers each error status may refer to.
ERROR_REFS = {"400": ("BadBody", "BadCfg"), "401": ("Unauthorized",),
              "404": ("NotFound", "BadHandle"),
              "409": ("Conflict",), "413": ("BodyTooLarge",), "500": ("InternalError",),
              "502": ("BadGateway",), "504": ("GatewayTimeout",)}
# Where an answer is not the first of its status: (resource name, status): answer, None for one
# written in place.
SPECIAL_REFS = {("post_module_cfg", "400"): "BadCfg", ("post_central_cfg", "400"): "BadCfg",
                ("disconnect", "404"): "BadHandle", ("get_ws", "404"): "BadHandle",
                ("get_ws", "400"): None, ("get_available_serial_ports", "500"): None}

SCHEMAS = [
    "Error", "BusShortedError", "SilentError", "VaduNetError", "InvalidReply", "FailedSending",
    "DoubleAddressing", "NetworkError", "CentralUnreachable", "UnknownCentralVaduAddr",
    "HandleParseError", "PathValueError", "BodyError", "CfgError", "HandlerFailure",
    "WriteParamBody", "WriteParamBitBody", "WriteParamRangeBody", "WriteStringBody",
    "NetCentralUnit", "SerialPort", "VaduAddr", "MemType", "ParamOrRange", "Param", "ParamHex",
    "ParamDec", "Bit", "BitHex", "BitDec", "ParamRange",
    "ReadParamResponse", "WriteParamResponse", "ReadParamBitResponse", "WriteParamBitResponse",
    "ReadParamRangeResponse", "WriteParamRangeResponse", "ReadStringResponse",
    "WriteStringResponse", "CentralUnitResponse", "BusStatus", "GeneralMessageBody",
    "GeneralMessageResponse", "Cfg", "CfgResponse", "CfgEvents", "AgentClientMessage",
    "AgentAuthenticate", "AgentSetActive", "AgentState"]

RESPONSES = ["Unauthorized", "BadBody", "BadCfg", "BodyTooLarge", "BadHandle", "NotFound",
             "Conflict", "InternalError", "BadGateway", "GatewayTimeout"]

PARAMETERS = {  # path parameters, component: (name, description)
    "NetCentralUnit": ("netCentralUnit", "The IP of the central unit central to connect to."),
    "SerialPort": ("serialPort", "The serial port and optionally its baud rate."),
    "VaduAddr": ("vaduAddr", "The module's VADU address."),
    "MemType": ("memType", "The memory, RAM or EEPROM."),
    "Param": ("param", "A VADU unit memory parameter in decimal or hexadecimal notation"),
    "ParamOrRange": ("param", "A VADU unit memory parameter in decimal or hexadecimal notation, "
                              "or a parameter range `start`-`end` (the `paramRange` of the "
                              "descriptions)\n"),
    "Bit": ("bit", "A bit specifier (0-15, 0x8000 = bit 15), in decimal or hexadecimal notation"),
    "ParamRange": ("paramRange", "A VADU unit memory parameter range."),
}
HEADERS = {  # the upgrade request's headers, component: name
    "Upgrade": "Upgrade", "Connection": "Connection", "WebSocketVersion": "Sec-WebSocket-Version",
    "WebSocketKey": "Sec-WebSocket-Key"}

ERROR_TYPES = {
    "BusShortedError": "bus-shorted", "SilentError": "silent", "VaduNetError": "vadu-net-error",
    "InvalidReply": "invalid-reply", "FailedSending": "failed-sending",
    "DoubleAddressing": "double-addressing", "NetworkError": "network-error",
    "CentralUnreachable": "central-unreachable",
    "UnknownCentralVaduAddr": "unknown-central-vadu-addr"}

# Each path value schema against what the server's parsers take and refuse (the range's start
# below its end aside, which no expression can say).
TAKEN = {
    "NetCentralUnit": ["192.168.0.122:1024", "127.0.0.1", "10.0.0.5:+080", "::1", "[::1]:1024"],
    "SerialPort": ["COM1", "/dev/ttyUSB0:9600", "COM3:1234"],
    "VaduAddr": ["00:01", "0:1", "63:63", "01:00", "00:00", "64:00", "001:002"],
    "MemType": ["ram", "RAM", "eeprom", "EEPROM"],
    "Param": ["0", "16383", "+5", "00016383", "0x0", "0X3fff", "0x00003FFF"],
    "Bit": ["0", "15", "+7", "015", "0xF", "0x0f"],
    "ParamRange": ["0-1", "3-6", "0-16384", "0x110-0x120", "0x3FFF-0x4000", "16-0x20", "+1-+2"],
    "ParamOrRange": ["5", "0x5", "3-6", "0x3FFF-16384"],
}
REFUSED = {
    "NetCentralUnit": ["", "256.1.1.1", "01.2.3.4", "1.2.3", "1.2.3.4:65536", "1.2.3.4:", "host"],
    "SerialPort": ["", ":4800", "COM1:", "COM1:fast"],
    "VaduAddr": ["64:1", "1-2", "00:64", "", "00", "a:b"],
    "MemType": ["Ram", "rom", ""],
    "Param": ["16384", "0x4000", "70000", "0x", "-1", "", "1.0", "5-6"],
    "Bit": ["16", "0x10", "256", "0x", "-1", ""],
    "ParamRange": ["5", "0-16385", "16384-16385", "0x4000-0x4001", "1-2-3", "-1", "a-b", "0x-1"],
    "ParamOrRange": ["16384", "0-16385", "x", ""],
}


def takes(doc, schema, value):
    """Whether a path value schema takes the text value: its pattern or enum, and exactly one
    alternative of its "oneOf"."""
    if "$ref" in schema:
        schema = apidoc.resolve(doc, schema["$ref"])
    if "oneOf" in schema:
        return sum(takes(doc, alt, value) for alt in schema["oneOf"]) == 1
    if "enum" in schema and value not in schema["enum"]:
        return False
    return "pattern" not in schema or re.search(schema["pattern"], value, re.ASCII) is not None


def tag(path):
    """The tag of an operation: its connection kind, "Net" or "Serial", or "Server"."""
    return "Server" if path == "/api" else path.split("/")[1].capitalize()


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
        self.assertEqual(list(d),
                         ["openapi", "info", "servers", "tags", "paths", "components", "security"])
        self.assertEqual([tag["name"] for tag in d["tags"]], ["Net", "Serial", "Server"])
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
                if row.method not in methods.setdefault(path, []):
                    methods[path].append(row.method)
                with self.subTest(path=path, method=row.method):
                    summary = want.summary
                    self.assertEqual(got["tags"], [tag(path)])
                    self.assertEqual(got["summary"],
                                     summary[tag(path)] if isinstance(summary, dict) else summary)
                    self.assertEqual(tuple(got["responses"]), want.codes)
                    ok = got["responses"][want.ok_status]
                    self.assertNotIn("summary", ok)
                    self.assertEqual(ok["description"], want.ok)
                    for code, names in ERROR_REFS.items():
                        if code in got["responses"]:
                            name = SPECIAL_REFS.get((row.name, code), names[0])
                            if name is None:
                                self.assertIn("description", got["responses"][code])
                                continue
                            self.assertEqual(got["responses"][code],
                                             {"$ref": f"#/components/responses/{name}"})
                    if want.schema:
                        media = ["application/json"]
                        if want is CFG:
                            media.append("text/event-stream")
                        self.assertEqual(list(ok["content"]), media)
                        schema = ok["content"]["application/json"]["schema"]
                        if isinstance(want.schema, tuple):
                            self.assertEqual(schema, {"oneOf": [
                                {"$ref": f"#/components/schemas/{n}"} for n in want.schema]})
                        else:
                            self.assertEqual(schema,
                                             {"$ref": f"#/components/schemas/{want.schema}"})
        for path, want in methods.items():
            item = self.doc["paths"][path]
            self.assertEqual([m for m in item if m in apidoc.METHODS], want, path)

    def test_every_response_has_a_description(self):
        for path, method, operation in apidoc.operations(self.doc):
            for code, response in operation["responses"].items():
                with self.subTest(path=path, method=method, code=code):
                    if "$ref" in response:
                        response = apidoc.resolve(self.doc, response["$ref"])
                    self.assertTrue(response.get("description"))

    def test_the_token_and_its_401(self):
        """Every operation behind the token lists 401; the agent WebSocket needs none."""
        for path, method, operation in apidoc.operations(self.doc):
            with self.subTest(path=path, method=method):
                if path.endswith("/agent"):
                    self.assertEqual(operation["security"], [])
                    self.assertNotIn("401", operation["responses"])
                else:
                    self.assertNotIn("security", operation)
                    self.assertIn("401", operation["responses"])
        unauthorized = self.doc["components"]["responses"]["Unauthorized"]
        self.assertEqual(unauthorized["headers"]["WWW-Authenticate"]["schema"]["enum"], ["Bearer"])
        self.assertNotIn("content", unauthorized)

    def test_special_200s(self):
        ports = self.operation("get_available_serial_ports")["responses"]["200"]
        self.assertEqual(ports["content"]["application/json"]["schema"],
                         {"type": "array", "items": {"type": "string"}, "example": ["COM1", "COM3"]})
        scan = self.operation("scan_central_unit_vadu_addr")["responses"]["200"]
        self.assertEqual(scan["content"]["application/json"]["example"], {"data": False})
        self.assertNotIn("content", self.operation("disconnect")["responses"]["204"])
        api = self.operation("get_api")["responses"]["200"]
        self.assertEqual(api["content"], {"text/plain": {"schema": {"type": "string"}}})

    def test_no_template_twice(self):
        """No two paths are one template with other names (a tool could not tell them apart)."""
        shapes = {}
        for path in self.doc["paths"]:
            shapes.setdefault(re.sub(r"\{\w+\}", "{}", path), []).append(path)
        self.assertEqual([p for p in shapes.values() if len(p) > 1], [])

    def test_path_parameters_are_references_in_template_order(self):
        by_name = {name: component for component, (name, _) in PARAMETERS.items()
                   if component != "ParamOrRange"}
        for path, item in self.doc["paths"].items():
            with self.subTest(path=path):
                names = [by_name[t] for t in re.findall(r"\{(\w+)\}", path)]
                # A last "{param}" also takes a range.
                if path.endswith("/param/{param}"):
                    names[-1] = "ParamOrRange"
                want = [{"$ref": f"#/components/parameters/{n}"} for n in names]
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
        self.assertEqual(list(comp["parameters"]), list(PARAMETERS) + list(HEADERS))
        self.assertEqual(list(comp["responses"]), RESPONSES)
        for name, (pname, desc) in PARAMETERS.items():
            p = comp["parameters"][name]
            self.assertEqual((p["name"], p["in"], p["required"]), (pname, "path", True))
            self.assertEqual(p.get("description"), desc)
            self.assertEqual(p["schema"], {"$ref": f"#/components/schemas/{name}"})
        for name, header in HEADERS.items():
            p = comp["parameters"][name]
            self.assertEqual((p["name"], p["in"], p["required"]), (header, "header", True))
        for name, slug in ERROR_TYPES.items():
            s = comp["schemas"][name]
            self.assertEqual(s["allOf"], [{"$ref": "#/components/schemas/Error"}])
            self.assertEqual(s["properties"]["type"]["enum"], [f"/errors/{slug}"])
        self.assertEqual([w for w, n in apidoc.walk(self.doc) if "patten" in n or "const" in n], [])

    def test_path_values_take_what_the_server_parses(self):
        schemas = self.doc["components"]["schemas"]
        for name, values in TAKEN.items():
            for value in values:
                with self.subTest(schema=name, value=value):
                    self.assertTrue(takes(self.doc, schemas[name], value))
        for name, values in REFUSED.items():
            for value in values:
                with self.subTest(schema=name, value=value):
                    self.assertFalse(takes(self.doc, schemas[name], value))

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
