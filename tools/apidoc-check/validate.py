#!/usr/bin/env python3
"""Validates the API document against the OpenAPI 3.0 JSON schema.

Usage: validate.py <openapi.yaml> <OpenAPI 3.0 schema.json>

The document departs from OpenAPI 3.0 in three deliberate respects (see apidoc.FIXERS). The copy
with all three fixed must validate with zero errors; each departure on its own must still be an
error, so that none of the three fixes hides anything else.
"""

import json
import sys

import jsonschema

import apidoc

# How many places each departure occupies in the document as written (aliases counted per use).
EXPECTED_COUNTS = {"response summary": 39, "const": 12, "patten": 7}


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

    fixed, counts = apidoc.normalised(doc)
    if counts != EXPECTED_COUNTS:
        print(f"FAIL normalisation changed {counts}, expected {EXPECTED_COUNTS}")
        failed += 1
    found = errors(validator, fixed)
    if found:
        print(f"FAIL the normalised document has {len(found)} validation errors:")
        for e in found:
            print(describe(e))
        failed += 1
    else:
        print(f"ok   the normalised document is valid OpenAPI 3.0 ({cls.__name__})")

    if not errors(validator, apidoc.detached(doc)):
        print("FAIL the document as written validates, though it should not")
        failed += 1
    for name in apidoc.FIXERS:
        partly, _ = apidoc.normalised(doc, skip=(name,))
        n = len(errors(validator, partly))
        if n == 0:
            print(f"FAIL leaving '{name}' as written gives no error")
            failed += 1
        else:
            print(f"ok   leaving '{name}' as written is rejected ({n} errors)")

    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
