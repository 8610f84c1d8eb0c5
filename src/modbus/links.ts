// Settings of the build: where the maker's online Modbus documentation and tools page live, and
// the names under which its addressing tool and project editor are known. A build for a release
// sets them through the environment (VITE_MODBUS_DOCS_URL, VITE_TOOLS_URL,
// VITE_ADDRESSING_TOOL_NAME, VITE_PROJECT_EDITOR_NAME).

const env = import.meta.env;

const setting = (value: unknown, fallback: string) => (typeof value === "string" && value !== "" ? value : fallback);

export const modbusDocumentationUrl = setting(env.VITE_MODBUS_DOCS_URL, "https://docs.app.example/modbus/");
export const toolsPageUrl = setting(env.VITE_TOOLS_URL, "https://app.example/tools/");
export const addressingToolName = setting(env.VITE_ADDRESSING_TOOL_NAME, "VADU Address Tool");
export const projectEditorName = setting(env.VITE_PROJECT_EDITOR_NAME, "Velmora Configurator");

/** A section of the online Modbus documentation. */
export const documentationSection = (anchor: string) => `${modbusDocumentationUrl}#${anchor}`;
