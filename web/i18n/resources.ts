import { texts as en } from "./locales/en";
import { texts as sv } from "./locales/sv";

// Both languages' texts at once, for the checks that compare them; a window loads only the texts
// of its language (see initI18n). Every text has one home: its language's locale files.

export type TextTree = { [name: string]: string | TextTree };

export const resources = { en, sv };
