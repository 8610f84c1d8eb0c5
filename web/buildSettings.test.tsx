import { render, screen } from "@testing-library/react";
import i18next from "i18next";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";

// The maker's addresses and tool names are settings of the build: the texts name the tools and
// the Modbus Helper links to the documentation and the tools page only when the build gives them.

const scanExplanation = "velmora_configurator.module_scanning.modules_need_addresses_explanation";
const scanFailure = "richtext:velmora_configurator.module_scanning.failure_description";
const exportStep = "velmora_configurator.export_scp.dialog.description.pt2";

/** The modules as a build with these settings has them, and one window's translations over them. */
async function build(env: Record<string, string>) {
  vi.resetModules();
  for (const [name, value] of Object.entries(env)) vi.stubEnv(name, value);
  const { resources } = await import("./i18n/resources");
  const { Referral, DocumentationLinks } = await import("./modbus/References");
  const i18n = i18next.createInstance();
  await i18n.init({ resources, lng: "en", fallbackLng: "sv", ns: ["text", "richtext"], defaultNS: "text" });
  const show = (element: JSX.Element) => render(<I18nextProvider i18n={i18n}>{element}</I18nextProvider>);
  return { i18n, Referral, DocumentationLinks, show };
}

// Each case evaluates the modules anew, which takes seconds on a loaded machine; the limit only
// catches a hang.
describe("settings of the build", { timeout: 60_000 }, () => {
  afterEach(() => vi.unstubAllEnvs());

  it("left out: the texts speak of the tools neutrally in both languages, and nothing links out", async () => {
    const { i18n, Referral, DocumentationLinks, show } = await build({});
    expect(i18n.t(scanExplanation)).toBe("The modules must have VADU addresses to be found. Addresses are given with an addressing tool.");
    expect(i18n.t(scanFailure)).toContain("Use the addressing function of an addressing tool to give them addresses.");
    expect(i18n.t(exportStep)).toBe("Open the file in a project editor.");
    expect(i18n.t(scanExplanation, { lng: "sv" })).toBe(
      "Modulerna måste ha VADU-adresser för att hittas. Adresser ges med ett adresseringsverktyg.",
    );
    expect(i18n.t(exportStep, { lng: "sv" })).toBe("Öppna filen i ett projektverktyg.");
    const { container } = show(
      <>
        <Referral model="DMA-1_004" />|<Referral model="CTR" />
        <DocumentationLinks />
      </>,
    );
    expect(container.textContent).toMatch(/are set using an addressing tool\|.*or with the help of a project editor$/s);
    expect(container.querySelectorAll("a, nav")).toHaveLength(0);
    expect(container.textContent).not.toMatch(/maker/i);
  });

  it("given: the texts name the tools and the links lead to the given addresses", async () => {
    const { i18n, Referral, DocumentationLinks, show } = await build({
      VITE_MODBUS_DOCS_URL: "https://docs.test/modbus/",
      VITE_TOOLS_URL: "https://tools.test/",
      VITE_ADDRESSING_TOOL_NAME: "Addresser 3",
      VITE_PROJECT_EDITOR_NAME: "Planner 7",
    });
    expect(i18n.t(scanExplanation)).toBe("The modules must have VADU addresses to be found. Addresses are given with Addresser 3.");
    expect(i18n.t(scanFailure, { lng: "sv" })).toContain("Använd adresseringsfunktionen i Addresser 3 för att ge dem adresser.");
    expect(i18n.t(exportStep, { lng: "sv" })).toBe("Öppna filen i Planner 7.");
    show(
      <>
        <Referral model="IOA" />
        <Referral model="CTR" />
        <DocumentationLinks />
      </>,
    );
    expect(screen.getByRole("link", { name: "Addresser 3" }).getAttribute("href")).toBe("https://tools.test/");
    expect(screen.getByRole("link", { name: "Planner 7" }).getAttribute("href")).toBe("https://tools.test/");
    expect(screen.getByRole("link", { name: "Device ID" }).getAttribute("href")).toBe("https://docs.test/modbus/#device-id");
    expect(screen.getByRole("navigation").querySelectorAll("a")).toHaveLength(9);
  });
});
