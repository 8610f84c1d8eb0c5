"""Byte-level helpers: windows-1252, hex text, bus addresses, frame and envelope checksums.

Written from the wire format alone; nothing here is shared with the C++ library.
"""

# windows-1252 as browsers define it: the five holes (81, 8D, 8F, 90, 9D) map to the
# C1 control characters of the same number, so every byte decodes.
_DECODE = []
for _b in range(256):
    try:
        _DECODE.append(bytes([_b]).decode("cp1252"))
    except UnicodeDecodeError:
        _DECODE.append(chr(_b))
_ENCODE = {ch: b for b, ch in enumerate(_DECODE)}


def decode_text(data):
    return "".join(_DECODE[b] for b in data)


def encode_text(text):
    return bytes(_ENCODE.get(ch, 0x3F) for ch in text)


def string_to_words(text, n):
    """Text into n parameter words, two characters per word, high byte first, NUL padded.

    At most 2n-1 bytes are kept so a NUL always ends the stored text."""
    data = encode_text(text)[: 2 * n - 1]
    data = data + bytes(2 * n - len(data))
    return [(data[2 * i] << 8) | data[2 * i + 1] for i in range(n)]


def words_to_string(words):
    data = bytearray()
    for w in words:
        data += bytes([(w >> 8) & 0xFF, w & 0xFF])
    cut = data.find(0)
    if cut >= 0:
        data = data[:cut]
    return decode_text(bytes(data))


def hex_spaced(data):
    """Bytes as "C0 05 05 BC 39" (the wire-log form)."""
    return " ".join("%02X" % b for b in data)


def hex_plain(data, lower=False):
    text = "".join("%02X" % b for b in data)
    return text.lower() if lower else text


def parse_hex(text):
    """Hex text into bytes, pairs from the start, a last single digit standing alone.

    Returns None when a pair is not hex."""
    if isinstance(text, (bytes, bytearray)):
        text = text.decode("latin-1")
    text = text.replace(" ", "")
    out = bytearray()
    for i in range(0, len(text), 2):
        pair = text[i : i + 2]
        if not all(c in "0123456789abcdefABCDEF" for c in pair):
            return None
        out.append(int(pair, 16))
    return bytes(out)


def parse_hex_loose(text):
    """Hex bytes from the control channel: "C0 05", "C005" or a list of ints."""
    if isinstance(text, list):
        return bytes(int(v) & 0xFF for v in text)
    data = parse_hex(text)
    if data is None:
        raise ValueError("not hex: %r" % (text,))
    return data


# ---------------------------------------------------------------- bus addresses

ALL = (64, 0)  # every module
ALL_UNGROUPED = (0, 0)  # every module without a group


def parse_addr(text):
    """ "GG:SS" into (group, station). 64:00 and 00:00 stand for the broadcasts."""
    if isinstance(text, (list, tuple)) and len(text) == 2:
        g, s = int(text[0]), int(text[1])
    else:
        parts = str(text).split(":")
        if len(parts) != 2 or not all(p.isdigit() for p in parts):
            raise ValueError("bad address %r (want GG:SS)" % (text,))
        g, s = int(parts[0]), int(parts[1])
    if (g, s) != ALL and not (0 <= g < 64 and 0 <= s < 64):
        raise ValueError("address out of range: %r" % (text,))
    return (g, s)


def fmt_addr(addr):
    return "%02d:%02d" % addr


def addr_bytes(addr):
    g, s = addr
    if addr == ALL:
        return bytes([0x40, 0x00])
    if g == 0:
        return bytes([s])
    return bytes([0x40 + g, s])


def is_broadcast(addr):
    return addr in (ALL, ALL_UNGROUPED)


# ---------------------------------------------------------------- frames


def frame_checksum(data):
    return (~sum(data)) & 0x7F


def is_end_byte(b):
    return (b & 0xF8) == 0xB8


def escape_payload(payload):
    out = bytearray()
    for b in payload:
        if b >= 0x80:
            out += bytes([0xB0, b & 0x7F])
        else:
            out.append(b)
    return bytes(out)


def decode_reply(data):
    """The payload of a reply frame, or None when it is no valid reply."""
    if data is None or len(data) < 2 or data[-1] != frame_checksum(data[:-1]):
        return None
    body = data[:-2]
    out = bytearray()
    i = 0
    while i < len(body):
        b = body[i]
        if b == 0xB0:
            if i + 1 >= len(body) or body[i + 1] >= 0x80:
                return None
            out.append(body[i + 1] + 0x80)
            i += 2
        else:
            out.append(b)
            i += 1
    return bytes(out)


def build_request(addr, body):
    """A request frame the way a master sends it (used by tests and by nothing on the wire)."""
    inner = addr_bytes(addr) + bytes(body) + b"\xBC"
    return b"\xC0" + inner + bytes([frame_checksum(inner)])


# ---------------------------------------------------------------- VADUnet envelopes

STX = 0x02
SOH = 0x01


def envelope_checksum(data):
    s = sum(data) & 0xFF
    return 3 if s in (1, 2) else s


def build_envelope(fields):
    out = bytearray([STX])
    for f in fields:
        out += f
        out.append(SOH)
    out.append(envelope_checksum(out))
    return bytes(out)


def to_int(value):
    """An integer from JSON: a number or a text such as "0x1234" or "4660"."""
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, int):
        return value
    if isinstance(value, str):
        return int(value, 0)
    raise ValueError("not an integer: %r" % (value,))
