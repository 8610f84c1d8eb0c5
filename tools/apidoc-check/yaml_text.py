"""Readable YAML text of a node graph (PyYAML's nodes), in the API document's own style.

Each scalar keeps the style it was read with (plain, quoted, folded); folded texts are wrapped
anew at WIDTH columns. A node that stands in more than one place is written once with an anchor
and then as aliases; its anchor is the name the reader gave it (see Loader) or one the caller
names. Block collections indent by two, sequences too.
"""

import copy
import json

import yaml

WIDTH = 100


class Loader(yaml.SafeLoader):
    """A loader that remembers the anchor of each node it composes (anchor_of, by node id)."""

    def __init__(self, stream):
        super().__init__(stream)
        self.anchor_of = {}

    def compose_node(self, parent, index):
        event = self.peek_event()
        node = super().compose_node(parent, index)
        if not isinstance(event, yaml.AliasEvent) and event.anchor:
            self.anchor_of[id(node)] = event.anchor
        return node


def compose(text):
    """(node graph, {node id: anchor}) of a YAML text of one document."""
    loader = Loader(text)
    try:
        return loader.get_single_node(), loader.anchor_of
    finally:
        loader.dispose()


def expand_merges(node, done=None):
    """Replaces, in place, each merge key ("<<: *name") below node by copies of the pairs it
    names, where it stands; the mapping's own keys win. The copies are the mapping's own, so
    that they are written out where they stand, not as aliases."""
    done = set() if done is None else done
    if id(node) in done:
        return
    done.add(id(node))
    if isinstance(node, yaml.SequenceNode):
        for item in node.value:
            expand_merges(item, done)
    if not isinstance(node, yaml.MappingNode):
        return
    own = {key.value for key, _ in node.value if key.tag != "tag:yaml.org,2002:merge"}
    pairs = []
    for key, value in node.value:
        if key.tag != "tag:yaml.org,2002:merge":
            expand_merges(value, done)
            pairs.append((key, value))
            continue
        for source in value.value if isinstance(value, yaml.SequenceNode) else [value]:
            if not isinstance(source, yaml.MappingNode):
                raise ValueError(f"a merge key names no mapping: {source.start_mark}")
            expand_merges(source, done)
            pairs += [copy.deepcopy(pair) for pair in source.value if pair[0].value not in own]
    node.value = pairs


def construct(node):
    """The Python value of a node graph, as yaml.safe_load gives it."""
    loader = yaml.SafeLoader("")
    try:
        return loader.construct_document(node)
    finally:
        loader.dispose()


def text(value, style=None):
    """A new string node."""
    return yaml.ScalarNode("tag:yaml.org,2002:str", value, style=style)


def mapping(pairs):
    """A new block mapping of (key, node) pairs; the keys are plain strings, or nodes."""
    return yaml.MappingNode(
        "tag:yaml.org,2002:map", [(k if isinstance(k, yaml.Node) else text(k), v) for k, v in pairs]
    )


def sequence(items, flow=False):
    return yaml.SequenceNode("tag:yaml.org,2002:seq", list(items), flow_style=flow)


def _folded_lines(value, indent):
    """The lines of a folded scalar holding value: each paragraph (a line of value) wrapped,
    one empty line between paragraphs."""
    body = value[:-1] if value.endswith("\n") else value
    if body.endswith("\n") or not body or body.startswith("\n"):
        raise ValueError(f"a folded text cannot start or end with an empty line: {value!r}")
    lines = []
    for number, paragraph in enumerate(body.split("\n")):
        if number:
            lines.append("")
        if paragraph != paragraph.strip(" ") or "  " in paragraph or "\t" in paragraph:
            raise ValueError(
                f"a folded paragraph with leading, trailing, double spaces or "
                f"tabs: {paragraph!r}"
            )
        line = ""
        for word in paragraph.split(" "):
            if line and indent + len(line) + 1 + len(word) > WIDTH:
                lines.append(line)
                line = word
            else:
                line = f"{line} {word}" if line else word
        if line:
            lines.append(line)
    return ">" if value.endswith("\n") else ">-", lines


def _scalar(node):
    """A one-line scalar's text in its style."""
    value = node.value
    if "\n" in value or node.style == '"':
        return json.dumps(value, ensure_ascii=False)
    if node.style == "'":
        return "'" + value.replace("'", "''") + "'"
    return value


class Writer:
    """Writes one node graph; names maps node ids to the anchors of shared nodes."""

    def __init__(self, names):
        self.names = names
        self.seen = {}  # node id: how many places it stands in
        self.written = set()

    def count(self, node):
        """Counts the places of each node below node (keys aside: they are written out)."""
        self.seen[id(node)] = self.seen.get(id(node), 0) + 1
        if self.seen[id(node)] > 1:
            return
        if isinstance(node, yaml.MappingNode):
            for _, value in node.value:
                self.count(value)
        elif isinstance(node, yaml.SequenceNode):
            for item in node.value:
                self.count(item)

    def _anchor(self, node):
        """ "&name " for the first place of a shared node, "" for a node in one place."""
        if self.seen.get(id(node), 1) < 2:
            return ""
        if id(node) not in self.names:
            raise ValueError(
                f"a node in {self.seen[id(node)]} places has no anchor name "
                f"({node.start_mark or node.tag})"
            )
        self.written.add(id(node))
        return f"&{self.names[id(node)]} "

    def _flow(self, node):
        if isinstance(node, yaml.ScalarNode):
            return _scalar(node)
        if isinstance(node, yaml.SequenceNode):
            return "[" + ", ".join(self._flow(item) for item in node.value) + "]"
        return "{" + ", ".join(f"{_scalar(k)}: {self._flow(v)}" for k, v in node.value) + "}"

    def value(self, node, indent):
        """(text after "key:" or "-", the lines below it) of a node at indent."""
        if id(node) in self.written:
            return f" *{self.names[id(node)]}", []
        anchor = self._anchor(node)
        if isinstance(node, yaml.ScalarNode):
            if node.style in (">", "|") and node.value:
                if node.style == "|":
                    raise ValueError(f"literal texts are not written: {node.value!r}")
                indicator, lines = _folded_lines(node.value, indent)
                return f" {anchor}{indicator}", [
                    " " * indent + line if line else "" for line in lines
                ]
            return f" {anchor}{_scalar(node)}", []
        if node.flow_style or not node.value:
            return f" {anchor}{self._flow(node)}", []
        return (" " + anchor.rstrip()).rstrip(), self.block(node, indent)

    def block(self, node, indent):
        """The lines of a block collection at indent."""
        pad = " " * indent
        lines = []
        if isinstance(node, yaml.MappingNode):
            for key, value in node.value:
                head, below = self.value(value, indent + 2)
                lines.append(f"{pad}{_scalar(key)}:{head}")
                lines += below
            return lines
        for item in node.value:
            if (
                isinstance(item, yaml.MappingNode)
                and item.value
                and not item.flow_style
                and self.seen.get(id(item), 1) < 2
            ):
                inner = self.block(item, indent + 2)
                lines.append(pad + "- " + inner[0][indent + 2 :])
                lines += inner[1:]
            else:
                head, below = self.value(item, indent + 2)
                lines.append(f"{pad}-{head}")
                lines += below
        return lines
