import { render } from "@testing-library/react";
import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { beforeAll, describe, expect, it } from "vitest";
import { chooseLanguage, fromCLocale, initI18n, languageStorageKey } from "./index";
import { RichText } from "./RichText";

beforeAll(() => initI18n());

describe("texts", () => {
  it("read the C locale's language as English", () => {
    const names = ["C", "c", "POSIX", "C.UTF-8", "posix@x", "Ca", "CA", "sv", "en-GB"];
    expect(names.map(fromCLocale)).toEqual(["en-US", "en-US", "en-US", "en-US", "en-US", "Ca", "CA", "sv", "en-GB"]);
  });

  it("look up by key in the language in use and show a missing key as itself", async () => {
    await i18next.changeLanguage("en");
    expect(i18next.t("common.vadu.error.vaduServerError")).toBe("Internal VADU server error");
    expect(i18next.t("common.visualization.hidden_values", { value: 3 })).toBe("3 hidden values");
    expect(i18next.t("no.such.key")).toBe("no.such.key");
    await i18next.changeLanguage("sv");
    expect(i18next.t("common.vadu.error.vaduServerError")).toBe("Internt VADU-server fel");
    await i18next.changeLanguage("en-GB");
    expect(i18next.t("settings.title")).toBe("Settings");
    await i18next.changeLanguage("de");
    expect(i18next.t("settings.title")).toBe("Inställningar");
  });

  it.each([
    ["en", "en", "sv", "Inställningar"],
    ["sv", "sv", "en", "Settings"],
    ["de", "sv", "en", "Settings"],
  ] as const)(
    "of a window in %s: only those of %s are loaded, those of %s when the user switches",
    async (stored, loaded, other, title) => {
      localStorage.setItem(languageStorageKey, stored);
      try {
        const instance = await initI18n(i18next.createInstance());
        expect(instance.hasResourceBundle(loaded, "text")).toBe(true);
        expect(instance.hasResourceBundle(other, "text")).toBe(false);
        await chooseLanguage(other, instance);
        expect(instance.hasResourceBundle(other, "text")).toBe(true);
        expect(instance.t("settings.title")).toBe(title);
      } finally {
        localStorage.removeItem(languageStorageKey);
        // The views go on with the window's own instance.
        initReactI18next.init(i18next);
      }
    },
  );

  it("build rich texts as elements and insert values as text", async () => {
    await i18next.changeLanguage("en");
    const value = '<img src=x onerror="alert(1)"><em>E</em> & "q"';
    const { container } = render(<RichText i18nKey="cfg_uploader.confirm_card.transfer_to_module" values={{ module: value }} />);
    const strong = container.querySelector("strong");
    expect(strong?.textContent).toBe(value);
    expect(container.querySelector("img, em")).toBeNull();
    expect(container.textContent).toBe(`Write to module ${value}?`);
  });

  it("keep the basic markup of rich texts", async () => {
    await i18next.changeLanguage("sv");
    const { container } = render(<RichText i18nKey="velmora_configurator.module_scanning.start_description" />);
    expect([...container.querySelectorAll("p")].map((p) => p.textContent)).toEqual([
      "Detta söker efter moduler på VADU-bussen.",
      "De kan sedan läggas till i ett nytt projekt.",
    ]);
    const lines = render(<RichText i18nKey="modbus_helper.vadu_address_description" />).container;
    expect(lines.querySelectorAll("br")).toHaveLength(6);
  });
});
