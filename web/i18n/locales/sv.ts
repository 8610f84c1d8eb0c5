import { withToolNames } from "../toolNames";
import richtext from "./sv/richtext.json";
import text from "./sv/text.json";

export const texts = { text: withToolNames(text), richtext };
