// How the Config Reader hands a project it read to the project editor's page.

/** Where the project editor's page picks up a project handed to it. */
export const handedProjectKey = "velmora-configurator.project";
export const projectEditorHash = "#/velmora-configurator";
