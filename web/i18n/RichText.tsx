import { Trans } from "react-i18next";

/**
 * A text of the "richtext" namespace, its markup (br, strong, i, em, p) built as elements. The
 * values are inserted as plain text: markup in a value that came from a device or a file is
 * shown as it is, never interpreted.
 */
export function RichText({ i18nKey, values }: { i18nKey: string; values?: Record<string, unknown> }) {
  return <Trans ns="richtext" i18nKey={i18nKey} values={values} shouldUnescape tOptions={{ interpolation: { escapeValue: true } }} />;
}
