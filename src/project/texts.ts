// The texts of the project model, its validation, the project store and the ".scp" reader, in
// English and Swedish, as nested groups of the "text" namespace. (The default names take the
// shared component.* texts.)

const en = {
  velmora_configurator: {
    app_title: "Velmora Configurator",
    io_connections: { selectable: "Input/Output", input: "Input", output: "Output", relay: "Relay" },
    error: {
      cant_switch_from_damper_to_io: "A damper module cannot be changed into an I/O module",
      cant_switch_from_io_to_damper: "An I/O module cannot be changed into a damper module",
    },
    project_settings_cfg: {
      project_name_missing: "Unnamed project",
      error: { timeout: "Watchdog must be between 10-60s", pin_format: "PIN must be 4 digits" },
    },
    export_scp: {
      error: {
        damper_name_unique: "Damper name must be unique",
        alarm_name_unique: "Alarm name must be unique",
        io_name_unique: "I/O connection name must be unique",
        io_name_must_exist: "I/O connection name missing",
        project_name_must_exist: "Project name missing",
        watchdog_interval_must_exist: "Watchdog timeout must exist",
        pincode_must_exist: "PIN code for the central unit must be present",
        no_modules: "There are no modules in the list. Select module and add click on 'Add' to add one or more modules",
        no_connection_module_firecell: "The module has no connection to any fire cell",
        invalid_vadu_address: "VADU address is invalid",
        duplicated_vadu_address: "This VADU address is already used",
        unknown_io_module: "Module type needs to be configured",
        group_must_be0: "This module only supports VADU addresses starting with 00:--",
        invalid_io_firecell: "There are no damper modules in firecell {{firecell}}",
        no_connection_io_firecell: "Choose what fire cells the function should apply to",
      },
    },
    parse_error: {
      generic_error: "An error occured: {{error}}",
      project: "Cannot find any project in configuration",
      central_unit: "Cannot find any central unit in the configuration",
      watchdog: "Could not validate watchdog timeout for project",
      pin: "Could not validate project pin",
      language: "Unknown langauge: {{language}}",
      product_unknown: "Unknown product: {{productName}}. It may be supported in a later update of this application.",
      io_unknown: "Unknown I/O product {{productName}}",
      io_claim: "Product {{productName}} is claimed to be an I/O device!",
      inconsistent_alarm:
        "{{vaduAddr}} was an alarm point in one fire cell but not another. This is not supported yet. It is now an alarm point in all its fire cells.",
      io_connection_mismatch: "Connections for an I/O unit seems incorrect.",
      broken_references: "Connections for I/O-units: there are {{num}} broken references. There may be logic that are not supported yet.",
      local_function_test:
        "Local module timer is not supported: Function test settings set to 12AM on Mon, Wed, Fri and Sun for firecell #{{firecells}}",
      invalid_function_test: "Invalid function test settings: Set to 12AM on Mon, Wed, Fri and Sun for firecell #{{firecells}}",
    },
  },
};

const sv: typeof en = {
  velmora_configurator: {
    app_title: "Velmora Configurator",
    io_connections: { selectable: "Ingång/Utgång", input: "Ingång", output: "Utgång", relay: "Relä" },
    error: {
      cant_switch_from_damper_to_io: "En spjällmodul kan inte ändras till en I/O-modul",
      cant_switch_from_io_to_damper: "En I/O-modul kan inte ändras till en spjällmodul",
    },
    project_settings_cfg: {
      project_name_missing: "Namnlöst projekt",
      error: { timeout: "Watchdog måste vara mellan 10-60 s", pin_format: "PIN-koden måste vara 4 siffror" },
    },
    export_scp: {
      error: {
        damper_name_unique: "Spjällnamnet måste vara unikt",
        alarm_name_unique: "Larmnamnet måste vara unikt",
        io_name_unique: "Namnet på I/O-anslutningen måste vara unikt",
        io_name_must_exist: "Namn på I/O-anslutning saknas",
        project_name_must_exist: "Projektnamn saknas",
        watchdog_interval_must_exist: "Watchdog-tid måste anges",
        pincode_must_exist: "PIN-kod för centralenheten måste anges",
        no_modules: "Det finns inga moduler i listan. Välj modul och klicka på 'Lägg till' för att lägga till en eller flera moduler",
        no_connection_module_firecell: "Modulen är inte kopplad till någon brandcell",
        invalid_vadu_address: "VADU-adressen är ogiltig",
        duplicated_vadu_address: "Denna VADU-adress används redan",
        unknown_io_module: "Modultypen måste anges",
        group_must_be0: "Denna modul stöder endast VADU-adresser som börjar med 00:--",
        invalid_io_firecell: "Det finns inga spjällmoduler i brandcell {{firecell}}",
        no_connection_io_firecell: "Välj vilka brandceller funktionen ska gälla för",
      },
    },
    parse_error: {
      generic_error: "Ett fel uppstod: {{error}}",
      project: "Hittar inget projekt i konfigurationen",
      central_unit: "Hittar ingen centralenhet i konfigurationen",
      watchdog: "Kunde inte validera projektets watchdog-tid",
      pin: "Kunde inte validera projektets PIN-kod",
      language: "Okänt språk: {{language}}",
      product_unknown: "Okänd produkt: {{productName}}. Den kan komma att stödjas i en senare version av programmet.",
      io_unknown: "Okänd I/O-produkt {{productName}}",
      io_claim: "Produkt {{productName}} anges vara en I/O-enhet!",
      inconsistent_alarm:
        "{{vaduAddr}} var larmpunkt i en brandcell men inte i en annan. Det stöds inte ännu. Den är nu larmpunkt i alla sina brandceller.",
      io_connection_mismatch: "Anslutningarna för en I/O-enhet verkar felaktiga.",
      broken_references: "Anslutningar för I/O-enheter: det finns {{num}} brutna referenser. Det kan finnas logik som inte stöds ännu.",
      local_function_test:
        "Lokal modultimer stöds inte: Funktionstestet ställs in på kl. 00 mån, ons, fre och sön för brandcell #{{firecells}}",
      invalid_function_test:
        "Ogiltiga inställningar för funktionstest: Ställs in på kl. 00 mån, ons, fre och sön för brandcell #{{firecells}}",
    },
  },
};

/** Nested translation groups of the "text" namespace, one tree per language. */
export const projectTexts = { en, sv };
