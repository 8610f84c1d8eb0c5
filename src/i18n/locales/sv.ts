import { languageTexts } from "../merge";
import richtext from "./sv/richtext.json";
import text from "./sv/text.json";

export const texts = languageTexts("sv", { text, richtext });
