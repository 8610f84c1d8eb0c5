import type { ModelKey } from "./models";

// The texts of the module catalogue, in English and Swedish, as nested groups of the "text"
// namespace: the model descriptions (common.vadu.device) and the labels of the project choice lists.

type Descriptions = Partial<Record<ModelKey, string>>;

const descriptions = (texts: Descriptions) =>
  Object.fromEntries(Object.entries(texts).map(([key, description]) => [key, { description }]));

const en = {
  common: {
    vadu: {
      device: descriptions({
        GTW: "Modbus TCP gateway to VADU",
        CTR: "Central unit of the Velmora damper control system",
        "DMA-0_004": "Standard dual damper module",
        "DMA-0_108": "Dual damper module with dual 0-10V inputs",
        "DMA-0_109": "Dual damper module with 0-10V input",
        "DMA-1_004": "Standard single damper module",
        "DMA-1_015": "Damper module with timer function",
        "DMA-1_021": "Damper module with pressure regulation",
        "DMA-1_022": "Damper module with external button",
        "DMA-1_108": "Damper module with dual 0-10V inputs",
        "DMA-1_109": "Damper module with 0-10V input",
        IOA: "I/O module with 4 digital I/O",
        IOC: "I/O module with 64 digital I/O",
        IOB: "I/O module with 14 digital in and 7 digital out",
        IOD: "I/O module with 4 digital I/O and 4 relay outputs",
      }),
    },
  },
  velmora_configurator: {
    input_action: "Fire Alarm Input",
    output_action: "Fire Alarm Output",
    no_function: "No function",
    tab: { all: "All", damper: "Damper", io: "I/O" },
    header: {
      damper: { address: "Address", product: "Product", name: "Damper name", alarm: "Alarm point" },
      io: { address: "Address", product: "Product", io: "I/O Connections" },
    },
    function_test_settings_cfg: {
      use_modbus_digital_input: "Use modbus/digital input only",
      use_weekly_schedule: "Use weekly schedule",
    },
  },
};

const sv: typeof en = {
  common: {
    vadu: {
      device: descriptions({
        GTW: "Modbus TCP-gateway till VADU",
        CTR: "Centralenhet i Velmoras spjällstyrningssystem",
        "DMA-0_004": "Standardmodul för två spjäll",
        "DMA-0_108": "Modul för två spjäll med två 0-10V-ingångar",
        "DMA-0_109": "Modul för två spjäll med 0-10V-ingång",
        "DMA-1_004": "Standardmodul för ett spjäll",
        "DMA-1_015": "Spjällmodul med timerfunktion",
        "DMA-1_021": "Spjällmodul med tryckreglering",
        "DMA-1_022": "Spjällmodul med extern knapp",
        "DMA-1_108": "Spjällmodul med två 0-10V-ingångar",
        "DMA-1_109": "Spjällmodul med 0-10V-ingång",
        IOA: "I/O-modul med 4 digitala I/O",
        IOC: "I/O-modul med 64 digitala I/O",
        IOB: "I/O-modul med 14 digitala in och 7 digitala ut",
        IOD: "I/O-modul med 4 digitala I/O och 4 reläutgångar",
      }),
    },
  },
  velmora_configurator: {
    input_action: "Brandlarmsingång",
    output_action: "Brandlarmsutgång",
    no_function: "Ingen funktion",
    tab: { all: "Alla", damper: "Spjäll", io: "I/O" },
    header: {
      damper: { address: "Adress", product: "Produkt", name: "Spjällnamn", alarm: "Larmpunkt" },
      io: { address: "Adress", product: "Produkt", io: "I/O-anslutningar" },
    },
    function_test_settings_cfg: {
      use_modbus_digital_input: "Använd endast modbus/digital ingång",
      use_weekly_schedule: "Använd veckoschema",
    },
  },
};

/** Nested translation groups of the "text" namespace, one tree per language. */
export const catalogueTexts = { en, sv };
