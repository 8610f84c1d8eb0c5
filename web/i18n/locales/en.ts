import { withToolNames } from "../toolNames";
import richtext from "./en/richtext.json";
import text from "./en/text.json";

export const texts = { text: withToolNames(text), richtext };
