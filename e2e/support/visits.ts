import { readFileSync } from "node:fs";
import { expect, type Page } from "@playwright/test";
import { windowConfigs } from "./configs";

// Every window mode and developer page as a test visits it: the configuration, the page address,
// and the element (language-independent) that tells that the view is drawn.

export interface Visit {
  name: string;
  config: unknown;
  hash?: string;
  /** Shown once the view is drawn. */
  ready: string;
  /** A developer page: its own texts are fixed English ones. */
  developer?: boolean;
}

const formTree = JSON.parse(readFileSync("e2e/fixtures/dff/bound-fields.json", "utf8")) as unknown;
const scp = readFileSync("web/project/testdata/small.scp", "utf8");
const moduleUnit = { type: "net", socketAddr: "127.0.0.1:1024", vaduUnit: { module: { group: 0, station: 5 } } };
const editor = { ...windowConfigs["velmora-configurator"], vaduCon: null, extract: false };

export const modeVisits: Visit[] = [
  { name: "dff", config: { ...windowConfigs.dff, dffJson: formTree, connection: moduleUnit }, ready: "[data-testid=dff-view]" },
  { name: "configurable-dff", config: { ...windowConfigs["configurable-dff"], dffJson: formTree }, ready: "[role=dialog]" },
  { name: "cfg", config: { ...windowConfigs.cfg, connection: moduleUnit }, ready: "[data-testid=cfg-estimate]" },
  { name: "configurable-cfg", config: windowConfigs["configurable-cfg"], ready: "[role=dialog]" },
  { name: "velmora-configurator", config: editor, ready: "#start-new_blank_project" },
  { name: "velmora-configurator with a project", config: { ...editor, scp }, ready: "[data-testid=module-row]" },
  { name: "modbus-helper", config: windowConfigs["modbus-helper"], ready: "[data-testid=modbus-helper][data-page=centralUnit]" },
  {
    name: "modbus-helper, device page",
    config: windowConfigs["modbus-helper"],
    hash: "/?page=device&centralUnit=CTR",
    ready: "[data-testid=modbus-helper][data-page=device]",
  },
  {
    name: "modbus-helper, result page",
    config: windowConfigs["modbus-helper"],
    hash: "/?page=result&centralUnit=CTR&device=DMA-1_004",
    ready: "tr[data-name=statusFlagFire]",
  },
  { name: "log", config: { ...windowConfigs.log, connection: moduleUnit }, ready: "[data-testid=log-status]" },
];

const devPages = [
  "",
  "components-page",
  "config-reader",
  "log-viewer",
  "api-viewer",
  "web-dff",
  "modbus-helper",
  "velmora-configurator",
  "cfg-uploader",
  "data-point-list",
  "manager",
  "agent-view",
];

export const devVisits: Visit[] = devPages.map((path) => ({
  name: `dev ${path || "start page"}`,
  config: windowConfigs.dev,
  hash: `/${path}`,
  ready: `nav a.border-primary[href="#/${path}"]`,
  developer: true,
}));

/** Waits until the visit's view is drawn and no view is busy. */
export async function viewDrawn(page: Page, visit: Visit): Promise<void> {
  await expect(page.locator(visit.ready).first()).toBeVisible();
  await expect(page.locator("[role=status][aria-busy=true]")).toHaveCount(0);
}
