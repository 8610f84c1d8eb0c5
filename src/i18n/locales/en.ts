import { languageTexts } from "../merge";
import richtext from "./en/richtext.json";
import text from "./en/text.json";

export const texts = languageTexts("en", { text, richtext });
