#!/usr/bin/env python3
"""The API document through two OpenAPI linters, each with its own recommended rules.

Usage: lint.py <openapi.yaml> <npm dir>

Runs the linters pinned in package.json (installed in <npm dir>): the one whose ruleset is
oas-ruleset.yaml beside this file (the OpenAPI rules) and the other with its "recommended" rules.
Fails on any error of either; warnings are listed and counted but pass.
"""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# The telemetry and update checks of the npm tools stay off.
QUIET_ENV = {
    "NO_UPDATE_NOTIFIER": "1",
    "NPM_CONFIG_UPDATE_NOTIFIER": "false",
    "SCARF_ANALYTICS": "false",
    "DO_NOT_TRACK": "1",
    "REDOCLY_TELEMETRY": "off",
    "REDOCLY_SUPPRESS_UPDATE_NOTICE": "true",
}

SEVERITIES = {0: "error", 1: "warning", 2: "info", 3: "hint"}


def tool(npm_dir, name):
    return os.path.join(npm_dir, "node_modules", ".bin", name)


def run(args):
    env = {**os.environ, **QUIET_ENV}
    return subprocess.run(args, capture_output=True, text=True, env=env, timeout=300, check=False)


def spectral(npm_dir, document):
    """(errors, warnings) as lines "rule: message at path"."""
    r = run(
        [
            tool(npm_dir, "spectral"),
            "lint",
            "--ruleset",
            os.path.join(HERE, "oas-ruleset.yaml"),
            "--format",
            "json",
            "--quiet",
            "--fail-severity",
            "error",
            document,
        ]
    )
    try:
        found = json.loads(r.stdout or "[]")
    except json.JSONDecodeError:
        raise RuntimeError(f"spectral gave no report (exit {r.returncode}):\n{r.stdout}{r.stderr}")
    out = {"error": [], "warning": [], "info": [], "hint": []}
    for item in found:
        where = ".".join(map(str, item.get("path", [])))
        out[SEVERITIES[item["severity"]]].append(f"{item['code']}: {item['message']} at {where}")
    return out["error"], out["warning"]


def redocly(npm_dir, document):
    r = run(
        [tool(npm_dir, "redocly"), "lint", "--extends", "recommended", "--format", "json", document]
    )
    start = r.stdout.find("{")
    try:
        report = json.loads(r.stdout[start:]) if start >= 0 else None
    except json.JSONDecodeError:
        report = None
    if report is None:
        raise RuntimeError(f"redocly gave no report (exit {r.returncode}):\n{r.stdout}{r.stderr}")
    out = {"error": [], "warn": []}
    for item in report.get("problems", []):
        where = ", ".join(loc.get("pointer", "") for loc in item.get("location", []))
        line = f"{item['ruleId']}: {item['message']} at {where}"
        out.setdefault(item["severity"], []).append(line)
    return out["error"], out["warn"]


def main(document, npm_dir):
    failed = False
    for name, linter in (("spectral (spectral:oas)", spectral), ("redocly (recommended)", redocly)):
        errors, warnings = linter(npm_dir, document)
        print(f"{name}: {len(errors)} errors, {len(warnings)} warnings")
        for line in errors:
            print(f"  error   {line}")
        for line in warnings:
            print(f"  warning {line}")
        failed = failed or bool(errors)
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
