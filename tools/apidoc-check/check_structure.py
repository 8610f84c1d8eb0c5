#!/usr/bin/env python3
"""Structural check of the API document served at GET /api.

Usage: check_structure.py <openapi.yaml>
"""

import re
import sys
import unittest

import apidoc

DOC_PATH = None

N = "/net/{netCentralUnit}"
S = "/serial/{serialPort}"
ALL = ("200", "401", "404", "409", "502", "504")
NO_AUTH = ("200", "404", "409", "502", "504")  # the range operations
WRITTEN = "Write successful-ish, see response documentation"


def op(tag, summary, codes, ok, schema=None, body=None):
    return {"tag": tag, "summary": summary, "codes": codes, "ok": ok, "schema": schema, "body": body}


def family(prefix, tag, units, central):
    """The operations that both connection kinds have, on one family's paths."""
    u = f"{prefix}/units/{{vaduAddr}}"
    ops = {}
    ops[prefix] = {"delete": op(tag, "Disconnect from VADU central unit" if tag == "Net"
                                else "Disconnect from serial VADU bus", ("200", "401", "502", "504"),
                                "Successful")}
    ops[f"{prefix}/central"] = {"get": op(tag, "Read central unit info", ALL, "Read successful",
                                          "CentralUnitResponse")}
    ops[f"{u}/type-enquiry"] = {"get": op(tag, "Read type enquiry string from a module", ALL,
                                          "Enquiry successful", "ReadStringResponse")}
    bases = [u + "/{memType}"] + ([prefix + "/central/{memType}"] if central else [])
    for base in bases:
        ops[f"{base}/param/{{param}}"] = {
            "get": op(tag, "Read a single parameter", ALL, "Read successful", "ReadParamResponse"),
            "put": op(tag, "Write to a single parameter", ALL, WRITTEN, "WriteParamResponse",
                      "WriteParamBody")}
        ops[f"{base}/param/{{param}}/bit/{{bit}}"] = {
            "get": op(tag, "Read a single bit of a parameter", ALL, "Read successful",
                      "ReadParamBitResponse"),
            "put": op(tag, "Write a single bit of a single parameter", ALL, WRITTEN,
                      "WriteParamBitResponse", "WriteParamBitBody")}
        ops[f"{base}/string/{{paramRange}}"] = {
            "get": op(tag, "Read a string", ALL, "Read successful", "ReadStringResponse"),
            "put": op(tag, "Write a string", ALL, WRITTEN, "WriteStringResponse", "WriteStringBody")}
        ops[f"{base}/param/{{paramRange}}"] = {
            "get": op(tag, "Read a range of parameters", NO_AUTH, "Read successful",
                      "ReadParamRangeResponse"),
            "put": op(tag, "Write a range of parameters", NO_AUTH, WRITTEN,
                      "WriteParamRangeResponse", "WriteParamRangeBody")}
    cfg = op(tag, "Executes a cfg file (Supports SSE with progress)", ALL,
             "Execution successful-ish, see response documentation", "CfgResponse", "Cfg")
    ops[f"{u}/cfg"] = {"post": cfg}
    if central:
        ops[f"{prefix}/central/cfg"] = {"post": cfg}
    ops[f"{prefix}/message"] = {"post": op(tag, "Send a raw VADU message", ALL,
                                           "Message sent successfully", "GeneralMessageResponse",
                                           "GeneralMessageBody")}
    return ops


EXPECTED = {"/serial": {"get": op("Serial", "Get a list of all detected serial ports",
                                  ("200", "401"), "List of serial port names")}}
EXPECTED.update(family(N, "Net", True, True))
EXPECTED.update(family(S, "Serial", True, False))
EXPECTED[f"{N}/central/type-enquiry"] = {"get": op(
    "Net", "Read type enquiry string from the VADU central unit", ALL, "Enquiry successful",
    "ReadStringResponse")}
EXPECTED[f"{N}/central/scan/{{vaduAddr}}"] = {"get": op(
    "Net", "Check if a VADU address belongs to the central unit", ("200", "401", "404", "502", "504"),
    "Scan successful", "ReadParamBitResponse")}
EXPECTED[f"{N}/bus-status"] = {"get": op("Net", "Read VADU bus status", ALL,
                                         "Status read successfully", "BusStatus")}

# Operation descriptions, paragraph by paragraph, keyed by (family, method) where the central-unit
# and module texts differ.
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
    d = {}
    d[("/serial", "get")] = text(
        "Tries to list all the COM/TTY serial ports that are detected as connected to the "
        "computer. It will return a list of their names, to make it simple to connect to.")
    d[(N, "delete")] = text(
        "Should be used when finished with the VADU bus to avoid dangling connections preventing "
        "other users or applications connecting to the VADU bus.")
    d[(N + "/central", "get")] = text(
        "Reads the device type and firmware version from the connected VADU central unit.")
    d[(N + "/central/type-enquiry", "get")] = text(
        "Read type enquiry string from the VADU central unit. The type enquiry string contains "
        "the unit's article id and firmware version.")
    d[(N + "/units/{vaduAddr}/type-enquiry", "get")] = text(
        "Read type enquiry string from a module. The type enquiry string contains the module's "
        "article id and firmware version.")
    d[(N + "/central/scan/{vaduAddr}", "get")] = text(
        "Scans the given VADU address to determine whether it is the address of the connected "
        "central unit. Returns `true` if the address matches the central unit, `false` otherwise. "
        "This is useful for allowing communication with an older central unit with a "
        "non-standard vadu address.")
    for base, where, tail_r, tail_w, unit in ((N + "/central/{memType}", CU, [], [], "unit"),
                                              (N + "/units/{vaduAddr}/{memType}", MOD, [NO_READ],
                                               [NO_WRITE], "module")):
        d[(base + "/param/{param}", "get")] = text(f"Read a single parameter, `param`, {where}", *tail_r)
        d[(base + "/param/{param}", "put")] = text(
            f"Write `data` to a single parameter, `param`, {where}", *tail_w)
        d[(base + "/param/{param}/bit/{bit}", "get")] = text(
            f"Read a single bit `bit` from a parameter, `param`, {where}", BITS, *tail_r)
        d[(base + "/param/{param}/bit/{bit}", "put")] = text(
            f"Write `data` to one bit, `bit`, of a single parameter, `param`, {where}", BITS, *tail_w)
        d[(base + "/string/{paramRange}", "get")] = text(
            f"Read a string from parameter range, `paramRange`, {where}", STOP.format(unit), *tail_r)
        d[(base + "/string/{paramRange}", "put")] = text(
            f"Write a string to parameter range, `paramRange`, {where}", *STRING_WRITE, *tail_w)
        d[(base + "/param/{paramRange}", "get")] = text(
            f"Read parameters from parameter range, `paramRange`, {where}", *tail_r)
        d[(base + "/param/{paramRange}", "put")] = text(
            f"Write parameters to a parameter range, `paramRange`, {where}", SAME_LENGTH, *tail_w)
    d[(N + "/central/cfg", "post")] = text(
        "Writes the content of a cfg to the connected central unit.", CFG_DATA, CFG_ORDER + CFG_GO_ON)
    d[(N + "/units/{vaduAddr}/cfg", "post")] = text(
        "Writes the content of a cfg to the specified modules.", CFG_DATA, CFG_ORDER)
    d[(N + "/bus-status", "get")] = text(
        "Read the current status of the VADU bus from the connected central unit.")
    d[(N + "/message", "post")] = text(
        "Send a raw VADU message to the connected VADU bus. This cannot be used to communicate "
        "with the central unit. If `expect_reply` is true, the response `data` will contain the "
        "reply bytes if there was a reply, if no reply the response will be 404. If "
        "`expect_reply` is false, `data` will be an empty array.")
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


def net_twin(path):
    return N + path[len(S):] if path.startswith(S) else None


class ApiDocument(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text, cls.doc = apidoc.load(DOC_PATH)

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

    def test_paths_operations_and_responses(self):
        paths = self.doc["paths"]
        self.assertEqual(len(paths), 27)
        self.assertEqual(sum(1 for _ in apidoc.operations(self.doc)), 39)
        self.assertEqual(set(paths), set(EXPECTED))
        for path, methods in EXPECTED.items():
            with self.subTest(path=path):
                item = paths[path]
                self.assertEqual([m for m in item if m in apidoc.METHODS], list(methods))
                for method, want in methods.items():
                    got = item[method]
                    self.assertEqual(got["tags"], [want["tag"]], method)
                    self.assertEqual(got["summary"], want["summary"], method)
                    self.assertEqual(tuple(got["responses"]), want["codes"], method)
                    ok = got["responses"]["200"]
                    self.assertEqual(ok["summary"], want["ok"], method)
                    self.assertEqual("description" in ok, want["body"] == "Cfg", method)
                    for code, name in ERROR_REFS.items():
                        if code in got["responses"]:
                            self.assertEqual(got["responses"][code],
                                             {"$ref": f"#/components/responses/{name}"})
                    if want["schema"]:
                        self.assertEqual(list(ok["content"]), ["application/json"])
                        self.assertEqual(ok["content"]["application/json"]["schema"],
                                         {"$ref": f"#/components/schemas/{want['schema']}"})
                    body = got.get("requestBody")
                    if want["body"] is None:
                        self.assertIsNone(body, method)
                    else:
                        media = ["application/json"] + (
                            ["application/x-www-form-urlencoded"] if method == "put" else [])
                        self.assertEqual(list(body["content"]), media, method)
                        for m in media:
                            self.assertEqual(body["content"][m]["schema"],
                                             {"$ref": f"#/components/schemas/{want['body']}"})

    def test_the_six_range_operations_have_no_401(self):
        without = [(p, m) for p, m, o in apidoc.operations(self.doc) if "401" not in o["responses"]]
        self.assertEqual(len(without), 6)
        self.assertTrue(all(p.endswith("/param/{paramRange}") for p, _ in without))

    def test_special_200s(self):
        paths = self.doc["paths"]
        ports = paths["/serial"]["get"]["responses"]["200"]["content"]["application/json"]["schema"]
        self.assertEqual(ports, {"type": "array", "items": {"type": "string"},
                                 "example": ["COM1", "COM3"]})
        scan = paths[N + "/central/scan/{vaduAddr}"]["get"]["responses"]["200"]
        self.assertEqual(scan["content"]["application/json"]["example"], {"data": False})
        self.assertNotIn("content", paths[N]["delete"]["responses"]["200"])
        cfg = paths[N + "/central/cfg"]["post"]["responses"]["200"]
        self.assertEqual(cfg["description"],
                         "If using SSE: response object includes additional field: `progress`")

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
        paths = self.doc["paths"]
        for (path, method), desc in want.items():
            with self.subTest(path=path, method=method):
                self.assertEqual(paths[path][method]["description"], desc)
        # Every operation has a description; the serial ones are checked through their twins.
        for path, method, op in apidoc.operations(self.doc):
            self.assertIsInstance(op.get("description"), str, (path, method))

    def test_serial_operations_equal_their_net_twins(self):
        paths = self.doc["paths"]
        twins = 0
        for path, method, op in apidoc.operations(self.doc):
            twin = net_twin(path)
            if twin is None:
                continue
            with self.subTest(path=path, method=method):
                other = paths[twin][method]
                fields = ["description", "requestBody", "responses"]
                # The two disconnect operations name their own connection kind.
                if path != S:
                    fields.insert(0, "summary")
                for field in fields:
                    self.assertEqual(op.get(field), other.get(field), field)
                    # Shared by alias, not merely equal.
                    if field in op and not isinstance(op[field], str):
                        self.assertIs(op[field], other[field], field)
                twins += 1
        self.assertEqual(twins, 13)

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
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    DOC_PATH = sys.argv.pop(1)
    unittest.main(verbosity=1)
