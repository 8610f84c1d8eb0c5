import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { moduleModels, type ModelKey } from "../catalogue/models";
import { modelPicture, modelPictures } from "../chrome/modelPictures";
import { Button, Card, FormCard, HFlex, Radio, RadioImage } from "../kit";
import { categoriesOfModels, type CentralUnit } from "./addressing";
import { centralUnits, damperTiles, ioModels } from "./wizard";

// The wizard's first two pages: which central unit, and which module model.

/** A choice that submits itself after 300 ms, or at once when it was already the choice. */
function useAutoSubmit<T>(chosen: T | undefined, submit: (value: T) => void) {
  const [choice, setChoice] = useState(chosen);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const choose = (value: T) => {
    clearTimeout(timer.current);
    if (value === choice) return submit(value);
    setChoice(value);
    timer.current = setTimeout(() => submit(value), 300);
  };
  return [choice, choose] as const;
}

function Tile({
  model,
  checked,
  onChoose,
  description,
}: {
  model: ModelKey;
  checked: boolean;
  onChoose: () => void;
  description?: string;
}) {
  const { t } = useTranslation();
  const Picture = modelPictures[modelPicture({ type: "ok", value: model }, "unit", { group: 0, station: 1 })];
  return (
    <div className="w-56 rounded-md border border-moon-thin p-3" data-testid={`tile-${model}`}>
      <RadioImage title={moduleModels[model].dispName} checked={checked} onChange={onChoose} onClick={onChoose}>
        <Picture />
        <span className="text-center text-sm">{description ?? t(`common.vadu.device.${model}.description`)}</span>
      </RadioImage>
    </div>
  );
}

export function CentralUnitPage({ chosen, onSubmit }: { chosen?: CentralUnit; onSubmit: (c: CentralUnit) => void }) {
  const { t } = useTranslation();
  const [choice, choose] = useAutoSubmit(chosen, onSubmit);
  return (
    <div>
      <h2 className="mb-3 text-xl">{t("modbus_helper.central_title")}?</h2>
      <Card>
        <HFlex>
          {centralUnits.map((c) => (
            <Tile key={c} model={c} checked={choice === c} onChoose={() => choose(c)} />
          ))}
        </HFlex>
      </Card>
      <HFlex className="mt-3">
        <Button disabled={!choice} onClick={() => choice && onSubmit(choice)}>
          {t("common.button.continue")}
        </Button>
      </HFlex>
    </div>
  );
}

/** A card of the device page: the categories its models offer on the left, their tiles on the right. */
function ModelCard({ title, models, children }: { title: string; models: readonly ModelKey[]; children: ReactNode }) {
  const { t } = useTranslation();
  return (
    <FormCard title={title}>
      <div className="flex flex-row gap-4">
        <ul className="w-48 shrink-0 font-bold" data-testid="model-categories">
          {categoriesOfModels(models).map((c) => (
            <li key={c}>{t(`modbus_helper.category_displayname.${c}`)}</li>
          ))}
        </ul>
        <div className="flex min-w-0 flex-1 flex-row flex-wrap items-start gap-4">{children}</div>
      </div>
    </FormCard>
  );
}

export function DevicePage({
  central,
  chosen,
  onBack,
  onSubmit,
}: {
  central: CentralUnit;
  chosen?: ModelKey;
  onBack: () => void;
  onSubmit: (d: ModelKey) => void;
}) {
  const { t } = useTranslation();
  const [choice, choose] = useAutoSubmit<ModelKey>(chosen, onSubmit);
  return (
    <div className="flex flex-col gap-3">
      <h2 className="text-xl">{t("modbus_helper.module.module_title")}?</h2>
      {central === "CTR" && (
        <ModelCard title={t("modbus_helper.module.system_firecell")} models={["CTR"]}>
          <Tile
            model="CTR"
            checked={choice === "CTR"}
            onChoose={() => choose("CTR")}
            description={t("modbus_helper.ctr_unit_module_description")}
          />
        </ModelCard>
      )}
      <ModelCard title={t("modbus_helper.module.damper")} models={damperTiles.flatMap((d) => [d.model, ...d.options])}>
        {damperTiles.map((d) => (
          <div key={d.model} className="flex w-56 flex-col">
            <Tile model={d.model} checked={choice === d.model} onChoose={() => choose(d.model)} />
            <hr className="my-2 border-moon-thin" />
            <p className="text-sm font-bold">{t("modbus_helper.device_options")}</p>
            {d.options.map((o) => (
              <div key={o}>
                <Radio name="device-option" checked={choice === o} onChange={() => choose(o)}>
                  {moduleModels[o].dispName} <span className="text-sm text-moon/70">{t(`common.vadu.device.${o}.description`)}</span>
                </Radio>
              </div>
            ))}
          </div>
        ))}
      </ModelCard>
      <ModelCard title={t("modbus_helper.module.io")} models={ioModels}>
        {ioModels.map((m) => (
          <Tile key={m} model={m} checked={choice === m} onChoose={() => choose(m)} />
        ))}
      </ModelCard>
      <HFlex>
        <Button variant="secondary" onClick={onBack}>
          {t("common.button.back")}
        </Button>
        <Button disabled={!choice} onClick={() => choice && onSubmit(choice)}>
          {t("common.button.continue")}
        </Button>
      </HFlex>
    </div>
  );
}
