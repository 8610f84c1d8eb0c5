// The project editor's own texts: the tool bar's history buttons.

const en = {
  velmora_configurator: {
    toolbar: { undo: "Undo", redo: "Redo" },
  },
};

const sv: typeof en = {
  velmora_configurator: {
    toolbar: { undo: "Ångra", redo: "Gör om" },
  },
};

export const editorTexts = { en, sv };
