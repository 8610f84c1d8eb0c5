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


# Faults the document once had. Each breaker puts one of them back into a copy, in every place
# where it stood, and returns how many places it changed; a sound validator rejects each.


def summary_for_description(doc):
    """Success responses carrying "summary" instead of the required "description"."""
    changed = 0
    for _, _, op in operations(doc):
        response = op.get("responses", {}).get("200")
        if response and "description" in response:
            response["summary"] = response.pop("description")
            changed += 1
    return changed


def enum_as_const(doc):
    """ "const", which OpenAPI 3.0 does not know, for a one-value "enum"."""
    changed = 0
    for _, node in walk(doc.get("components", {}).get("schemas", {})):
        if isinstance(node.get("enum"), list) and len(node["enum"]) == 1:
            node["const"] = node.pop("enum")[0]
            changed += 1
    return changed


def pattern_as_patten(doc):
    """The expressions under the misspelt key "patten"."""
    changed = 0
    for _, node in walk(doc.get("components", {}).get("schemas", {})):
        if isinstance(node.get("pattern"), str):
            node["patten"] = node.pop("pattern")
            changed += 1
    return changed


BREAKERS = {
    "response summary": summary_for_description,
    "const": enum_as_const,
    "patten": pattern_as_patten,
}


def detached(doc):
    """A deep copy in which no two places share a node (aliases become separate copies)."""
    return json.loads(json.dumps(doc))


def broken(doc, name):
    """A copy with one old fault put back, and how many places it changed."""
    out = detached(doc)
    return out, BREAKERS[name](out)
