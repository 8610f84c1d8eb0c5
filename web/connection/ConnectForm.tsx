import { useEffect, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { baudrates, type PartialAddress } from "../client";
import { AddressInput, Button, Select, TextInput } from "../kit";
import {
  connectTarget,
  formDefaults,
  ipAddressPattern,
  readStoredValues,
  saveConnection,
  valuesOfConnection,
  type ConnectFormValues,
  type UnitType,
} from "./formValues";
import { useVaduConnectionContext } from "./VaduConnectionContext";
import { useVaduServerConnection } from "./VaduServerConnectionContext";

const connectionTypes = [
  { value: "net" as const, label: "NET" },
  { value: "serial" as const, label: "SERIAL/USB" },
];
const baudrateOptions = baudrates.map((b) => ({ value: b, label: String(b) }));

/** The values the form starts with: the window's connection (saved first), or the stored ones. */
function useInitialValues(): ConnectFormValues {
  const { connectionProps } = useVaduConnectionContext();
  const [initial] = useState(() => {
    if (connectionProps) {
      saveConnection(connectionProps);
      return valuesOfConnection(connectionProps);
    }
    return { ...formDefaults, ...readStoredValues() };
  });
  return initial;
}

/** Chooses the connection of the window: a gateway or a serial port, and at level "unit" the unit. */
export function ConnectForm() {
  const { t } = useTranslation();
  const { connectionLevel: level, connectionProps, setConnection, setConnectionRequested } = useVaduConnectionContext();
  const server = useVaduServerConnection();
  const initial = useInitialValues();
  const [values, setValues] = useState(initial);
  const [ports, setPorts] = useState<string[]>([]);
  const connected = connectionProps !== undefined;

  useEffect(() => server.subscribeSerialPorts((r) => setPorts(r.type === "ok" ? r.value : [])), [server]);

  if (!level) {
    return <div className="h-80 min-w-72">{t("connect_vadu.error.unknown_connection_level")}</div>;
  }

  const change = (next: Partial<ConnectFormValues>) => setValues((v) => ({ ...v, ...next }));
  const target = connected ? undefined : connectTarget(values, level, ports);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!target) return;
    setConnection(target.connection);
    saveConnection(target);
  };
  const unitFields = level === "unit";
  const unitType: UnitType = values.unitType ?? "module";

  return (
    <form onSubmit={submit} className="flex h-80 min-w-72 flex-col gap-1" data-testid="connect-form">
      <Select
        id="connect-connection-type"
        label={t("connect_vadu.connection_type")}
        options={connectionTypes}
        value={values.connectionType}
        onChange={(connectionType) => change({ connectionType })}
        disabled={connected}
      />
      {values.connectionType === "net" ? (
        <>
          <TextInput
            id="connect-ip-address"
            label={t("connect_vadu.ip_address")}
            value={values.socketAddr}
            pattern={ipAddressPattern}
            errorMessage={t("connect_vadu.error.invalid_ip_address")}
            trim
            onChange={(socketAddr) => change({ socketAddr })}
            disabled={connected}
          />
          {unitFields && (
            <Select
              id="connect-unit-type"
              label={t("connect_vadu.unit_type")}
              options={[
                { value: "module" as const, label: t("connect_vadu.vadu_module") },
                { value: "central" as const, label: t("connect_vadu.central_unit") },
              ]}
              value={values.unitType}
              onChange={(next) => change({ unitType: next })}
              disabled={connected}
            />
          )}
        </>
      ) : (
        <>
          <Select
            id="connect-serial-port"
            label={t("connect_vadu.serial_port")}
            options={ports.map((port) => ({ value: port, label: port }))}
            value={values.serialPort}
            onChange={(serialPort) => change({ serialPort })}
            disabled={connected}
          />
          <Select
            id="connect-baudrate"
            label={t("connect_vadu.baudrate")}
            options={baudrateOptions}
            value={values.baudrate}
            onChange={(baudrate) => change({ baudrate })}
            disabled={connected}
          />
        </>
      )}
      {unitFields && (values.connectionType === "serial" || unitType === "module") && (
        <AddressInput
          id="connect-vadu-address"
          label={t("connect_vadu.vadu_address")}
          value={values.vaduAddr}
          onChange={(vaduAddr: PartialAddress) => change({ vaduAddr })}
          disabled={connected}
        />
      )}
      <div className="flex-1" />
      <div className="flex flex-row-reverse gap-2">
        {/* Two elements: the click on Disconnect must not activate a submit button in its place. */}
        {connected ? (
          <Button key="disconnect" onClick={() => setConnection(undefined)}>
            {t("common.button.disconnect")}
          </Button>
        ) : (
          <Button key="connect" type="submit" disabled={!target}>
            {t("common.button.connect")}
          </Button>
        )}
        <Button variant="secondary" onClick={() => setConnectionRequested(false)}>
          {t("common.button.cancel")}
        </Button>
      </div>
    </form>
  );
}
