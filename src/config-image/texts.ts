// The texts of the Config Reader page and of the notes that reading a configuration image into a
// project gives, in English and Swedish, as nested groups of the "text" namespace. (The notes that
// the ".scp" reader shares, such as product_unknown and the function-test notes, are among the
// project's texts.)

const en = {
  config_read: {
    choose_one: "Choose one",
    example_cfg: "Example cfg",
    central_unit_ip: "Central unit IP",
    works: "Does work",
    cfg_file: "CFG file",
    parse_config: "Parse config",
    ctr_config_table: "CTR config table",
    logic_table: "Logic table",
    logic_code: "Logic code",
    save_velmora_configurator: "Save for Velmora Configurator",
  },
  velmora_configurator: {
    parse_error: {
      no_module_guess:
        "Could not determine the module type of the module at {{vaduAddr}}. No module matches the I/O configuration. The module was skipped",
      multiple_module_guesses:
        "Could not determine the module type of the module at {{vaduAddr}}. You will need to select the module type later.",
      damper_in_missing_firecell:
        "Damper module {{vaduAddr}} is in non-existant fire cell(s) {{fireCells}}. The module may have been skipped.",
      module_missing_in_com_list: "Module {{vaduAddr}} is not in any fire cell.",
      inconsistent_alarm_name: "Damper module {{vaduAddr}} had several different names for its alarm point.",
      inconsistent_damper: "Damper for module {{vaduAddr}} was enabled in some fire cells but not in others. It is now enabled.",
      inconsistent_damper_name: "Damper for module {{vaduAddr}} had several different names.",
      unknown_io_parameter: "I/O module {{vaduAddr}} had a configured input or output that does not exist. It was skipped.",
      conflicting_io_actions: "I/O module {{vaduAddr}} had two different actions for a single I/O. The first one was kept.",
      conflicting_io_name: "I/O for {{vaduAddr}} had several different names.",
      unsupported_io_structs: "Configuration contains unsupported I/O logic types ({{types}}). They where skipped.",
      unsupported_io: "Configuration contains I/O logic. It is not supported yet.",
    },
  },
};

const sv: typeof en = {
  config_read: {
    choose_one: "Välj en",
    example_cfg: "Exempel-cfg",
    central_unit_ip: "Centralenhetens IP",
    works: "Fungerar",
    cfg_file: "CFG-fil",
    parse_config: "Tolka konfiguration",
    ctr_config_table: "CTR-konfigurationstabell",
    logic_table: "Logiktabell",
    logic_code: "Logikkod",
    save_velmora_configurator: "Spara för Velmora Configurator",
  },
  velmora_configurator: {
    parse_error: {
      no_module_guess:
        "Kunde inte avgöra modultypen för modulen på {{vaduAddr}}. Ingen modul matchar I/O-konfigurationen. Modulen hoppades över",
      multiple_module_guesses: "Kunde inte avgöra modultypen för modulen på {{vaduAddr}}. Du behöver välja modultyp senare.",
      damper_in_missing_firecell:
        "Spjällmodul {{vaduAddr}} ligger i brandcell(er) {{fireCells}} som inte finns. Modulen kan ha hoppats över.",
      module_missing_in_com_list: "Modul {{vaduAddr}} ligger inte i någon brandcell.",
      inconsistent_alarm_name: "Spjällmodul {{vaduAddr}} hade flera olika namn på sin larmpunkt.",
      inconsistent_damper: "Spjället för modul {{vaduAddr}} var aktiverat i vissa brandceller men inte i andra. Det är nu aktiverat.",
      inconsistent_damper_name: "Spjället för modul {{vaduAddr}} hade flera olika namn.",
      unknown_io_parameter: "I/O-modul {{vaduAddr}} hade en konfigurerad in- eller utgång som inte finns. Den hoppades över.",
      conflicting_io_actions: "I/O-modul {{vaduAddr}} hade två olika funktioner för samma I/O. Den första behölls.",
      conflicting_io_name: "I/O för {{vaduAddr}} hade flera olika namn.",
      unsupported_io_structs: "Konfigurationen innehåller I/O-logiktyper som inte stöds ({{types}}). De hoppades över.",
      unsupported_io: "Konfigurationen innehåller I/O-logik. Det stöds inte ännu.",
    },
  },
};

/** Nested translation groups of the "text" namespace, one tree per language. */
export const configImageTexts = { en, sv };
