/**
 * The error of a text field: a given pattern is checked first, and only for non-empty text;
 * then the engine's own constraint check of the input (required, length, minimum, maximum, type).
 */
export function textFieldError(
  text: string,
  pattern: string | undefined,
  patternMessage: string | undefined,
  input: Pick<HTMLInputElement, "checkValidity" | "validationMessage"> | null,
): string | undefined {
  if (text !== "" && pattern !== undefined && !new RegExp(pattern).test(text)) return patternMessage ?? "";
  if (input && !input.checkValidity()) return input.validationMessage;
  return undefined;
}
