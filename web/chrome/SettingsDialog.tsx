import { useState } from "react";
import { useTranslation } from "react-i18next";
import { chooseLanguage, languageInUse, type Language } from "../i18n";
import { Dialog, DialogContent, DialogHeading, FormCard, Radio } from "../kit";
import { useSettingsContext } from "./SettingsContext";

const choices: { language: Language; key: string }[] = [
  { language: "en", key: "settings.english" },
  { language: "sv", key: "settings.swedish" },
];

/** The settings: the language of this window, stored for windows opened later. */
export function SettingsDialog() {
  const { open, setOpen } = useSettingsContext();
  const { t, i18n } = useTranslation();
  const [marked, setMarked] = useState<Language>();
  const current = marked ?? languageInUse(i18n);
  return (
    <Dialog open={open} toggledBy="[data-settings-toggle]" onOpenChange={setOpen}>
      <DialogContent align="top-right" className="w-72">
        <DialogHeading>{t("settings.title")}</DialogHeading>
        <FormCard title={t("settings.language")}>
          <div className="flex flex-col gap-1">
            {choices.map(({ language, key }) => (
              <Radio
                key={language}
                name="settings-language"
                value={language}
                checked={current === language}
                onChange={() => {
                  setMarked(language);
                  chooseLanguage(language, i18n)
                    .catch((e) => console.error("Failed to switch the language:", e))
                    .finally(() => setMarked(undefined));
                }}
              >
                {t(key)}
              </Radio>
            ))}
          </div>
        </FormCard>
      </DialogContent>
    </Dialog>
  );
}
