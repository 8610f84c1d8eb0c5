import { buildSettings } from "../buildSettings";

// The names of the maker's other tools as the texts use them (through "$t(tools.…)"): the names
// the build gives, or the language's neutral phrase from its locale file.

interface ToolNames {
  tools: { addressing_tool: string; project_editor: string };
}

/** A language's texts with the tools named as the build names them. */
export function withToolNames<T extends ToolNames>(text: T): T {
  const { addressingToolName, projectEditorName } = buildSettings;
  return {
    ...text,
    tools: {
      addressing_tool: addressingToolName || text.tools.addressing_tool,
      project_editor: projectEditorName || text.tools.project_editor,
    },
  };
}
