"""Shared helpers of the API document checks: loading, walking and the normalised copy."""

import json

import yaml

METHODS = ("get", "put", "post", "delete", "options", "head", "patch", "trace")


def load(path):
    """Returns (raw text, parsed document). Aliased nodes stay shared objects."""
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8")
    return text, yaml.safe_load(text)


def operations(doc):
    """Yields (path, method, operation) in document order."""
    for path, item in doc["paths"].items():
        for method, op in item.items():
            if method in METHODS:
                yield path, method, op


def resolve(doc, ref):
    """Resolves a local JSON pointer ("#/a/b"); raises KeyError when it does not."""
    if not ref.startswith("#/"):
        raise KeyError(f"not a local reference: {ref}")
    node = doc
    for part in ref[2:].split("/"):
        part = part.replace("~1", "/").replace("~0", "~")
        if not isinstance(node, dict) or part not in node:
            raise KeyError(ref)
        node = node[part]
    return node


def walk(node, where=""):
    """Yields (location, mapping) for every mapping in the tree."""
    if isinstance(node, dict):
        yield where, node
        for k, v in node.items():
            yield from walk(v, f"{where}/{k}")
    elif isinstance(node, list):
        for i, v in enumerate(node):
            yield from walk(v, f"{where}/{i}")


# The document departs from OpenAPI 3.0 in three deliberate respects. Each fixer rewrites one of
# them in place and returns how many places it changed.

def fix_response_summaries(doc):
    """Response objects carry "summary" instead of the required "description"."""
    changed = 0
    responses = [op.get("responses", {}) for _, _, op in operations(doc)]
    responses.append(doc.get("components", {}).get("responses", {}))
    for group in responses:
        for response in group.values():
            if "summary" in response:
                summary = response.pop("summary")
                if "description" in response:
                    response["x-summary"] = summary
                else:
                    response["description"] = summary
                changed += 1
    return changed


def fix_const(doc):
    """Schemas use "const", which OpenAPI 3.0 does not know; "enum" with one value says the same."""
    changed = 0
    for _, node in walk(doc.get("components", {}).get("schemas", {})):
        if "const" in node:
            node["enum"] = [node.pop("const")]
            changed += 1
    return changed


def fix_patten(doc):
    """The expressions stand under "patten"; as an extension key it is allowed and still unapplied."""
    changed = 0
    for _, node in walk(doc.get("components", {}).get("schemas", {})):
        if "patten" in node:
            node["x-patten"] = node.pop("patten")
            changed += 1
    return changed


FIXERS = {
    "response summary": fix_response_summaries,
    "const": fix_const,
    "patten": fix_patten,
}


def detached(doc):
    """A deep copy in which no two places share a node (aliases become separate copies)."""
    return json.loads(json.dumps(doc))


def normalised(doc, skip=()):
    """The document with every deliberate departure fixed except those named in skip."""
    out = detached(doc)
    counts = {}
    for name, fixer in FIXERS.items():
        if name not in skip:
            counts[name] = fixer(out)
    return out, counts
