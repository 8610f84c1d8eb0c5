// Settings of the build, from Vite's environment (VITE_...), empty unless the build sets them:
// the addresses of the maker's online Modbus documentation and of its tools page, and the names
// of its addressing tool and project editor. Without a name the texts speak of "an addressing
// tool" and "a project editor"; without an address there is no link.
//   VITE_MODBUS_DOCS_URL, VITE_TOOLS_URL, VITE_ADDRESSING_TOOL_NAME, VITE_PROJECT_EDITOR_NAME

const setting = (value: unknown) => (typeof value === "string" ? value.trim() : "");

export const buildSettings = {
  modbusDocsUrl: setting(import.meta.env.VITE_MODBUS_DOCS_URL),
  toolsUrl: setting(import.meta.env.VITE_TOOLS_URL),
  addressingToolName: setting(import.meta.env.VITE_ADDRESSING_TOOL_NAME),
  projectEditorName: setting(import.meta.env.VITE_PROJECT_EDITOR_NAME),
};
