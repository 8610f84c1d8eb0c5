// Window configurations as the shell hands them to a page (every nullable field present).

const common = { serverAddress: "127.0.0.1:9", authToken: "dG9rZW4tZm9yLXRlc3Rz", allowUnreleased: false };

const module01 = { group: 0, station: 1 };

export const windowConfigs = {
  dev: { mode: "dev", ...common },
  dff: {
    mode: "dff",
    dffJson: { Type: "TVADUForm", Name: "Form1", Children: [] },
    connection: { type: "net", socketAddr: "127.0.0.1:1024", vaduUnit: { module: module01 } },
    ...common,
  },
  "configurable-dff": { mode: "configurable-dff", dffJson: { Type: "TVADUForm", Children: [] }, ...common },
  cfg: {
    mode: "cfg",
    cfgText: "P0010 0001\n",
    connection: { type: "serial", serialPort: "/dev/pts/7", baudrate: null, vaduUnit: { module: module01 } },
    ...common,
  },
  "configurable-cfg": { mode: "configurable-cfg", cfgText: "P0010 0001\n", ...common },
  "velmora-configurator": {
    mode: "velmora-configurator",
    scp: null,
    vaduCon: { type: "net", socketAddr: "127.0.0.1:11024" },
    extract: true,
    ...common,
  },
  "modbus-helper": { mode: "modbus-helper", ...common },
  log: {
    mode: "log",
    connection: { type: "serial", serialPort: "/dev/ttyUSB0", baudrate: 9600, vaduUnit: { module: { group: 61, station: 5 } } },
    ...common,
  },
} as const;
