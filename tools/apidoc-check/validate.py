#!/usr/bin/env python3
"""Validates the API document against the OpenAPI 3.0 JSON schema.

Usage: validate.py <openapi.yaml> <OpenAPI 3.0 schema.json>

The document as written must validate with zero errors. The faults it once had
(apidoc.BREAKERS: a "summary" in place of a response's "description", "const", expressions
under "patten") must each be rejected when put back into a copy, so that the check would see
them again.
"""

import json
import sys

import jsonschema

import apidoc


def errors(validator, doc):
    return sorted(validator.iter_errors(doc), key=lambda e: list(e.absolute_path))


def describe(error):
    where = "/".join(str(p) for p in error.absolute_path)
    return f"  at /{where}: {error.message[:300]}"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    _, doc = apidoc.load(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        schema = json.load(f)
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    validator = cls(schema)
    failed = 0

    found = errors(validator, apidoc.detached(doc))
    if found:
        print(f"FAIL the document has {len(found)} validation errors:")
        for e in found:
            print(describe(e))
        failed += 1
    else:
        print(f"ok   the document is valid OpenAPI 3.0 ({cls.__name__})")

    for name in apidoc.BREAKERS:
        copy, places = apidoc.broken(doc, name)
        n = len(errors(validator, copy))
        if places == 0:
            print(f"FAIL '{name}' has no place to go back into")
            failed += 1
        elif n == 0:
            print(f"FAIL '{name}' put back ({places} places) gives no error")
            failed += 1
        else:
            print(f"ok   '{name}' put back ({places} places) is rejected ({n} errors)")

    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
