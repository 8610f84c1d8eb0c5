import { moduleModels, type Translate } from "../catalogue";
import { errorTextKey, type BusErrorCode, type VaduBusConnection } from "../client";
import type { DecodedConfig } from "../config-image";
import type { Project } from "../project";

// Reading the damper-control configuration back from the central unit's EEPROM (one parameter read
// per word the decoder needs) and turning a project into the cfg text written to it. The image's
// codec loads with the first of these, not with the editor: its start page and module list do
// not need it.

export interface Note {
  key: string;
  message: string;
}

export type ReadState =
  | { type: "ongoing" }
  | { type: "success"; project: Project; notes: Note[]; configType?: DecodedConfig["header"]["configType"] }
  | { type: "failure"; notes: Note[] };

class WordReadError extends Error {
  constructor(readonly code: BusErrorCode) {
    super(code);
  }
}

const centralName = () => moduleModels.CTR.dispName;

/** Checks that the unit behind the gateway is our central unit; the failure message otherwise. */
async function checkCentral(bus: VaduBusConnection, t: Translate, group: "parse_error" | "transfer.error"): Promise<string | undefined> {
  const reply = await bus.getTypeEnquiry("central");
  if (reply.type === "error") {
    return t(`velmora_configurator.${group}.early_communication_error`, { error: t(errorTextKey(reply.error)) });
  }
  if (!reply.value.startsWith("CTR")) return t(`velmora_configurator.${group}.invalid_central_unit`, { central: centralName() });
  return undefined;
}

export async function readCentralProject(bus: VaduBusConnection, t: Translate, note: (message: string) => void) {
  try {
    const { decodeConfigImageFetching, projectFromConfig } = await import("../config-image");
    const decoded = await decodeConfigImageFetching(async (n) => {
      const word = await bus.getParameter("central", "eeprom", n);
      if (word.type === "error") throw new WordReadError(word.error);
      return word.value;
    });
    return { project: projectFromConfig(decoded, t, note), decoded };
  } catch (e) {
    console.error("Failed to read config, error:", e);
    const error = e instanceof WordReadError ? t(errorTextKey(e.code)) : "Error: " + (e instanceof Error ? e.message : String(e));
    note(t("velmora_configurator.parse_error.generic_error", { error }));
    throw e;
  }
}

/** The whole read action: type enquiry, then the image; never throws. */
export async function readFromCentral(bus: VaduBusConnection, t: Translate): Promise<ReadState> {
  const notes: Note[] = [];
  const note = (message: string) => notes.push({ key: `note-${notes.length}`, message });
  const refused = await checkCentral(bus, t, "parse_error");
  if (refused) {
    note(refused);
    return { type: "failure", notes };
  }
  try {
    const { project, decoded } = await readCentralProject(bus, t, note);
    return { type: "success", project, notes, configType: decoded.header.configType };
  } catch {
    return { type: "failure", notes };
  }
}

/** The cfg text of a project for the central unit, or the message of why it cannot be written. */
export async function centralCfgText(
  bus: VaduBusConnection,
  project: Project,
  t: Translate,
): Promise<{ text: string } | { error: string }> {
  try {
    const refused = await checkCentral(bus, t, "transfer.error");
    if (refused) throw new Error(refused);
    const [{ encodeConfigImage }, { configToCfgText }] = await Promise.all([import("../config-image"), import("../cfg/codec")]);
    return { text: configToCfgText(encodeConfigImage(project), "velmoraConfig") };
  } catch (e) {
    console.error("Failed to write config. Error: ", e);
    return { error: e instanceof Error ? e.message : String(e) };
  }
}
