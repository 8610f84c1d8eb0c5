// The project editor's own texts (tabs, column heads, function-test choices, read errors).

const en = {
  velmora_configurator: {
    tab: { all: "All", damper: "Damper", io: "I/O" },
    header: {
      damper: { address: "Address", product: "Product", name: "Damper name", alarm: "Alarm point" },
      io: { address: "Address", product: "Product", io: "I/O Connections" },
    },
    function_test_settings_cfg: { use_modbus_digital_input: "Use modbus/digital input only", use_weekly_schedule: "Use weekly schedule" },
    parse_error: { generic_error: "An error occured: {{error}}" },
    toolbar: { undo: "Undo", redo: "Redo" },
  },
};

const sv: typeof en = {
  velmora_configurator: {
    tab: { all: "Alla", damper: "Spjäll", io: "I/O" },
    header: {
      damper: { address: "Adress", product: "Produkt", name: "Spjällnamn", alarm: "Larmpunkt" },
      io: { address: "Adress", product: "Produkt", io: "I/O-anslutningar" },
    },
    function_test_settings_cfg: { use_modbus_digital_input: "Använd endast modbus/digital ingång", use_weekly_schedule: "Använd veckoschema" },
    parse_error: { generic_error: "Ett fel uppstod: {{error}}" },
    toolbar: { undo: "Ångra", redo: "Gör om" },
  },
};

export const editorTexts = { en, sv };
