"""The demo bus that scripts/run starts: what a newcomer sees in the windows.

Module 00:05 is a damper module with the values of the example DFF form's fields, module 00:07
an I/O module with an event log of three entries (its EEPROM: ring at 200, 80 words long), and
the central unit holds the example project "Demo". Each unit is given by its model and version,
so its type text, its extended enquiry and its module name all name the same model.

Run as a program it prints the configuration as one JSON line:
    python3 -B tools/vadu-sim/vadusim/demo.py FIXTURES_DIR
"""

import json
import os
import sys


def demo_config(fixtures):
    def fixture(name):
        with open(os.path.join(fixtures, name)) as f:
            return json.load(f)

    return {
        "modules": [
            {
                "addr": "00:05",
                "model": "DMA",
                "version": "3.86",
                "ram": {"1": 0x1234, "2": 4, "3": 77, "5": 4660},
                "eeprom": {"3": 42},
            },
            {
                "addr": "00:07",
                "model": "IOD",
                "version": "1.02",
                "eeprom": fixture("log/event-log-eeprom.json"),
            },
        ],
        "central": {
            "addr": "00:60",
            "model": "CTR",
            "version": "2.12.0",
            "eeprom": fixture("central/demo-eeprom.json"),
        },
    }


if __name__ == "__main__":
    print(json.dumps(demo_config(sys.argv[1])))
