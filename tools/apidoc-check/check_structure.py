#!/usr/bin/env python3
"""Structural check of the API document served at GET /api.

Usage: check_structure.py <openapi.yaml>

The document's operations are written from the route table and the prose by generate.py
(check_routes.py holds it to them); this check holds what neither says: every answer described
and referring to the shared answer of its status, every reference resolving, no template twice,
the components, the path value expressions against what the server's parsers take and refuse,
and the texts the document keeps.
"""

import re
import sys
import unittest

import apidoc

DOC_PATH = None

# The shared answers each error status may refer to; an answer may also be written in place.
ERROR_REFS = {
    "400": ("BadBody", "BadCfg"),
    "401": ("Unauthorized",),
    "404": ("NotFound", "BadHandle"),
    "409": ("Conflict",),
    "413": ("BodyTooLarge",),
    "500": ("InternalError",),
    "502": ("BadGateway",),
    "504": ("GatewayTimeout",),
}

SCHEMAS = [
    "Error",
    "BusShortedError",
    "SilentError",
    "VaduNetError",
    "InvalidReply",
    "FailedSending",
    "DoubleAddressing",
    "NetworkError",
    "CentralUnreachable",
    "UnknownCentralVaduAddr",
    "HandleParseError",
    "PathValueError",
    "BodyError",
    "CfgError",
    "HandlerFailure",
    "WriteParamBody",
    "WriteParamBitBody",
    "WriteParamRangeBody",
    "WriteStringBody",
    "NetCentralUnit",
    "SerialPort",
    "VaduAddr",
    "MemType",
    "ParamOrRange",
    "Param",
    "ParamHex",
    "ParamDec",
    "Bit",
    "BitHex",
    "BitDec",
    "ParamRange",
    "ReadParamResponse",
    "WriteParamResponse",
    "ReadParamBitResponse",
    "WriteParamBitResponse",
    "ReadParamRangeResponse",
    "WriteParamRangeResponse",
    "ReadStringResponse",
    "WriteStringResponse",
    "CentralUnitResponse",
    "BusStatus",
    "GeneralMessageBody",
    "GeneralMessageResponse",
    "Cfg",
    "CfgResponse",
    "CfgEvents",
    "AgentClientMessage",
    "AgentAuthenticate",
    "AgentSetActive",
    "AgentState",
]

RESPONSES = [
    "Unauthorized",
    "BadBody",
    "BadCfg",
    "BodyTooLarge",
    "BadHandle",
    "NotFound",
    "Conflict",
    "InternalError",
    "BadGateway",
    "GatewayTimeout",
]

HEADERS = {  # the upgrade request's headers, component: name
    "Upgrade": "Upgrade",
    "Connection": "Connection",
    "WebSocketVersion": "Sec-WebSocket-Version",
    "WebSocketKey": "Sec-WebSocket-Key",
}

ERROR_TYPES = {
    "BusShortedError": "bus-shorted",
    "SilentError": "silent",
    "VaduNetError": "vadu-net-error",
    "InvalidReply": "invalid-reply",
    "FailedSending": "failed-sending",
    "DoubleAddressing": "double-addressing",
    "NetworkError": "network-error",
    "CentralUnreachable": "central-unreachable",
    "UnknownCentralVaduAddr": "unknown-central-vadu-addr",
}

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


class ApiDocument(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text, cls.doc = apidoc.load(DOC_PATH)

    def operation(self, path, method="get"):
        return self.doc["paths"][path][method]

    def test_top_level(self):
        d = self.doc
        self.assertEqual(
            list(d), ["openapi", "info", "servers", "tags", "paths", "components", "security"]
        )
        self.assertEqual([tag["name"] for tag in d["tags"]], ["Net", "Serial", "Server"])
        self.assertEqual(d["openapi"], "3.0.0")
        self.assertEqual((d["info"]["title"], d["info"]["version"]), ("VADU Studio API", "0.1.0"))
        self.assertEqual(d["servers"], [{"url": "http://127.0.0.1:4545"}])
        self.assertEqual(d["security"], [{"authToken": []}])
        self.assertIn("# Apply authorization token security everywhere\nsecurity:", self.text)
        self.assertEqual(
            list(d["components"]), ["securitySchemes", "responses", "schemas", "parameters"]
        )
        self.assertEqual(
            d["components"]["securitySchemes"],
            {
                "authToken": {
                    "type": "http",
                    "scheme": "bearer",
                    "bearerFormat": "256 bit value, base64 encoded, given to server as cli command",
                }
            },
        )

    def test_info_description_in_order(self):
        desc = self.doc["info"]["description"]
        self.assertTrue(desc.startswith("This is the VADU Studio API.<br/> <b>NOTE:</b>"))
        self.assertNotIn("\n", desc.rstrip("\n"))  # folded into one paragraph
        marks = [
            "(Supports SSE)",
            "`text/event-stream`",
            "`Accept: text/event-stream`",
            "`Accept: */*`",
            "`application/json`",
            "`progress`",
            "`200`",
            "`progress: number`",
            "`completed`",
            "no data",
            "`failed`",
            "`4xx`",
            "`5xx`",
        ]
        at = [desc.find(m) for m in marks]
        self.assertNotIn(-1, at, list(zip(marks, at)))
        self.assertEqual(at, sorted(at))

    def test_answers(self):
        """By status code; a success without "summary"; each error answer the shared one of its
        status, or written in place with a description."""
        for path, method, operation in apidoc.operations(self.doc):
            responses = operation["responses"]
            with self.subTest(path=path, method=method):
                self.assertEqual(list(responses), sorted(responses))
                ok = [code for code in responses if code < "300"]
                self.assertEqual(len(ok), 1)
                self.assertNotIn("summary", responses[ok[0]])
                for code, answer in responses.items():
                    if code in ok or "$ref" not in answer:
                        self.assertIn("description", answer, code)
                        continue
                    names = [f"#/components/responses/{n}" for n in ERROR_REFS[code]]
                    self.assertIn(answer["$ref"], names, code)

    def test_every_response_has_a_description(self):
        for path, method, operation in apidoc.operations(self.doc):
            for code, response in operation["responses"].items():
                with self.subTest(path=path, method=method, code=code):
                    if "$ref" in response:
                        response = apidoc.resolve(self.doc, response["$ref"])
                    self.assertTrue(response.get("description"))

    def test_the_token_and_its_401(self):
        """An operation that needs the token lists 401; one that does not says so."""
        for path, method, operation in apidoc.operations(self.doc):
            with self.subTest(path=path, method=method):
                if "security" in operation:
                    self.assertEqual(operation["security"], [])
                    self.assertNotIn("401", operation["responses"])
                else:
                    self.assertIn("401", operation["responses"])
        agent = self.operation("/serial/{serialPort}/agent")
        self.assertEqual(agent["security"], [])
        unauthorized = self.doc["components"]["responses"]["Unauthorized"]
        self.assertEqual(unauthorized["headers"]["WWW-Authenticate"]["schema"]["enum"], ["Bearer"])
        self.assertNotIn("content", unauthorized)

    def test_special_200s(self):
        ports = self.operation("/serial")["responses"]["200"]
        self.assertEqual(
            ports["content"]["application/json"]["schema"],
            {"type": "array", "items": {"type": "string"}, "example": ["COM1", "COM3"]},
        )
        scan = self.operation("/net/{netCentralUnit}/central/scan/{vaduAddr}")["responses"]["200"]
        self.assertEqual(scan["content"]["application/json"]["example"], {"data": False})
        disconnect = self.operation("/serial/{serialPort}", "delete")
        self.assertNotIn("content", disconnect["responses"]["204"])
        api = self.operation("/api")["responses"]["200"]
        self.assertEqual(api["content"], {"text/plain": {"schema": {"type": "string"}}})

    def test_no_template_twice(self):
        """No two paths are one template with other names (a tool could not tell them apart)."""
        shapes = {}
        for path in self.doc["paths"]:
            shapes.setdefault(re.sub(r"\{\w+\}", "{}", path), []).append(path)
        self.assertEqual([p for p in shapes.values() if len(p) > 1], [])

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
        self.assertEqual(list(comp["responses"]), RESPONSES)
        path_parameters = [name for name in comp["parameters"] if name not in HEADERS]
        self.assertEqual(list(comp["parameters"]), path_parameters + list(HEADERS))
        for name in path_parameters:
            p = comp["parameters"][name]
            self.assertEqual((p["in"], p["required"]), ("path", True), name)
            self.assertTrue(p.get("description"), name)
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

        self.assertEqual(
            list(examples("NotFound")), ["Silent", "Bus shorted", "Unknown central VADU addr"]
        )
        self.assertEqual(
            list(examples("BadGateway")),
            ["VADU Net Error", "Invalid VADU Reply", "VADU Sending Failure", "Network Error"],
        )
        self.assertEqual(
            examples("NotFound")["Unknown central VADU addr"]["detail"],
            "The VADU address for the VADU central unit could not be determined. This "
            "can be resolved by changing VADU address of the central unit back to the "
            "original VADU address",
        )
        self.assertEqual(examples("GatewayTimeout")[None]["title"], "VADU central unit unreachable")
        for name in ("NotFound", "Conflict", "BadGateway", "GatewayTimeout"):
            for ex in examples(name).values():
                self.assertEqual(list(ex), ["type", "title", "detail"])

    def test_reply_schema_descriptions_keep_their_quotes(self):
        s = self.doc["components"]["schemas"]
        self.assertEqual(
            s["WriteParamResponse"]["description"], s["WriteParamBitResponse"]["description"]
        )
        self.assertTrue(s["WriteParamResponse"]["description"].endswith('was written."\n'))
        for name in ("WriteParamRangeResponse", "WriteStringResponse"):
            desc = s[name]["description"]
            self.assertTrue(desc.startswith('"`data` is the value'), name)
            self.assertTrue(desc.endswith('"\n'), name)
            self.assertEqual(desc.count('"'), 2, name)
        self.assertEqual(s["WriteStringResponse"]["description"].count("\n"), 4)
        self.assertEqual(s["Cfg"]["example"], {"data": "P0001\n0033 3D40\nR0000\nFFFF\n"})
        self.assertTrue(
            s["Cfg"]["description"].endswith("The cfg format is not case- sensitive.\n")
        )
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
