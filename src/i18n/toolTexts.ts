import { buildSettings } from "../buildSettings";

// The names of the maker's other tools as the texts use them (through "$t(tools.…)"): the names
// the build gives, or a neutral phrase in each language.

const { addressingToolName, projectEditorName } = buildSettings;

export const toolTexts = {
  en: {
    tools: {
      addressing_tool: addressingToolName || "an addressing tool",
      project_editor: projectEditorName || "a project editor",
    },
  },
  sv: {
    tools: {
      addressing_tool: addressingToolName || "ett adresseringsverktyg",
      project_editor: projectEditorName || "ett projektverktyg",
    },
  },
};
